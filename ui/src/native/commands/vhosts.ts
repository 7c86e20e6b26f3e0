// The local sites.
import { commandsOf, type None } from "../commandTable";
import type { Vhost } from "../types";

export interface VhostsCommands {
  get_vhosts: [None, Vhost[]];
  sync_vhosts: [{ vhosts: Vhost[]; port: number; documentRoot: string }, string];
}

const command = commandsOf<VhostsCommands>();

export const getVhosts = command("get_vhosts");
export const syncVhosts = command("sync_vhosts");
