// The local sites.
import { command } from "../commandMap";

export const getVhosts = command("get_vhosts");
export const syncVhosts = command("sync_vhosts");
