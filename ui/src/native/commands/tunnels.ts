// Public tunnels.
import { command } from "../commandMap";

export const startCloudflareTunnel = command("start_cloudflare_tunnel");
export const stopCloudflareTunnel = command("stop_cloudflare_tunnel");
export const getActiveTunnels = command("get_active_tunnels");
