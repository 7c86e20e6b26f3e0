// Public tunnels.
import { commandsOf, type None } from "../commandTable";
import type { TextMap } from "../types";

export interface TunnelsCommands {
  start_cloudflare_tunnel: [{ localHost: string; port: number }, string];
  stop_cloudflare_tunnel: [{ localHost?: string | null }, string];
  get_active_tunnels: [None, TextMap];
}

const command = commandsOf<TunnelsCommands>();

export const startCloudflareTunnel = command("start_cloudflare_tunnel");
export const stopCloudflareTunnel = command("stop_cloudflare_tunnel");
export const getActiveTunnels = command("get_active_tunnels");
