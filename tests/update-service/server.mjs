#!/usr/bin/env node
// Stand-in for the update service, for tests: a loopback HTTP server with CORS
// headers that answers the catalogues and release notes from fixture files.
//
//   node tests/update-service/server.mjs [--port N] [--fixtures DIR]
//
// prints "listening http://127.0.0.1:PORT" once ready (port 0 picks a free one)
// and serves until killed. Point the application at it with VARNOKE_UPDATE_URL.
//
// Routes:
//   GET /api/get-assets                   assets.json ("{base}" becomes this server's address)
//   GET /api/get-versions?v=…             versions.json
//   POST /api/ws-token                    the relay token answer given as `wsToken` (an object,
//                                         or a function of the request body); the bodies are kept
//                                         in `tokenRequests`
//   GET /__ip?format=json                 the public IP-echo answer {"ip": `publicIp`} (default
//                                         "203.0.113.7"); point VARNOKE_IP_ECHO_URL at {url}/__ip
//   GET /api/get-release-note?platform=…&lang=…
//                                         {"status":"success","data":…} from release-notes.json,
//                                         the entries of the language (English when it has none)
//   GET /__stream?path=/X[&chunks=N][&delay=MS][&announce=0]
//                                         the file X under files/ in N pieces, MS apart, with its
//                                         Content-Length (or, with announce=0, without one)
//   GET /__requests                       every request received so far (method and path with query)
//   GET /__fail?path=/api/get-assets&status=500   answer that path with that status from now on
//   GET /__redirect?to=URL[&status=302][&hops=N]   a redirect to URL (through N redirects in a row)
//   GET /__cut?length=N&send=M            announces N bytes of body, sends M, then drops the connection
//   GET /__slow?path=/php/linux/8.3.4.zip&ms=3000  serve that file in 20 parts spread over that time from now on
//   GET /files/X or /X                    the file X under files/ in the fixture folder (archives,
//                                         e.g. /php/linux/8.3.4.zip), or 404
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
  "Access-Control-Allow-Headers": "*",
};

async function readJson(dir, name) {
  return JSON.parse(await readFile(path.join(dir, name), "utf8"));
}

function withBase(value, base) {
  return JSON.parse(JSON.stringify(value).replaceAll("{base}", base));
}

// A body in 20 parts spread over `ms`, with its length announced first.
function sendSlowly(res, bytes, ms) {
  res.writeHead(200, { ...CORS, "Content-Type": "application/octet-stream", "Content-Length": String(bytes.length) });
  const part = Math.ceil(bytes.length / 20);
  let at = 0;
  const next = () => {
    if (res.destroyed) return;
    res.write(bytes.subarray(at, at + part));
    at += part;
    if (at >= bytes.length) res.end();
    else setTimeout(next, ms / 20);
  };
  next();
}

/**
 * Starts the stand-in; resolves with { url, requests, close }.
 * @param {{ port?: number, fixtures?: string, wsToken?: object | ((body: unknown) => object), publicIp?: string }} [opts]
 */
