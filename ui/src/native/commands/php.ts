// PHP versions, their settings and extensions.
import { command } from "../commandMap";

export const getPhpVersions = command("get_php_versions");
export const deletePhpVersion = command("delete_php_version");
export const getPhpSettings = command("get_php_settings");
export const savePhpSettings = command("save_php_settings");
export const getPhpExtensions = command("get_php_extensions");
export const togglePhpExtension = command("toggle_php_extension");
