// PHP versions, their settings and extensions, and php-cgi as a FastCGI server.
import { commandsOf, type None, type Version } from "../commandTable";
import type { PhpExtensionList, TextMap } from "../types";

export interface PhpCommands {
  get_php_versions: [None, string[]];
  delete_php_version: [Version, string];
  get_php_settings: [Version, TextMap];
  save_php_settings: [Version & { settings: TextMap }, null];
  get_php_extensions: [Version, PhpExtensionList];
  toggle_php_extension: [Version & { extensionName: string; enabled: boolean }, null];
  start_php: [Version & { port: number }, string];
}

const command = commandsOf<PhpCommands>();

export const getPhpVersions = command("get_php_versions");
export const deletePhpVersion = command("delete_php_version");
export const getPhpSettings = command("get_php_settings");
export const savePhpSettings = command("save_php_settings");
export const getPhpExtensions = command("get_php_extensions");
export const togglePhpExtension = command("toggle_php_extension");
export const startPhp = command("start_php");
