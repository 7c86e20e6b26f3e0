// Taking over MySQL data from another installation, the steps: stop our
// server, scan a foreign data folder, then copy the chosen databases one by
// one or clone the whole folder.
import { useState } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText, openOne } from "../../native/bridge";
import { clearMysqlPasswordConfig, listExternalDatabases, migrateFullMysqlInstance, migrateMysqlDatabases } from "../../native/commands/db_admin";
import type { ExternalDatabase } from "../../native/types";
import { runBatch } from "./runBatch";

export interface MigrationProgress {
  current: number;
  total: number;
  activeDb: string;
  type: "partial" | "full";
}

export function useMysqlMigration({
  version,
  onToggleMysql,
  onSuccess,
  onClose,
}: {
  version: string;
  onToggleMysql: () => Promise<void> | void;
  onSuccess: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [source, setSource] = useState("");
  const [found, setFound] = useState<ExternalDatabase[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [migrating, setMigrating] = useState(false);
  const [shared, setShared] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [progress, setProgress] = useState<MigrationProgress>({ current: 0, total: 0, activeDb: "", type: "partial" });

  const scan = async (path: string) => {
    try {
      const [dbs, isShared] = await listExternalDatabases({ path });
      setFound(dbs);
      setShared(isShared);
      setSelected(dbs.map((d) => d.name));
    } catch (err) {
      toast.error(errorText(err));
      setFound([]);
    }
  };

  const pick = async () => {
    try {
      const path = await openOne({ directory: true, title: t("mysql_migration.select_dir") });
      if (!path) return;
      setSource(path);
      await scan(path);
    } catch (err) {
      toast.error(errorText(err));
    }
  };

  const stopMysql = async () => {
    setStopping(true);
    try {
      await onToggleMysql();
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      setStopping(false);
    }
  };

  const allSelected = found.length > 0 && found.every((d) => selected.includes(d.name));
  const toggle = (name: string) => setSelected((s) => (s.includes(name) ? s.filter((n) => n !== name) : [...s, name]));

  const migrateSelected = async () => {
    if (migrating) return;
    if (selected.length === 0) {
      toast.error(t("mysql_migration.error_empty"));
      return;
    }
    const names = [...selected];
    setMigrating(true);
    setProgress({ current: 0, total: names.length, activeDb: "", type: "partial" });
    await runBatch(
      names,
      // The version's own data folder, not always the 5.x one.
      (name) => migrateMysqlDatabases({ sourcePath: source, dbNames: [name], version }),
      (at) => setProgress((p) => ({ ...p, ...at })),
      t("mysql_migration.success"),
      (name, err) => toast.error(FIXED.database.migrationError(name, errorText(err))),
    );
    toast.success(t("mysql_migration.success"));
    // The server's root password is unchanged by a copy of database folders:
    // the stored one stays, or every later login would fail.
    onSuccess();
    setTimeout(onClose, 1200);
    setMigrating(false);
  };

  const fullClone = async () => {
    if (migrating) return;
    const yes = await ask(t("mysql_migration.confirm_full_migrate_body"), {
      title: t("mysql_migration.confirm_full_migrate_title"),
      kind: "warning",
    });
    if (!yes) return;
    setMigrating(true);
    setProgress({ current: 40, total: 100, activeDb: t("mysql_migration.migration_cloning"), type: "full" });
    try {
      const answer = await migrateFullMysqlInstance({ sourcePath: source, version });
      setProgress((p) => ({ ...p, current: 100 }));
      toast.success(String(answer), { duration: 8000 });
      // The clone reset the server's root password to empty.
      try {
        await clearMysqlPasswordConfig({ version });
      } catch (err) {
        reportError(err);
      }
      onSuccess();
      setTimeout(onClose, 1500);
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      setMigrating(false);
    }
  };

  return { source, found, selected, setSelected, migrating, shared, stopping, progress, allSelected, toggle, pick, stopMysql, migrateSelected, fullClone };
}
