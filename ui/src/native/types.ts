// Records the native side answers with (and takes, for `Vhost` and
// `ServerCredential`). Keys are exactly the JSON keys the native side writes.

/** A text map: a JSON object of texts, member order not defined. */
export type TextMap = Record<string, string>;

export interface SystemStats {
  cpu_usage: number | null;
  ram_usage: number | null;
  disk_usage: number | null;
}

export interface SystemInfo {
  os_name: string;
  os_version: string;
  cpu_name: string;
  total_ram_gb: number;
}

export interface NetworkDetails {
  dns: string;
  local_ip: string;
  subnet: string;
}

export interface Vhost {
  id: string;
  hostname: string;
  path: string;
  active: boolean;
  php_version: string | null;
}

export interface PhpExtension {
  name: string;
  enabled: boolean;
}

export interface PhpExtensionList {
  extensions: PhpExtension[];
  search_paths: string[];
  actual_dir: string | null;
}

export interface DatabaseInfo {
  name: string;
  table_count: number;
  size_mb: number;
}

/** One column of a MySQL table, keys capitalised as the server writes them. */
export interface DescribeRow {
  Field: string;
  Type: string;
  Null: string;
  Key: string;
  Default: string | null;
  Extra: string;
}

export interface TableInfo {
  name: string;
  rows: string;
  size_kb: string;
}

export interface ColumnInfo {
  field: string;
  type_name: string;
  null: string;
  key: string;
  default: string | null;
  extra: string;
}

export interface ExternalDatabase {
  name: string;
  path: string;
  size_mb: number;
  db_type: "Standalone" | "Shared";
  file_count: number;
}

export interface ServerCredential {
  id: string;
  name: string;
  host: string;
  port: number;
  protocol: string;
  username: string;
  group?: string | null;
  password?: string | null;
  ssh_key?: string | null;
}

export interface ServerConfig {
  servers: ServerCredential[];
  groups: string[];
  /** Where an unreadable vault file was just set aside; present only then. */
  setAside?: string;
}

export interface FileEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  lastModified: number;
}
