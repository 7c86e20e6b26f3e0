// Apache and its document root.
import { command } from "../commandMap";

export const startApache = command("start_apache");
export const initDocumentRoot = command("init_document_root");
