// The Database screen: a MySQL side and a PostgreSQL side, the chosen side
// kept in the frame's preferences.
import { useFrame } from "../../frame/context";
import type { DbKind } from "../../frame/store";
import { FIXED } from "../../i18n/fixed";
import MysqlDatabasePage from "./MysqlDatabasePage";
import PostgresDatabasePage from "./PostgresDatabasePage";

export default function DatabaseScreen() {
  const [state, store] = useFrame();
  const side = state.dbType;
  const running = (id: string) => state.services.find((s) => s.id === id)?.isRunning ?? false;
  const tab = (id: DbKind, label: string) => (
    <button
      type="button"
      data-db={id}
      onClick={() => store.setDbType(id)}
      className={`rounded-md px-4 py-1.5 text-sm font-medium ${
        side === id ? "bg-white text-indigo-600 shadow dark:bg-slate-700 dark:text-white" : "text-slate-500"
      }`}
    >
      {label}
    </button>
  );
  return (
    <div className="space-y-4">
      <div className="inline-flex gap-1 rounded-lg bg-slate-200 p-1 dark:bg-slate-800">
        {tab("mysql", FIXED.frame.mysql)}
        {tab("postgresql", FIXED.frame.postgresql)}
      </div>
      {side === "mysql" ? (
        <MysqlDatabasePage
          isMysqlRunning={running("mysql")}
          mysqlVersion={state.selectedMysqlVersion}
          onToggleService={async (id) => {
            // The dialog shows why the switch failed: the frame answers the reason.
            const reason = await store.toggleService(id);
            if (reason !== null) throw reason;
          }}
          onServicesChanged={() => void store.recheckServices()}
        />
      ) : (
        <PostgresDatabasePage isPostgresRunning={running("postgresql")} postgresVersion={state.selectedPostgresqlVersion} />
      )}
    </div>
  );
}
