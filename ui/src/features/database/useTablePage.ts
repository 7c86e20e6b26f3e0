// One page of a MySQL table's rows and the edit of one cell, keyed by the
// table's primary key.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../native/bridge";
import { countTableRows, executeCustomQuery, getTableData, getTableStructure, updateTableCell } from "../../native/commands/db_browser";
import { cornerToast } from "./cornerToast";
import { parseGrid, type Grid } from "../../native/answers";
import { updateCellSql } from "./sql";

export const PAGE_SIZE = 50;

/** The columns of the primary key, from the table's DESCRIBE rows. */
export function primaryKeyOf(rows: { Field: string; Key: string }[]): string[] {
  return rows.filter((r) => r.Key === "PRI").map((r) => r.Field);
}

interface Editing {
  row: number;
  col: number;
}

const NO_GRID: Grid = { columns: [], rows: [], ragged: [] };

/**
 * Reads the primary key whenever the table changes, and the row count and
 * page whenever the page changes. A count that fails leaves the total unknown
 * (null) and the page's rows are read all the same. A cell can be edited only
 * when the key and the total are known and every line of the page is a whole
 * row.
 */
export function useTablePage(version: string, dbName: string, tableName: string) {
  const { t } = useTranslation();
  const [grid, setGrid] = useState<Grid>(NO_GRID);
  const { columns, rows, ragged } = grid;
  const [total, setTotal] = useState<number | null>(0);
  const [page, setPage] = useState(1);
  const [key, setKey] = useState<string[] | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [editText, setEditText] = useState("");
  const [saving, setSaving] = useState(false);
  const [loading, setLoading] = useState(false);
  const savingRef = useRef(false);

  useEffect(() => {
    setPage(1);
    setKey(null);
    getTableStructure({ version, dbName, tableName }).then(
      (rows) => setKey(primaryKeyOf(rows)),
      (err) => {
        setKey([]);
        cornerToast(t("table_viewer.err_load_data") + errorText(err), "error");
      },
    );
  }, [version, dbName, tableName, t]);

  const load = useCallback(async () => {
    setLoading(true);
    setEditing(null);
    try {
      const count = await countTableRows({ version, dbName, tableName }).then(Number, (err) => {
        cornerToast(t("table_viewer.err_load_data") + errorText(err), "error");
        return null;
      });
      setTotal(count);
      const text = String(await getTableData({ version, dbName, tableName, limit: PAGE_SIZE, offset: (page - 1) * PAGE_SIZE }));
      setGrid(parseGrid(text, true) ?? NO_GRID);
    } catch (err) {
      cornerToast(t("table_viewer.err_load_data") + errorText(err), "error");
    } finally {
      setLoading(false);
    }
  }, [version, dbName, tableName, page, t]);

  useEffect(() => {
    void load();
  }, [load]);

  // A value holding a LF adds lines: the page then has more lines than rows,
  // and no line can be trusted to be a whole row.
  // Without the total no extra line can be told apart from a row.
  const expected = Math.max(0, Math.min(PAGE_SIZE, (total ?? 0) - (page - 1) * PAGE_SIZE));
  const pageIntact = rows.length <= expected && !ragged.some(Boolean);
  const keyIdx = (key ?? []).map((k) => columns.indexOf(k));
  const hasKey = keyIdx.length > 0 && keyIdx.every((i) => i >= 0);
  const canEdit = hasKey && total !== null && pageIntact;

  const startEdit = (row: number, col: number) => {
    if (savingRef.current || !canEdit) return;
    setEditing({ row, col });
    setEditText(rows[row][col] ?? "");
  };

  const save = async () => {
    if (!editing || savingRef.current) return;
    const { row, col } = editing;
    const old = rows[row][col] ?? "";
    if (editText === old) {
      setEditing(null);
      return;
    }
    // A key column cannot hold NULL: a cell reading NULL there is the text.
    const keyValues: [string, string][] = keyIdx.map((i) => [columns[i], rows[row][i] ?? "NULL"]);
    const column = columns[col];
    savingRef.current = true;
    setSaving(true);
    try {
      if (keyValues.length === 1) {
        await updateTableCell({
          version,
          dbName,
          tableName,
          columnName: column,
          newValue: editText,
          pkColumn: keyValues[0][0],
          pkValue: keyValues[0][1],
        });
      } else {
        await executeCustomQuery({ version, dbName, query: updateCellSql(tableName, column, editText, keyValues) });
      }
      setGrid((g) => ({ ...g, rows: g.rows.map((r, i) => (i === row ? r.map((c, j) => (j === col ? editText : c)) : r)) }));
      setEditing(null);
      cornerToast(t("table_viewer.msg_update_success", { col: column }), "success");
    } catch (err) {
      cornerToast(t("table_viewer.err_update") + errorText(err), "error");
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return {
    columns,
    rows,
    ragged,
    total,
    page,
    setPage,
    key,
    hasKey,
    pageIntact,
    canEdit,
    loading,
    editing,
    setEditing,
    editText,
    setEditText,
    saving,
    startEdit,
    save,
  };
}
