// Host information and hand-off to the desktop.
import { command } from "../commandMap";

export const openInOs = command("open_in_os");
export const getMachineId = command("get_machine_id");
export const exitApp = command("exit_app");
export const getNetworkDetails = command("get_network_details");
export const getSystemInfo = command("get_system_info");
export const getSystemStats = command("get_system_stats");
export const getPlatformKey = command("get_platform_key");
