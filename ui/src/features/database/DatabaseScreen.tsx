// The Database screen: a MySQL side and a PostgreSQL side, the chosen side
// kept in the frame's preferences. Each side shows its page once it is built.
import NotBuilt from "../../app/NotBuilt";
import { useFrame } from "../../app/context";
import type { DbKind } from "../../app/store";
import { FIXED } from "../../i18n/fixed";

export default function DatabaseScreen() {
  const [state, store] = useFrame();
  const side = state.dbType;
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
      <NotBuilt key={side} />
    </div>
  );
}
