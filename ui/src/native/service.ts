// The page's requests to the update service (catalogues, release notes, the
// relay's token) and to the IP-echo service. An answer, its body included,
// must come within a time limit: a host that accepts and never answers ends
// as an error, not as a wait without end.
import { updateUrl } from "./bridge";

/** How long one answer of the update service may take, as the native side allows. */
export const SERVICE_LIMIT_MS = 10_000;

export interface ServiceAnswer {
  ok: boolean;
  status: number;
  /** The body as text; empty for an unsuccessful answer. */
  text: string;
}

/**
 * Runs `request` (a fetch and the reading of its answer) with a signal that
 * is aborted after `limitMs`; by then the promise has rejected with a text
 * naming `url` and the wait, whether or not the fetch heeds the signal.
 */
export async function withinLimit<T>(url: string, limitMs: number, request: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const cancel = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      const reason = new Error(`${url}: no answer within ${limitMs / 1000} s`);
      cancel.abort(reason);
      reject(reason);
    }, limitMs);
  });
  try {
    return await Promise.race([request(cancel.signal), expired]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * GETs `path` of the update service with `fetchFn`. Past `limitMs` the
 * request is cancelled and the promise rejects with a text naming the wait.
 */
export async function askService(fetchFn: typeof fetch, path: string, limitMs = SERVICE_LIMIT_MS): Promise<ServiceAnswer> {
  const url = `${updateUrl()}${path}`;
  return withinLimit(url, limitMs, async (signal) => {
    const res = await fetchFn(url, { signal });
    return { ok: res.ok, status: res.status, text: res.ok ? await res.text() : "" };
  });
}
