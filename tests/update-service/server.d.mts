export interface UpdateService {
  url: string;
  requests: { method: string; path: string }[];
  close(): Promise<void>;
}
export function startUpdateService(opts?: { port?: number; fixtures?: string }): Promise<UpdateService>;
