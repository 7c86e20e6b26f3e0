import {
  Cloud,
  CloudOff,
  ExternalLink,
  FileCog,
  FolderOpen,
  Globe,
  Loader2,
  Pencil,
  Plus,
  Settings,
  SquareTerminal,
  Trash2,
} from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import IconButton from "../../components/IconButton";
import Card from "../../components/Card";
import Switch from "../../components/Switch";
import { ScreenHeading } from "../../components/ScreenHeading";
import HttpdConfDialog from "../config/HttpdConfDialog";
import { FIXED } from "../../i18n/fixed";
import type { Vhost } from "../../native/types";
import RootDialog from "./RootDialog";
import SiteDialog from "./SiteDialog";
import StatusBar from "./StatusBar";
import { useDomains, type Domains, type DomainsOptions, type SiteForm } from "./useDomains";

const EMPTY_FORM: SiteForm = { editingId: null, hostname: "", path: "", phpVersion: "" };


function SiteRow({ site, d, edit }: { site: Vhost; d: Domains; edit: (site: Vhost) => void }) {
  const { t } = useTranslation();
  const address = d.tunnels[site.id];
  const busy = !!d.tunnelBusy[site.id];
  return (
    <tr className="border-t border-slate-100 align-top dark:border-slate-700" data-site={site.hostname} data-active={String(site.active)}>
      <td className="px-4 py-3">
        <Switch on={site.active} label={false} testId="site-active" onToggle={() => void d.toggleSite(site.id)} />
      </td>
      <td className="px-4 py-3">
        <div className="flex items-center gap-1">
          <span className="font-semibold" data-field="hostname">
            {site.hostname}
          </span>
          <IconButton action="open-site" title={t("vhosts.open_browser")} onClick={() => d.openSite(site)}>
            <ExternalLink size={15} />
          </IconButton>
          <IconButton
            action="tunnel"
            title={address ? FIXED.domains.stopTunnel : FIXED.domains.startTunnel}
            disabled={busy}
            onClick={() => void d.toggleTunnel(site)}
          >
            {busy ? (
              <Loader2 size={15} className="animate-spin" />
            ) : address ? (
              <CloudOff size={15} className="text-orange-500" />
            ) : (
              <Cloud size={15} />
            )}
          </IconButton>
        </div>
        {address && (
          <div className="mt-1 flex items-center gap-1">
            <span
              className="max-w-[220px] truncate rounded bg-orange-100 px-2 py-0.5 font-mono text-xs text-orange-700 dark:bg-orange-900/40 dark:text-orange-300"
              title={address}
              data-field="tunnel"
            >
              {address}
            </span>
            <IconButton action="open-tunnel" title={t("vhosts.open_browser")} onClick={() => d.openTarget(address)}>
              <ExternalLink size={13} />
            </IconButton>
          </div>
        )}
      </td>
      <td className="whitespace-nowrap px-4 py-3 text-sm" data-field="php">
        {site.php_version ? FIXED.domains.php + site.php_version : t("vhosts.default")}
      </td>
      <td className="px-4 py-3">
        <div className="flex items-center gap-1">
          <span className="max-w-[260px] truncate font-mono text-xs text-slate-600 dark:text-slate-300" title={site.path} data-field="path">
            {site.path}
          </span>
          <IconButton action="open-folder" title={t("vhosts.open_folder")} onClick={() => d.openTarget(site.path)}>
            <FolderOpen size={15} />
          </IconButton>
          <IconButton action="open-terminal" title={t("vhosts.open_terminal")} onClick={() => void d.openTerminal(site)}>
            <SquareTerminal size={15} />
          </IconButton>
        </div>
      </td>
      <td className="px-4 py-3">
        <div className="flex justify-end gap-2">
          <Button tone="plain" data-action="edit" className="px-2.5 py-1 text-xs" icon={<Pencil size={13} />} onClick={() => edit(site)}>
            {t("vhosts.edit")}
          </Button>
          <Button
            tone="danger"
            data-action="delete"
            className="px-2.5 py-1 text-xs"
            icon={<Trash2 size={13} />}
            onClick={() => void d.deleteSite(site)}
          >
            {t("vhosts.delete")}
          </Button>
        </div>
      </td>
    </tr>
  );
}

export default function DomainsPage({ options }: { options?: DomainsOptions }) {
  const { t } = useTranslation();
  const d = useDomains(options);
  const [form, setForm] = useState<SiteForm | null>(null);
  const [rootOpen, setRootOpen] = useState(false);
  const [httpdOpen, setHttpdOpen] = useState(false);

  const edit = (site: Vhost) =>
    setForm({ editingId: site.id, hostname: site.hostname, path: site.path, phpVersion: site.php_version ?? "" });

  return (
    <div className="space-y-6" data-testid="domains-page">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <ScreenHeading className="min-w-0" icon={<Globe size={22} className="text-indigo-500" />} title={t("vhosts.title")}>
          {t("vhosts.description")}
        </ScreenHeading>
        <div className="flex shrink-0 items-center gap-2">
          <Button tone="plain" data-testid="open-root" title={t("vhosts.settings")} aria-label={t("vhosts.settings")} onClick={() => setRootOpen(true)}>
            <Settings size={16} />
          </Button>
          <Button tone="plain" data-testid="open-httpd-conf" icon={<FileCog size={16} />} onClick={() => setHttpdOpen(true)}>
            {t("config.open_httpd")}
          </Button>
          <Button data-testid="add-site" icon={<Plus size={16} />} onClick={() => setForm(EMPTY_FORM)}>
            {t("vhosts.add_website")}
          </Button>
        </div>
      </div>

      <StatusBar status={d.status} notice={d.notice} />

      <Card className="overflow-hidden p-0">
        {d.sites.length === 0 ? (
          <div className="flex flex-col items-center gap-2 p-12 text-center text-slate-500 dark:text-slate-400" data-testid="sites-empty">
            <Globe size={40} className="opacity-40" />
            <div className="font-medium">{t("vhosts.empty_list")}</div>
            <div className="text-sm">{t("vhosts.empty_desc")}</div>
          </div>
        ) : (
          <table className="w-full text-left" data-testid="sites">
            <thead className="bg-slate-50 text-xs uppercase tracking-wide text-slate-500 dark:bg-slate-900/50 dark:text-slate-400">
              <tr>
                <th className="px-4 py-3 font-semibold">{t("vhosts.table_status")}</th>
                <th className="px-4 py-3 font-semibold">{t("vhosts.table_domain")}</th>
                <th className="px-4 py-3 font-semibold">{t("vhosts.table_php_version")}</th>
                <th className="px-4 py-3 font-semibold">{t("vhosts.table_path")}</th>
                <th className="px-4 py-3 text-right font-semibold">{t("vhosts.table_actions")}</th>
              </tr>
            </thead>
            <tbody>
              {d.sites.map((site) => (
                <SiteRow key={site.id} site={site} d={d} edit={edit} />
              ))}
            </tbody>
          </table>
        )}
      </Card>

      {form && (
        <SiteDialog initial={form} phpVersions={d.phpVersions} status={d.status} save={d.saveSite} onClose={() => setForm(null)} />
      )}
      {rootOpen && (
        <RootDialog documentRoot={d.documentRoot} save={(root) => void d.changeDocumentRoot(root)} onClose={() => setRootOpen(false)} />
      )}
      {httpdOpen && <HttpdConfDialog onClose={() => setHttpdOpen(false)} />}
    </div>
  );
}
