// Host information, hand-off to the desktop, and the local servers' processes:
// stop and status.
import { commandsOf, type None } from "../commandTable";
import type { NetworkDetails, SystemInfo, SystemStats } from "../types";

export interface HostCommands {
  open_in_os: [{ target: string }, null];
  get_machine_id: [None, string];
  exit_app: [None, null];
  get_network_details: [None, NetworkDetails];
  get_system_info: [None, SystemInfo];
  get_system_stats: [None, SystemStats];
  get_platform_key: [None, string];
  stop_service: [{ serviceId: string }, string];
  check_service_status: [{ serviceId: string }, number | null];
}

const command = commandsOf<HostCommands>();

export const openInOs = command("open_in_os");
export const getMachineId = command("get_machine_id");
export const exitApp = command("exit_app");
export const getNetworkDetails = command("get_network_details");
export const getSystemInfo = command("get_system_info");
export const getSystemStats = command("get_system_stats");
export const getPlatformKey = command("get_platform_key");
export const stopService = command("stop_service");
export const checkServiceStatus = command("check_service_status");
