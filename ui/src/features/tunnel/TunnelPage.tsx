// One public tunnel for a free host name and port. The screen does not ask
// which tunnels run: coming back to it shows none, though one may still run.
import { Copy, Globe, Loader2, Play, Radio, Square } from "lucide-react";
import { useState } from "react";
import toast, { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import Card from "../../components/Card";
import { BadgeHeading } from "../../components/ScreenHeading";
import { reportError } from "../../frame/reportError";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { startCloudflareTunnel, stopCloudflareTunnel } from "../../native/commands/tunnels";
import { FIELD_CLASS } from "../../components/fieldClass";

export const TOASTER = "tunnel";

/** The port field as a number: its leading whole number, or 80 when it has none or reads 0. */
export function tunnelPort(text: string): number {
  const n = parseInt(text, 10);
  return Number.isNaN(n) || n === 0 ? 80 : n;
}

export default function TunnelPage() {
  const { t } = useTranslation();
  const [host, setHost] = useState("localhost");
  const [port, setPort] = useState("80");
  const [address, setAddress] = useState("");
  const [running, setRunning] = useState(false);
  const [busy, setBusy] = useState(false);

  const start = async () => {
    if (!port) {
      window.alert(t("tunnel.alert_port"));
      return;
    }
    setBusy(true);
    try {
      const url = await startCloudflareTunnel({ localHost: host.trim() || "localhost", port: tunnelPort(port) });
      setAddress(String(url));
      setRunning(true);
      toast.success(t("tunnel.toast_ready"), { toasterId: TOASTER });
    } catch (err) {
      window.alert(t("tunnel.error") + errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const stop = async () => {
    setBusy(true);
    try {
      await stopCloudflareTunnel({ localHost: null });
      setAddress("");
      setRunning(false);
      toast(t("tunnel.toast_disconnected"), { icon: FIXED.tunnel.disconnectedIcon, toasterId: TOASTER });
    } catch (err) {
      window.alert(t("tunnel.error_stop") + errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(address);
      toast.success(t("tunnel.toast_copied"), { toasterId: TOASTER });
    } catch (err) {
      reportError(err);
    }
  };

  const locked = running || busy;
  return (
    <div className="mx-auto max-w-3xl space-y-6" data-testid="tunnel-page">
      <Card className="space-y-6">
        <div className="flex items-start justify-between gap-4">
          <BadgeHeading
            icon={<Globe size={24} />}
            badgeClass="bg-orange-100 text-orange-600 dark:bg-orange-900/40 dark:text-orange-300"
            title={t("tunnel.title")}
          >
            {t("tunnel.description")}
          </BadgeHeading>
          {running && (
            <span className="flex shrink-0 items-center gap-1.5 rounded-full bg-green-100 px-3 py-1 text-xs font-semibold text-green-700 dark:bg-green-900/40 dark:text-green-300" data-testid="tunnel-live">
              <Radio size={14} className="animate-pulse" />
              {t("tunnel.live")}
            </span>
          )}
        </div>
        <div className="flex flex-wrap items-end gap-4">
          <label className="min-w-48 flex-1 space-y-1 text-sm">
            <span className="font-medium">{t("tunnel.label_host")}</span>
            <input
              data-testid="tunnel-host"
              className={FIELD_CLASS}
              value={host}
              placeholder={FIXED.tunnel.hostPlaceholder}
              disabled={locked}
              onChange={(e) => setHost(e.target.value)}
            />
          </label>
          <label className="w-32 space-y-1 text-sm">
            <span className="font-medium">{t("tunnel.label_port")}</span>
            <input
              data-testid="tunnel-port"
              type="number"
              className={FIELD_CLASS}
              value={port}
              placeholder={FIXED.tunnel.portPlaceholder}
              disabled={locked}
              onChange={(e) => setPort(e.target.value)}
            />
          </label>
          <Button
            tone={running ? "danger" : "warning"}
            data-testid="tunnel-toggle"
            data-action={running ? "stop" : "start"}
            disabled={busy || !host || !port}
            className="h-[38px]"
            onClick={() => void (running ? stop() : start())}
          >
            {busy ? <Loader2 size={18} className="animate-spin" /> : running ? <Square size={18} /> : <Play size={18} />}
          </Button>
        </div>
        {running && address && (
          <div className="space-y-2">
            <div className="rounded-xl border border-green-200 bg-green-50 p-4 dark:border-green-800 dark:bg-green-900/20">
              <div className="mb-1 text-xs font-semibold uppercase tracking-wide text-green-700 dark:text-green-300">
                {t("tunnel.public_url")}
              </div>
              <div className="flex items-center gap-2">
                <code className="min-w-0 flex-1 truncate font-mono text-sm" data-testid="tunnel-address" title={address}>
                  {address}
                </code>
                <button
                  type="button"
                  data-testid="tunnel-copy"
                  title={t("tunnel.copy")}
                  aria-label={t("tunnel.copy")}
                  onClick={() => void copy()}
                  className="rounded-md p-2 text-green-700 hover:bg-green-100 dark:text-green-300 dark:hover:bg-green-900/40"
                >
                  <Copy size={16} />
                </button>
              </div>
            </div>
            <p className="text-xs text-slate-500 dark:text-slate-400">{t("tunnel.note")}</p>
          </div>
        )}
      </Card>
      <Toaster toasterId={TOASTER} position="bottom-right" />
    </div>
  );
}
