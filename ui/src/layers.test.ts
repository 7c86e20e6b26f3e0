/// <reference types="node" />
// The page's layers: `frame/` (shared state) below `features/` below `app/`
// (the composition root). A file imports only from its own layer or below.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = resolve(process.cwd(), "src");

/** The folders a file in each checked layer must not import from. */
const FORBIDDEN: Record<string, string[]> = {
  frame: ["app", "features"],
  features: ["app"],
};

const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["']([^"']+)["']/g;

/** Every `import … from`, `export … from`, `import "…"` and `import("…")` of a source text. */
function specifiers(text: string): string[] {
  return [...text.matchAll(SPECIFIER)].map((m) => m[1]);
}

/** `file` and the results are paths relative to `src/`. */
function upwardImports(file: string, text: string): string[] {
  const layer = file.split("/")[0];
  const banned = FORBIDDEN[layer] ?? [];
  return specifiers(text).filter((spec) => {
    if (!spec.startsWith(".")) return false;
    const target = relative(SRC, resolve(SRC, dirname(file), spec)).split("\\").join("/");
    return banned.some((top) => target === top || target.startsWith(`${top}/`));
  });
}

function sources(dir: string): string[] {
  return readdirSync(join(SRC, dir), { withFileTypes: true }).flatMap((e) => {
    const path = `${dir}/${e.name}`;
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe("import layers", () => {
  it.each([
    ["frame/store/index.ts", 'import type { ScreenId } from "../../app/screens";', ["../../app/screens"]],
    ["frame/context.tsx", 'const m = await import("../features/relay/relayClient");', ["../features/relay/relayClient"]],
    ["frame/windows.ts", 'export { x } from "../features/x";\nimport "../app/side";', ["../features/x", "../app/side"]],
    ["features/php/PhpManager.tsx", 'import {\n  useFrame,\n} from "../../app/context";', ["../../app/context"]],
    ["features/php/PhpManager.tsx", 'import { useConfigFile } from "../config/useConfigFile";\nimport { useFrame } from "../../frame/context";', []],
    ["features/php/PhpManager.tsx", 'import { x } from "./app/local";\nimport { Code } from "lucide-react";', []],
    ["app/screens.tsx", 'load: () => import("../features/php/PhpManager")', []],
  ])("%s: %j is flagged as %j", (file, text, flagged) => {
    expect(upwardImports(file, text)).toEqual(flagged);
  });

  it("no file of frame/ or features/ imports from above its layer", () => {
    const found = [...sources("frame"), ...sources("features")].flatMap((file) =>
      upwardImports(file, readFileSync(join(SRC, file), "utf8")).map((spec) => `${file}: ${spec}`),
    );
    expect(found).toEqual([]);
  });
});
