// One public tunnel per site, keyed by the site's id, with a busy flag while
// it starts or stops.
import { useCallback, useState, type RefObject } from "react";
import { FIXED } from "../../i18n/fixed";
import { errorText } from "../../native/bridge";
import { startCloudflareTunnel, stopCloudflareTunnel } from "../../native/commands/tunnels";
import type { Vhost } from "../../native/types";

/** `live` tells whether the screen is still shown. */
export function useSiteTunnels(apachePort: number, live: RefObject<boolean>) {
  const [tunnels, setTunnels] = useState<Record<string, string>>({});
  const [tunnelBusy, setTunnelBusy] = useState<Record<string, boolean>>({});

  const toggleTunnel = useCallback(
    async (site: Vhost) => {
      setTunnelBusy((b) => ({ ...b, [site.id]: true }));
      try {
        if (tunnels[site.id]) {
          await stopCloudflareTunnel({ localHost: site.hostname }).then(
            () =>
              setTunnels((m) => {
                const rest = { ...m };
                delete rest[site.id];
                return rest;
              }),
            () => {},
          );
        } else {
          try {
            const address = await startCloudflareTunnel({ localHost: site.hostname, port: apachePort });
            setTunnels((m) => ({ ...m, [site.id]: String(address) }));
          } catch (err) {
            window.alert(FIXED.domains.tunnelStartError + errorText(err));
          }
        }
      } finally {
        if (live.current) setTunnelBusy((b) => ({ ...b, [site.id]: false }));
      }
    },
    [tunnels, apachePort, live],
  );

  return { tunnels, setTunnels, tunnelBusy, toggleTunnel };
}
