// The configuration editor's files.
import { command } from "../commandMap";

export const readConfig = command("read_config");
export const saveConfig = command("save_config");