export function startUpdateService(opts = {}) {
  const fixtures = path.resolve(opts.fixtures ?? path.join(here, "fixtures"));
  const requests = [];
  const tokenRequests = [];
  const failures = new Map();
  const slow = new Map();
  let base = "";

  const send = (res, status, body, type = "application/json; charset=utf-8") => {
    res.writeHead(status, { ...CORS, "Content-Type": type, "Cache-Control": "no-store" });
    res.end(typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body));
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", base);
    if (req.method === "OPTIONS") {
      res.writeHead(204, CORS);
      res.end();
      return;
    }
    if (url.pathname === "/__requests") return send(res, 200, requests);
    if (url.pathname === "/__fail") {
      failures.set(url.searchParams.get("path") ?? "", Number(url.searchParams.get("status") ?? 500));
      return send(res, 200, { ok: true });
    }
    requests.push({ method: req.method, path: url.pathname + url.search });
    if (req.method === "POST" && url.pathname === "/api/ws-token") {
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      let body = null;
      try {
        body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
      } catch {
        // kept as null
      }
      tokenRequests.push(body);
      const answer = typeof opts.wsToken === "function" ? opts.wsToken(body) : opts.wsToken;
      return answer ? send(res, 200, answer) : send(res, 404, { status: "error", message: "not found" });
    }
    if (req.method !== "GET") return send(res, 405, { status: "error", message: "method not allowed" });
    if (url.pathname === "/__redirect") {
      const to = url.searchParams.get("to") ?? "/";
      const hops = Number(url.searchParams.get("hops") ?? 1);
      res.writeHead(Number(url.searchParams.get("status") ?? 302), {
        ...CORS,
        Location: hops > 1 ? `/__redirect?to=${encodeURIComponent(to)}&hops=${hops - 1}` : to,
      });
      res.end();
      return;
    }
    if (url.pathname === "/__cut") {
      const send = Number(url.searchParams.get("send") ?? 0);
      res.writeHead(200, { ...CORS, "Content-Type": "application/zip", "Content-Length": url.searchParams.get("length") ?? "1000" });
      res.write(Buffer.alloc(send, 0x50), () => setTimeout(() => res.destroy(), 50));
      return;
    }
    if (url.pathname === "/__stream") {
      const files = path.join(fixtures, "files");
      const file = path.resolve(files, "." + (url.searchParams.get("path") ?? ""));
      if (!file.startsWith(files + path.sep)) return send(res, 404, { status: "error", message: "not found" });
      let body;
      try {
        body = await readFile(file);
      } catch {
        return send(res, 404, { status: "error", message: "not found" });
      }
      const chunks = Math.max(1, Number(url.searchParams.get("chunks") ?? 4));
      const delay = Number(url.searchParams.get("delay") ?? 0);
      const head = { ...CORS, "Content-Type": "application/octet-stream" };
      if (url.searchParams.get("announce") !== "0") head["Content-Length"] = String(body.length);
      res.writeHead(200, head);
      const size = Math.ceil(body.length / chunks);
      for (let at = 0; at < body.length; at += size) {
        if (at > 0 && delay > 0) await new Promise((r) => setTimeout(r, delay));
        res.write(body.subarray(at, at + size));
      }
      res.end();
      return;
    }
    if (url.pathname === "/__slow") {
      slow.set(url.searchParams.get("path") ?? "", Number(url.searchParams.get("ms") ?? 3000));
      return send(res, 200, { ok: true });
    }
    const failing = failures.get(url.pathname);
    if (failing) return send(res, failing, { status: "error", message: "failing on purpose" });
    try {
      switch (url.pathname) {
        case "/api/get-assets":
          return send(res, 200, withBase(await readJson(fixtures, "assets.json"), base));
        case "/api/get-versions":
          return send(res, 200, withBase(await readJson(fixtures, "versions.json"), base));
        case "/__ip":
          return send(res, 200, { ip: opts.publicIp ?? "203.0.113.7" });
        case "/api/get-release-note": {
          const notes = await readJson(fixtures, "release-notes.json");
          const lang = url.searchParams.get("lang") ?? "en";
          return send(res, 200, { status: "success", data: notes[lang] ?? notes.en ?? [] });
        }
        default: {
          const files = path.join(fixtures, "files");
          const wanted = url.pathname.startsWith("/files/") ? url.pathname.slice("/files".length) : url.pathname;
          const file = path.resolve(files, "." + decodeURIComponent(wanted));
          if (!file.startsWith(files + path.sep)) return send(res, 404, { status: "error", message: "not found" });
          const bytes = await readFile(file);
          if (slow.has(url.pathname)) return sendSlowly(res, bytes, slow.get(url.pathname));
          return send(res, 200, bytes, "application/octet-stream");
        }
      }
    } catch (err) {
      if (err && err.code === "ENOENT") return send(res, 404, { status: "error", message: "not found" });
      return send(res, 500, { status: "error", message: String(err) });
    }
  });

  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(opts.port ?? 0, "127.0.0.1", () => {
      base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        url: base,
        requests,
        tokenRequests,
        close: () => new Promise((r) => server.close(() => r())),
      });
    });
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
  };
  const service = await startUpdateService({ port: Number(arg("--port", "0")), fixtures: arg("--fixtures") });
  process.stdout.write(`listening ${service.url}\n`);
  const stop = () => service.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
