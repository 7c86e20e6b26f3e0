// Screens the frame hosts and the windows opened by `?view=`. An entry left
// null shows the "not built yet" placeholder; the subsystem that builds the
// screen puts its component here.
import type { ComponentType } from "react";
import type { ServiceRecord } from "../frame/storage";

export interface PhpManagerProps {
  services: ServiceRecord[];
  phpVersions: string[];
  selectedPhpVersion: string;
  changePhpVersion: (version: string) => Promise<void>;
  refreshPhpVersions: () => Promise<void>;
}

export interface DomainsPageProps {
  apachePort: number;
  documentRoot: string;
  onDocumentRootChange: (path: string) => void;
  selectedPhpVersion: string;
}

export interface MysqlDatabasePageProps {
  isMysqlRunning: boolean;
  mysqlVersion: string;
  onToggleService: (id: string) => Promise<void>;
}

export interface PostgresDatabasePageProps {
  isPostgresRunning: boolean;
  postgresVersion: string;
}

export interface TablesWindowProps {
  db: string;
  version: string;
}

export interface ServerWindowProps {
  serverId: string;
  serverName: string;
  serverHost: string;
}

export interface LocalTerminalWindowProps {
  initialPath: string;
  title: string;
}

export const screens: {
  php: ComponentType<PhpManagerProps> | null;
  vhosts: ComponentType<DomainsPageProps> | null;
  mysqlDatabase: ComponentType<MysqlDatabasePageProps> | null;
  postgresDatabase: ComponentType<PostgresDatabasePageProps> | null;
  servers: ComponentType | null;
  logs: ComponentType | null;
  tunnel: ComponentType | null;
} = {
  php: null,
  vhosts: null,
  mysqlDatabase: null,
  postgresDatabase: null,
  servers: null,
  logs: null,
  tunnel: null,
};

export const views: {
  tables: ComponentType<TablesWindowProps> | null;
  postgres_tables: ComponentType<TablesWindowProps> | null;
  ftp_client: ComponentType<ServerWindowProps> | null;
  ssh_terminal: ComponentType<ServerWindowProps> | null;
  local_terminal: ComponentType<LocalTerminalWindowProps> | null;
} = {
  tables: null,
  postgres_tables: null,
  ftp_client: null,
  ssh_terminal: null,
  local_terminal: null,
};
