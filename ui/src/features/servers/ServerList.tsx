// The vault's table: a collapsible section per group (with its rename and
// delete menu), then the ungrouped servers.
import { ChevronDown, ChevronRight, Folder, FolderOpen, MoreVertical, Pencil, SquareTerminal, Trash2, Upload } from "lucide-react";
import { Fragment, useState } from "react";
import { useTranslation } from "react-i18next";
import Card from "../../components/Card";
import IconButton from "../../components/IconButton";
import { useDismissOnClick } from "../../components/useDismissOnClick";
import { FIXED } from "../../i18n/fixed";
import type { ServerCredential } from "../../native/types";
import { maskUsername, sectionsOf, type Section } from "./vault";

interface ServerActions {
  onOpen: (s: ServerCredential) => void;
  onExport: (s: ServerCredential) => void;
  onEdit: (s: ServerCredential) => void;
  onDelete: (s: ServerCredential) => void;
}

interface GroupActions {
  onRenameGroup: (group: string) => void;
  onDeleteGroup: (group: string) => void;
}

function GroupMenu({ group, onClose, onRenameGroup, onDeleteGroup }: { group: string; onClose: () => void } & GroupActions) {
  const { t } = useTranslation();
  return (
    <div
      data-testid="group-menu"
      className="absolute right-0 z-20 mt-1 w-44 rounded-lg border border-slate-200 bg-white py-1 text-sm font-normal shadow-lg dark:border-slate-700 dark:bg-slate-800"
      onClick={(e) => e.stopPropagation()}
    >
      <button
        type="button"
        data-action="rename-group"
        className="flex w-full items-center gap-2 px-3 py-2 text-left hover:bg-slate-100 dark:hover:bg-slate-700"
        onClick={() => {
          onClose();
          onRenameGroup(group);
        }}
      >
        <Pencil size={14} />
        {t("servers.btn_rename_group")}
      </button>
      <button
        type="button"
        data-action="delete-group"
        className="flex w-full items-center gap-2 px-3 py-2 text-left text-red-600 hover:bg-red-50 dark:hover:bg-red-900/30"
        onClick={() => {
          onClose();
          onDeleteGroup(group);
        }}
      >
        <Trash2 size={14} />
        {t("servers.btn_delete_group")}
      </button>
    </div>
  );
}

function SectionRow({
  sec,
  collapsed,
  onToggle,
  menuOpen,
  onToggleMenu,
  onCloseMenu,
  ...groupActions
}: { sec: Section; collapsed: boolean; onToggle: () => void; menuOpen: boolean; onToggleMenu: () => void; onCloseMenu: () => void } & GroupActions) {
  const { t } = useTranslation();
  const label = sec.group ?? t("servers.group_ungrouped");
  return (
    <tr
      data-section={label}
      className="cursor-pointer bg-slate-50 hover:bg-slate-100 dark:bg-slate-900/40 dark:hover:bg-slate-900/70"
      onClick={onToggle}
    >
      <td colSpan={5} className="px-4 py-2">
        <div className="flex items-center gap-2 text-sm font-semibold">
          {collapsed ? <ChevronRight size={16} /> : <ChevronDown size={16} />}
          {collapsed ? <Folder size={16} className="text-amber-500" /> : <FolderOpen size={16} className="text-amber-500" />}
          <span data-testid="section-name">{label}</span>
          <span className="rounded-full bg-slate-200 px-2 text-xs text-slate-600 dark:bg-slate-700 dark:text-slate-300" data-testid="section-count">
            {sec.servers.length}
          </span>
          {sec.group !== null && (
            <span className="relative ml-auto">
              <button
                type="button"
                data-action="group-menu"
                className="rounded-md p-1 text-slate-500 hover:bg-slate-200 dark:hover:bg-slate-700"
                onClick={(e) => {
                  e.stopPropagation();
                  onToggleMenu();
                }}
              >
                <MoreVertical size={16} />
              </button>
              {menuOpen && <GroupMenu group={sec.group} onClose={onCloseMenu} {...groupActions} />}
            </span>
          )}
        </div>
      </td>
    </tr>
  );
}

