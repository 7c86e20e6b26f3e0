// Starting, stopping and finding the local servers.
import { command } from "../commandMap";

export const stopService = command("stop_service");
export const checkServiceStatus = command("check_service_status");
export const startPhp = command("start_php");
