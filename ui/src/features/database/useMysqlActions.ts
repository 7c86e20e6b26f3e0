// What the MySQL page does to its databases: per row the tables window, the
// connection snippet, delete, backup and import; rename; and the bulk delete
// of the selection with its progress (./useBulkDelete).
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { reportError } from "../../frame/reportError";
import { mysqlTablesWindow, openWindow } from "../../frame/windows";
import { FIXED } from "../../i18n/fixed";
import { ask, errorText, message, openOne, saveDialog } from "../../native/bridge";
import { dropDatabase, exportDatabase, importDatabase, renameDatabase } from "../../native/commands/db_admin";
import { useBulkDelete } from "./useBulkDelete";
import type { MysqlDatabases } from "./useMysqlDatabases";

const F = FIXED.database;

/** "{name}_{YYYYMMDD}.sql.gz" with the UTC date. */
export function backupFileName(name: string, now: Date): string {
  const d = now.toISOString().slice(0, 10).replaceAll("-", "");
  return `${name}_${d}.sql.gz`;
}

export function envSnippet(name: string): string {
  return [
    "DB_CONNECTION=mysql",
    "DB_HOST=127.0.0.1",
    "DB_PORT=3306",
    `DB_DATABASE=${name}`,
    "DB_USERNAME=root",
    "DB_PASSWORD=",
  ].join("\n");
}

export function useMysqlActions(version: string, databases: MysqlDatabases) {
  const { setList, setBusy, status, load, setSelected } = databases;
  const { t } = useTranslation();
  const { bulk, bulkDelete } = useBulkDelete(version, databases);
  const [renaming, setRenaming] = useState(false);
  // One row action at a time, from its first question to its end.
  const acting = useRef(false);

  /** Runs one row action unless another runs. */
  const rowAction = async (fn: () => Promise<void>) => {
    if (acting.current) return;
    acting.current = true;
    try {
      await fn();
    } finally {
      acting.current = false;
    }
  };

  const openTables = (name: string) => {
    try {
      openWindow(mysqlTablesWindow(name, version, t("database.manage_tables", { dbName: name }))).catch((err) =>
        window.alert(t("database.error_create_window") + errorText(err)),
      );
    } catch (err) {
      window.alert(t("database.error_react") + errorText(err));
    }
  };

  const copyEnv = (name: string) => {
    navigator.clipboard?.writeText(envSnippet(name)).catch(reportError);
    status.flash(t("database.copy_env_success", { dbName: name }), 3000);
  };

  const deleteOne = (name: string) =>
    rowAction(async () => {
      try {
        const yes = await ask(t("database.confirm_delete", { dbName: name }), { title: t("database.confirm_delete_title"), kind: "warning" });
        if (!yes) return;
        setBusy(true);
        try {
          const answer = await dropDatabase({ version, dbName: name });
          await load();
          setList((l) => l.filter((d) => d.name !== name));
          setSelected((s) => s.filter((n) => n !== name));
          status.show("✅ " + String(answer));
        } catch (err) {
          status.show(t("database.error_delete") + errorText(err));
        }
      } finally {
        setBusy(false);
        status.clearLater(4000);
      }
    });

  const backup = (name: string) =>
    rowAction(async () => {
      try {
        const savePath = await saveDialog({
          title: t("database.backup_title", { dbName: name }),
          defaultPath: backupFileName(name, new Date()),
          filters: [{ name: F.gzipFilter, extensions: ["sql.gz", "gz"] }],
        });
        if (!savePath) return;
        setBusy(true);
        status.show(t("database.backup_progress", { dbName: name }));
        try {
          const answer = await exportDatabase({ version, dbName: name, savePath });
          status.show("✅ " + String(answer));
          await message(t("database.backup_success_msg", { savePath }), { title: t("database.success"), kind: "info" });
        } catch (err) {
          status.show(t("database.error_backup") + errorText(err));
          await message(t("database.error_backup_msg") + errorText(err), { title: t("database.error"), kind: "error" });
        }
      } finally {
        setBusy(false);
        status.clearLater(5000);
      }
    });

  const restore = (name: string) =>
    rowAction(async () => {
      try {
        const yes = await ask(t("database.confirm_import", { dbName: name }), { title: t("database.confirm_import_title"), kind: "warning" });
        if (!yes) return;
        const filePath = await openOne({
          title: t("database.import_file_title", { dbName: name }),
          filters: [{ name: F.dumpFilter, extensions: ["sql", "sql.gz", "gz"] }],
        });
        if (!filePath) return;
        setBusy(true);
        status.show(t("database.import_progress", { dbName: name }));
        try {
          const answer = await importDatabase({ version, dbName: name, filePath });
          status.show("✅ " + String(answer));
          await message(t("database.import_success", { dbName: name }), { title: t("database.success"), kind: "info" });
        } catch (err) {
          status.show(t("database.error_import") + errorText(err));
        }
        // What a dump created, even one that failed half-way, shows in the counts.
        await load();
      } finally {
        setBusy(false);
        status.clearLater(5000);
      }
    });

  /** Renames a database; `renamed` runs once the new name is in the list. */
  const rename = async (oldName: string, newName: string, renamed: () => void) => {
    if (renaming) return;
    setRenaming(true);
    setBusy(true);
    status.show(F.renaming(oldName));
    try {
      const answer = await renameDatabase({ version, oldName, newName });
      status.show("✅ " + String(answer));
      await load();
      setSelected((s) => s.filter((n) => n !== oldName));
      renamed();
    } catch (err) {
      status.show(F.renameError + errorText(err));
    } finally {
      setRenaming(false);
      setBusy(false);
      status.clearLater(5000);
    }
  };

  return { openTables, copyEnv, deleteOne, backup, restore, rename, renaming, bulkDelete, bulk };
}
