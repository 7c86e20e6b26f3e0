// The MySQL page's bulk delete: the selected databases dropped one by one
// after one question, with the progress shown as it goes.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ask, errorText } from "../../native/bridge";
import { dropDatabase } from "../../native/commands/db_admin";
import { runBatch } from "./runBatch";
import type { MysqlDatabases } from "./useMysqlDatabases";

export interface BulkProgress {
  isDeleting: boolean;
  current: number;
  total: number;
  activeDb: string;
}

const NO_BULK: BulkProgress = { isDeleting: false, current: 0, total: 0, activeDb: "" };

export function useBulkDelete(version: string, { setList, status, selected, setSelected }: MysqlDatabases) {
  const { t } = useTranslation();
  const [bulk, setBulk] = useState<BulkProgress>(NO_BULK);
  // The progress stays a moment after the last drop; a page gone by then
  // is left alone.
  const reset = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(reset.current), []);

  const bulkDelete = async () => {
    if (selected.length === 0 || bulk.isDeleting) return;
    const names = [...selected];
    const yes = await ask(t("database.confirm_bulk_delete", { count: names.length }), {
      title: t("database.confirm_delete_title"),
      kind: "warning",
    });
    if (!yes) return;
    try {
      setBulk({ isDeleting: true, current: 0, total: names.length, activeDb: "" });
      const done = await runBatch(
        names,
        async (name) => {
          await dropDatabase({ version, dbName: name });
          setList((l) => l.filter((d) => d.name !== name));
        },
        (at) => setBulk((b) => ({ ...b, ...at })),
        t("database.success"),
      );
      status.show(t("database.bulk_delete_success", { count: done }));
      setSelected([]);
    } catch (err) {
      status.show(t("database.error_delete") + errorText(err));
    } finally {
      reset.current = setTimeout(() => setBulk(NO_BULK), 800);
      status.clearLater(4000);
    }
  };

  return { bulk, bulkDelete };
}
