// The one table of the native commands: each name with the keys and types of
// its arguments and the type of its answer, joined from the features' tables
// in `commands/`, one file per native feature table (src/<feature>/commands.cpp)
// with the same commands. Everything the page asks of the native side goes
// through the typed wrappers there; no other place writes a command name.
import type { ApacheCommands } from "./commands/apache";
import type { DbAdminCommands } from "./commands/db_admin";
import type { DbBrowserCommands } from "./commands/db_browser";
import type { DbServersCommands } from "./commands/db_servers";
import type { HostCommands } from "./commands/host";
import type { InstallerCommands } from "./commands/installer";
import type { LogsCommands } from "./commands/logs";
import type { PhpCommands } from "./commands/php";
import type { RemoteCommands } from "./commands/remote";
import type { TerminalsCommands } from "./commands/terminals";
import type { TunnelsCommands } from "./commands/tunnels";
import type { VaultCommands } from "./commands/vault";
import type { VhostsCommands } from "./commands/vhosts";

export interface CommandMap
  extends HostCommands,
    ApacheCommands,
    PhpCommands,
    DbServersCommands,
    DbAdminCommands,
    VhostsCommands,
    TunnelsCommands,
    LogsCommands,
    VaultCommands,
    InstallerCommands,
    DbBrowserCommands,
    RemoteCommands,
    TerminalsCommands {}

export type CommandName = keyof CommandMap;
