// The MySQL page's data: the databases of the selected version, read while
// the server runs, the status line, and the search and selection over them.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFlash } from "../../components/useFlash";
import { errorText } from "../../native/bridge";
import { getDatabases } from "../../native/commands/db_browser";
import { useServerDatabases } from "./useServerDatabases";

export type MysqlDatabases = ReturnType<typeof useMysqlDatabases>;

/** The list is read whenever the server starts or the version changes (./useServerDatabases). */
export function useMysqlDatabases(isMysqlRunning: boolean, version: string) {
  const { t } = useTranslation();
  const status = useFlash();
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string[]>([]);

  useEffect(() => {
    status.show(isMysqlRunning ? "" : t("database.start_mysql_first"));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isMysqlRunning, version]);

  const read = useCallback(() => getDatabases({ version }), [version]);
  const { list, setList, busy, setBusy, load } = useServerDatabases(isMysqlRunning, read, (err) =>
    status.show(t("database.error_connect") + errorText(err)),
  );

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