function ServerRow({ s, onOpen, onExport, onEdit, onDelete }: { s: ServerCredential } & ServerActions) {
  const { t } = useTranslation();
  return (
    <tr data-server={s.name} className="border-t border-slate-100 text-sm dark:border-slate-700/60">
      <td className="px-4 py-2 pl-10 font-medium">{s.name}</td>
      <td className="px-4 py-2 font-mono text-xs">
        {s.host}:{s.port}
      </td>
      <td className="px-4 py-2">
        <span className="rounded bg-indigo-100 px-2 py-0.5 text-xs font-semibold text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-300">
          {s.protocol.toUpperCase()}
        </span>
      </td>
      <td className="px-4 py-2" data-testid="server-user">
        {maskUsername(s.username)}
      </td>
      <td className="px-4 py-2">
        <div className="flex items-center gap-1">
          {s.protocol === "ssh" ? (
            <IconButton title={t("servers.tooltip_ssh")} action="open-ssh" onClick={() => onOpen(s)}>
              <SquareTerminal size={16} />
            </IconButton>
          ) : (
            <IconButton title={t("servers.tooltip_ftp")} action="open-ftp" onClick={() => onOpen(s)}>
              <FolderOpen size={16} />
            </IconButton>
          )}
          <IconButton title={t("servers.tooltip_export")} action="export" onClick={() => onExport(s)}>
            <Upload size={16} />
          </IconButton>
          <IconButton title={t("servers.tooltip_edit")} action="edit" onClick={() => onEdit(s)}>
            <Pencil size={16} />
          </IconButton>
          <IconButton title={t("servers.tooltip_delete")} action="delete" onClick={() => onDelete(s)}>
            <Trash2 size={16} />
          </IconButton>
        </div>
      </td>
    </tr>
  );
}

export default function ServerList({
  servers,
  groups,
  onRenameGroup,
  onDeleteGroup,
  ...serverActions
}: { servers: ServerCredential[]; groups: string[] } & ServerActions & GroupActions) {
  const { t } = useTranslation();
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const [menuGroup, setMenuGroup] = useState<string | null>(null);
  useDismissOnClick(menuGroup !== null, () => setMenuGroup(null));

  return (
    <Card className="overflow-visible p-0">
      <table className="w-full">
        <thead>
          <tr className="border-b border-slate-200 text-left text-xs uppercase tracking-wide text-slate-500 dark:border-slate-700 dark:text-slate-400">
            <th className="px-4 py-3">{t("servers.table_name")}</th>
            <th className="px-4 py-3">{t("servers.table_host")}</th>
            <th className="px-4 py-3">{t("servers.table_protocol")}</th>
            <th className="px-4 py-3">{t("servers.table_username")}</th>
            <th className="px-4 py-3">{t("servers.table_actions")}</th>
          </tr>
        </thead>
        <tbody data-testid="server-table">
          {sectionsOf(servers, groups).map((sec) => {
            const key = sec.group ?? "";
            return (
              <Fragment key={`s:${key}`}>
                <SectionRow
                  sec={sec}
                  collapsed={Boolean(collapsed[key])}
                  onToggle={() => setCollapsed((c) => ({ ...c, [key]: !c[key] }))}
                  menuOpen={menuGroup === sec.group}
                  onToggleMenu={() => setMenuGroup((g) => (g === sec.group ? null : sec.group))}
                  onCloseMenu={() => setMenuGroup(null)}
                  onRenameGroup={onRenameGroup}
                  onDeleteGroup={onDeleteGroup}
                />
                {!collapsed[key] &&
                  (sec.servers.length === 0 ? (
                    <tr>
                      <td colSpan={5} className="px-4 py-3 pl-10 text-sm italic text-slate-400" data-testid="empty-group">
                        {FIXED.servers.emptyGroup}
                      </td>
                    </tr>
                  ) : (
                    sec.servers.map((s, i) => <ServerRow key={`${s.id}:${i}`} s={s} {...serverActions} />)
                  ))}
              </Fragment>
            );
          })}
          {servers.length === 0 && (
            <tr>
              <td colSpan={5} className="px-4 py-8 text-center text-sm text-slate-500" data-testid="empty-list">
                {t("servers.empty_list")}
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </Card>
  );
}
