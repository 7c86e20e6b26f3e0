// The context menu of a pane's selection.
import { Download, Trash2, Upload } from "lucide-react";
import { useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useDismissOnClick } from "../../components/useDismissOnClick";
import type { PaneState } from "./usePane";

export interface MenuPlace {
  x: number;
  y: number;
  remote: boolean;
}

/** The open menu, if any; a right click on an entry outside the selection selects it alone. */
export function useFileMenu() {
  const [menu, setMenu] = useState<MenuPlace | null>(null);
  useDismissOnClick(menu !== null, () => setMenu(null));
  const openMenu = (pane: PaneState) => (e: ReactMouseEvent, path: string) => {
    e.preventDefault();
    pane.setSelection((sel) => (sel.includes(path) ? sel : [path]));
    setMenu({ x: e.clientX, y: e.clientY, remote: pane.side === "remote" });
  };
  return { menu, openMenu, closeMenu: () => setMenu(null) };
}

export function FileMenu({
  menu,
  count,
  onClose,
  onTransfer,
  onDelete,
}: {
  menu: MenuPlace;
  count: number;
  onClose: () => void;
  onTransfer: () => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation();
  const item = (action: string, icon: ReactNode, label: string, run: () => void) => (
    <button
      type="button"
      data-action={action}
      className="flex w-full items-center gap-2 px-3 py-1.5 text-left hover:bg-slate-100 dark:hover:bg-slate-700"
      onClick={() => {
        onClose();
        run();
      }}
    >
      {icon}
      {label}
    </button>
  );
  return (
    <div
      data-testid="context-menu"
      style={{ left: menu.x, top: menu.y }}
      className="fixed z-50 w-48 rounded-lg border border-slate-200 bg-white py-1 text-xs shadow-xl dark:border-slate-700 dark:bg-slate-800"
      onClick={(e) => e.stopPropagation()}
    >
      <div className="border-b border-slate-200 px-3 py-1.5 font-semibold text-slate-500 dark:border-slate-700" data-testid="menu-header">
        {t("ftp.selected_items", { count })}
      </div>
      {menu.remote
        ? item("menu-download", <Download size={14} />, t("ftp.btn_download"), onTransfer)
        : item("menu-upload", <Upload size={14} />, t("ftp.btn_upload"), onTransfer)}
      {item("menu-delete", <Trash2 size={14} />, t("ftp.btn_delete"), onDelete)}
    </div>
  );
}
