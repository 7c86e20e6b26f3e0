// The one table of the native commands: each name with the keys and types of
// its arguments and the type of its answer. Everything the page asks of the
// native side goes through `call` with a name of this table; screens use the
// typed wrappers in `commands/` and never write a command name themselves.
//
// A command's row: `name: [Args, Answer]`. `None` for a command that reads no
// arguments; `null` for a command that answers nothing on success.
import { invoke } from "./bridge";
import type {
  ColumnInfo,
  DatabaseInfo,
  DescribeRow,
  ExternalDatabase,
  FileEntry,
  NetworkDetails,
  PhpExtensionList,
  ServerConfig,
  ServerCredential,
  SystemInfo,
  SystemStats,
  TableInfo,
  TextMap,
  Vhost,
} from "./types";

export type None = Record<string, never>;

type Version = { version: string };
type Db = { version: string; dbName: string };
type Table = Db & { tableName: string };
type Page = Table & { limit: number; offset: number };
type Session = { sessionId: string };
type ServerPath = { serverId: string; path: string };
type ServerFields = Omit<ServerCredential, "id" | "ssh_key">;

export interface CommandMap {
  // Host information and hand-off.
  open_in_os: [{ target: string }, null];
  get_machine_id: [None, string];
  exit_app: [None, null];
  get_network_details: [None, NetworkDetails];
  get_system_info: [None, SystemInfo];
  get_system_stats: [None, SystemStats];
  get_platform_key: [None, string];

  // Local web stack.
  init_document_root: [None, string];
  start_apache: [{ documentRoot: string; port: number; phpVersion: string }, string];
  stop_service: [{ serviceId: string }, string];
  get_php_versions: [None, string[]];
  start_php: [Version & { port: number }, string];
  get_mysql_versions: [None, string[]];
  get_mysql_config: [Version, string];
  save_mysql_config: [Version & { content: string }, string];
  start_mysql: [Version & { port: number }, string];
  get_postgresql_versions: [None, string[]];
  get_postgresql_config: [Version, string];
  save_postgresql_config: [Version & { content: string }, string];
  start_postgresql: [Version & { port: number }, string];
  check_service_status: [{ serviceId: string }, number | null];
  read_server_logs: [{ logType: string }, string];
  read_config: [{ fileType: string; version?: string | null }, string];
  save_config: [{ fileType: string; version?: string | null; content: string }, string];
  get_vhosts: [None, Vhost[]];
  sync_vhosts: [{ vhosts: Vhost[]; port: number; documentRoot: string }, string];
  start_cloudflare_tunnel: [{ localHost: string; port: number }, string];
  stop_cloudflare_tunnel: [{ localHost?: string | null }, string];
  get_active_tunnels: [None, TextMap];
  delete_php_version: [Version, string];
  get_php_settings: [Version, TextMap];
  save_php_settings: [Version & { settings: TextMap }, null];
  get_php_extensions: [Version, PhpExtensionList];
  toggle_php_extension: [Version & { extensionName: string; enabled: boolean }, null];

  // Database administration.
  get_databases: [Version, DatabaseInfo[]];
  create_database: [Db, string];
  drop_database: [Db, string];
  get_tables: [Db, string[]];
  get_table_structure: [Table, DescribeRow[]];
  export_database: [Db & { savePath: string }, string];
  import_database: [Db & { filePath: string }, string];
  get_table_data: [Page, string];
  rename_database: [Version & { oldName: string; newName: string }, string];
  count_table_rows: [Table, number];
  execute_custom_query: [Db & { query: string }, string];
  update_table_cell: [
    Table & { columnName: string; newValue: string; pkColumn: string; pkValue: string },
    string,
  ];
  list_external_databases: [{ path: string }, [ExternalDatabase[], boolean]];
  migrate_mysql_databases: [{ sourcePath: string; dbNames: string[]; version?: string | null }, string];
  get_postgresql_databases: [Version, DatabaseInfo[]];
  create_postgresql_database: [Db, string];
  drop_postgresql_database: [Db, string];
  get_postgresql_tables: [Db, TableInfo[]];
  get_postgresql_table_structure: [Table, ColumnInfo[]];
  get_postgresql_table_data: [Page, string];
  execute_postgresql_query: [Db & { query: string }, string];
  clear_mysql_password_config: [Version, null];
  change_password: [Version & { newPassword: string }, string];
  migrate_full_mysql_instance: [Version & { sourcePath: string }, string];
  force_reset_mysql_password: [Version & { newPassword: string }, string];

  // Runtime package installer.
  download_postgresql_version: [Version & { url: string }, string];
  download_php_version: [Version, string];
  download_mysql_version: [Version & { url: string }, string];

  // Remote servers, files and terminals.
  get_servers: [None, ServerCredential[]];
  get_server_config: [None, ServerConfig];
  add_server: [{ server: ServerCredential }, string];
  update_server: [ServerFields & { id: string }, string];
  delete_server: [{ id: string }, string];
  add_group: [{ name: string }, string];
  rename_group: [{ oldGroupName: string; newGroupName: string }, string];
  delete_group: [{ name: string }, string];
  update_server_group: [{ serverId: string; groupName?: string | null }, string];
  list_local_dir: [{ path: string }, FileEntry[]];
  list_remote_dir: [ServerPath, FileEntry[]];
  upload_file: [{ serverId: string; localPath: string; remotePath: string }, string];
  download_file: [{ serverId: string; remotePath: string; localPath: string }, string];
  delete_remote: [ServerPath, string];
  create_remote_dir: [ServerPath, string];
  delete_local: [{ path: string }, string];
  export_servers_encrypted: [{ password: string }, string];
  import_servers_encrypted: [{ encryptedData: string; password: string }, string];
  write_text_file: [{ path: string; content: string }, null];
  read_text_file: [{ path: string }, string];
  test_server_connection: [Omit<ServerFields, "name" | "group"> & { id?: string | null }, string];
  ssh_connect: [Session & { host: string; port: number; username: string; password: string }, string];
  ssh_write: [Session & { data: string }, null];
  ssh_resize: [Session & { cols: number; rows: number }, null];
  ssh_disconnect: [Session, null];
  ssh_connect_by_server_id: [Session & { serverId: string }, string];
  local_terminal_spawn: [Session & { initialPath: string }, string];
  local_terminal_write: [Session & { data: string }, null];
  local_terminal_resize: [Session & { cols: number; rows: number }, null];
  local_terminal_disconnect: [Session, null];
}

export type CommandName = keyof CommandMap;
export type ArgsOf<C extends CommandName> = CommandMap[C][0];
export type AnswerOf<C extends CommandName> = CommandMap[C][1];

/** The argument list of a call: nothing for a command that reads no arguments. */
export type CallArgs<C extends CommandName> = ArgsOf<C> extends None ? [] : [args: ArgsOf<C>];

/** Calls a native command of the table; rejects with the plain error text. */
export function call<C extends CommandName>(cmd: C, ...args: CallArgs<C>): Promise<AnswerOf<C>> {
  return invoke<AnswerOf<C>>(cmd, args[0] as Record<string, unknown> | undefined);
}

/** A typed function for one command: `export const startApache = command("start_apache")`. */
export function command<C extends CommandName>(cmd: C): (...args: CallArgs<C>) => Promise<AnswerOf<C>> {
  return (...args) => call(cmd, ...args);
}
