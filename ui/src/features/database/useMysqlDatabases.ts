// The MySQL page's data: the databases of the selected version, read while
// the server runs, the status line, and the search and selection over them.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFlash } from "../../components/useFlash";
import { errorText } from "../../native/bridge";
import { getDatabases } from "../../native/commands/db_browser";
import type { DatabaseInfo } from "../../native/types";
import { useLatestRead } from "../../components/useLatestRead";

export type MysqlDatabases = ReturnType<typeof useMysqlDatabases>;

/**
 * Reads the list whenever the server starts or the version changes; a read
 * overtaken by a later one, or by the server stopping, is dropped.
 */
export function useMysqlDatabases(isMysqlRunning: boolean, version: string) {
  const { t } = useTranslation();
  const [list, setList] = useState<DatabaseInfo[]>([]);
  const [busy, setBusy] = useState(false);
  const status = useFlash();
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const reads = useLatestRead();
  const running = useRef(isMysqlRunning);
  running.current = isMysqlRunning;

  const load = useCallback(async () => {
    if (!running.current) return;
    const latest = reads.begin();
    setBusy(true);
    try {
      const answer = await getDatabases({ version });
      if (latest()) setList(answer);
    } catch (err) {
      if (latest()) status.show(t("database.error_connect") + errorText(err));
    } finally {
      if (latest()) setBusy(false);
    }
  }, [version, status.show, t, reads]);

  useEffect(() => {
    if (isMysqlRunning) {
      status.show("");
      void load();
    } else {
      reads.drop();
      setBusy(false);
      setList([]);
      status.show(t("database.start_mysql_first"));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isMysqlRunning, version]);

  const visible = list.filter((d) => d.name.toLowerCase().includes(search.toLowerCase()));
  const allVisibleSelected = visible.length > 0 && visible.every((d) => selected.includes(d.name));

  const toggleOne = (name: string) =>
    setSelected((s) => (s.includes(name) ? s.filter((n) => n !== name) : [...s, name]));
  const toggleVisible = () => {
    const names = visible.map((d) => d.name);
    setSelected((s) => (allVisibleSelected ? s.filter((n) => !names.includes(n)) : [...s, ...names.filter((n) => !s.includes(n))]));
  };

  return {
    list,
    setList,
    busy,
    setBusy,
    status,
    load,
    search,
    setSearch,
    selected,
    setSelected,
    visible,
    allVisibleSelected,
    toggleOne,
    toggleVisible,
  };
}
