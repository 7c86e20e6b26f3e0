import { describe, expect, it } from "vitest";
import { installBridgeMock } from "../test/bridgeMock";
import { askService } from "./service";

describe("requests to the update service", () => {
  it("cancels a request that is not answered in time, body included", async () => {
    installBridgeMock({ updateUrl: "http://127.0.0.1:9/" });
    const signals: AbortSignal[] = [];
    const silent = (_: unknown, init?: RequestInit) => {
      signals.push(init!.signal!);
      return new Promise<Response>(() => {});
    };
    await expect(askService(silent as typeof fetch, "/api/get-assets", 20)).rejects.toThrow(
      "http://127.0.0.1:9/api/get-assets: no answer within 0.02 s",
    );
    expect(signals[0].aborted).toBe(true);

    const endless = new ReadableStream({ start: (c) => c.enqueue(new TextEncoder().encode("{")) });
    const headersOnly = async () => new Response(endless, { status: 200 });
    await expect(askService(headersOnly, "/api/get-versions", 20)).rejects.toThrow("no answer within");
  });

  it("answers the body text, or none for an unsuccessful answer", async () => {
    installBridgeMock();
    expect(await askService(async () => new Response('{"a":1}'), "/x")).toEqual({ ok: true, status: 200, text: '{"a":1}' });
    expect(await askService(async () => new Response("no", { status: 503 }), "/x")).toEqual({ ok: false, status: 503, text: "" });
  });
});
