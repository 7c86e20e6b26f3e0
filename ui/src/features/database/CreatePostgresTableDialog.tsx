// The create-table dialog of the PostgreSQL tables window: a name and its
// columns, each with a type, NOT NULL and primary key.
import { Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import toast from "react-hot-toast";
import Button from "../../components/Button";
import DialogTitle from "../../components/DialogTitle";
import { FIELD_CLASS } from "../../components/fieldClass";
import Modal from "../../components/Modal";
import { FIXED } from "../../i18n/fixed";
import { executePostgresqlQuery } from "../../native/commands/db_browser";
import { ErrorBox, useSubmit } from "./dialogForm";
import { createPgTableSql, type PgColumn } from "./sql";

const F = FIXED.postgres;

const FIRST_COLUMN: PgColumn = { name: "id", type: "serial", isNullable: false, isPrimaryKey: true };
const ADDED_COLUMN: PgColumn = { name: "", type: "varchar(255)", isNullable: true, isPrimaryKey: false };

export default function CreatePostgresTableDialog({
  dbName,
  postgresVersion,
  onClose,
  onSuccess,
}: {
  dbName: string;
  postgresVersion: string;
  onClose: () => void;
  onSuccess: () => void;
}) {
  const [table, setTable] = useState("");
  const [columns, setColumns] = useState<PgColumn[]>([FIRST_COLUMN]);
  const { busy, error, submit: run } = useSubmit();
  const edit = (i: number, patch: Partial<PgColumn>) => setColumns((cs) => cs.map((c, j) => (j === i ? { ...c, ...patch } : c)));

  const refusal = table.trim() === "" ? F.enterTableName : columns.some((c) => c.name.trim() === "") ? F.columnsNeedNames : null;
  const submit = () =>
    run(refusal, async () => {
      await executePostgresqlQuery({ version: postgresVersion, dbName, query: createPgTableSql(table, columns) });
      toast.success(F.tableCreated);
      onSuccess();
      onClose();
    });

  return (
    <Modal
      testId="create-pg-table-dialog"
      wide={false}
      title={<DialogTitle onClose={onClose}>{F.newTable}</DialogTitle>}
      footer={
        <>
          <Button tone="plain" onClick={onClose}>
            {F.cancel}
          </Button>
          <Button data-testid="create-pg-table-submit" busy={busy} disabled={busy || table.trim() === ""} onClick={() => void submit()}>
            {F.createTableButton}
          </Button>
        </>
      }
    >
      <label className="block text-sm font-medium">{F.tableName}</label>
      <input autoFocus data-testid="pg-table-name" className={FIELD_CLASS} placeholder={F.tablePlaceholder} value={table} onChange={(e) => setTable(e.target.value.toLowerCase())} />
      <div className="flex items-center justify-between">
        <span className="text-sm font-medium">{F.columns}</span>
        <button type="button" data-testid="pg-add-column" className="flex items-center text-sm text-indigo-600" onClick={() => setColumns((cs) => [...cs, ADDED_COLUMN])}>
          <Plus size={14} />
          {F.addColumn}
        </button>
      </div>
      <div className="space-y-2">
        {columns.map((c, i) => (
          <div key={i} className="flex items-center gap-2 text-xs" data-pg-column={i}>
            <input data-field="name" className={FIELD_CLASS} placeholder={F.columnPlaceholder} value={c.name} onChange={(e) => edit(i, { name: e.target.value.toLowerCase() })} />
            <select data-field="type" className={`${FIELD_CLASS} w-36`} value={c.type} onChange={(e) => edit(i, { type: e.target.value })}>
              {F.types.map((ty) => (
                <option key={ty} value={ty}>
                  {ty}
                </option>
              ))}
            </select>
            <label className="flex items-center gap-1 whitespace-nowrap">
              <input type="checkbox" data-field="not-null" checked={!c.isNullable} onChange={(e) => edit(i, { isNullable: !e.target.checked })} />
              {F.notNull}
            </label>
            <label className="flex items-center gap-1">
              <input type="checkbox" data-field="pk" checked={c.isPrimaryKey} onChange={(e) => edit(i, { isPrimaryKey: e.target.checked })} />
              {F.pk}
            </label>
            {columns.length > 1 && (
              <button type="button" data-action="remove-column" onClick={() => setColumns((cs) => cs.filter((_, j) => j !== i))} className="text-red-500">
                <Trash2 size={14} />
              </button>
            )}
          </div>
        ))}
      </div>
      <ErrorBox text={error} testId="create-pg-table-error" />
    </Modal>
  );
}
