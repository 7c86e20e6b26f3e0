/// <reference types="node" />
// The page's layers: `native/` and `i18n/` at the bottom, `frame/` (shared
// state) and `components/` above them, `features/` above those and `app/`
// (the composition root) on top. A file imports only from its own layer or
// below, a feature imports another feature only when that one is shared (the
// allow-list below), and no files import each other in a circle. (The text
// tables reach the features' `i18n/` folders through a glob, not an import.)
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = resolve(process.cwd(), "src");

/** The folders a file in each checked layer must not import from. */
const FORBIDDEN: Record<string, string[]> = {
  native: ["app", "features", "frame", "components"],
  i18n: ["app", "features", "frame", "components"],
  components: ["app", "features", "frame"],
  frame: ["app", "features"],
  features: ["app"],
};

/** The features other features may import: the configuration editor. */
const SHARED_FEATURES = ["config"];

const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["']([^"']+)["']/g;

/** Every `import … from`, `export … from`, `import "…"` and `import("…")` of a source text. */
function specifiers(text: string): string[] {
  return [...text.matchAll(SPECIFIER)].map((m) => m[1]);
}

/** A feature's import of another feature that is not a shared one. */
function sidewaysFeature(file: string, target: string): boolean {
  const [layer, own] = file.split("/");
  const [top, other] = target.split("/");
  return layer === "features" && top === "features" && other !== undefined && other !== own && !SHARED_FEATURES.includes(other);
}

/** The imports of `file` that break the layers; `file` and the results are paths relative to `src/`. */
function upwardImports(file: string, text: string): string[] {
  const layer = file.split("/")[0];
  const banned = FORBIDDEN[layer] ?? [];
  return specifiers(text).filter((spec) => {
    if (!spec.startsWith(".")) return false;
    const target = relative(SRC, resolve(SRC, dirname(file), spec)).split("\\").join("/");
    return banned.some((top) => target === top || target.startsWith(`${top}/`)) || sidewaysFeature(file, target);
  });
}

function sources(dir: string): string[] {
  return readdirSync(join(SRC, dir), { withFileTypes: true }).flatMap((e) => {
    const path = `${dir}/${e.name}`;
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) ? [path] : [];
  });
}

/** The source file a relative specifier of `file` names, relative to `src/`; null for a package. */
function importedFile(file: string, spec: string): string | null {
  if (!spec.startsWith(".")) return null;
  const base = resolve(SRC, dirname(file), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return relative(SRC, candidate).split("\\").join("/");
  }
  return null;
}

/** One import circle among `graph`'s files (each file to the files it imports), or []. */
function findCircle(graph: Map<string, string[]>): string[] {
  const done = new Set<string>();
  const path: string[] = [];
  const onPath = new Set<string>();
  const visit = (file: string): string[] => {
    if (onPath.has(file)) return [...path.slice(path.indexOf(file)), file];
    if (done.has(file)) return [];
    path.push(file);
    onPath.add(file);
    for (const next of graph.get(file) ?? []) {
      const circle = visit(next);
      if (circle.length) return circle;
    }
    path.pop();
    onPath.delete(file);
    done.add(file);
    return [];
  };
  for (const file of graph.keys()) {
    const circle = visit(file);
    if (circle.length) return circle;
  }
  return [];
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
    ["features/domains/DomainsPage.tsx", 'import { x } from "../php/usePhpVersions";\nimport { y } from "../domains/useDomains";', ["../php/usePhpVersions"]],
    ["features/domains/x/Deep.tsx", 'import { e } from "../../config/CodeEditor";\nimport { l } from "../../logs/logLines";', ["../../logs/logLines"]],
    ["native/bridge.ts", 'import { reportError } from "../frame/reportError";\nimport type { X } from "./types";', ["../frame/reportError"]],
    ["i18n/index.ts", 'import { Button } from "../components/Button";\nimport "./table";', ["../components/Button"]],
    ["components/Switch.tsx", 'import { useFrame } from "../frame/context";\nimport { FIXED } from "../i18n/fixed";\nimport { on } from "../native/events";', ["../frame/context"]],
  ])("%s: %j is flagged as %j", (file, text, flagged) => {
    expect(upwardImports(file, text)).toEqual(flagged);
  });

  it("no file imports from above its layer, and features import only the shared features", () => {
    const found = Object.keys(FORBIDDEN).flatMap(sources).flatMap((file) =>
      upwardImports(file, readFileSync(join(SRC, file), "utf8")).map((spec) => `${file}: ${spec}`),
    );
    expect(found).toEqual([]);
  });

  it.each([
    ["a chain", [["a", ["b"]], ["b", ["c"]], ["c", []]], []],
    ["a file importing itself", [["a", ["a"]]], ["a", "a"]],
    ["a circle of three behind a lead-in", [["x", ["a"]], ["a", ["b"]], ["b", ["c"]], ["c", ["a"]]], ["a", "b", "c", "a"]],
  ] as [string, [string, string[]][], string[]][])("findCircle: %s", (_name, edges, circle) => {
    expect(findCircle(new Map(edges))).toEqual(circle);
  });

  it("no import circle among the source files", () => {
    const files = ["app", "frame", "features", "native", "components", "i18n"]
      .filter((dir) => existsSync(join(SRC, dir)))
      .flatMap(sources)
      .filter((file) => !/\.test\.tsx?$/.test(file));
    const graph = new Map(
      files.map((file) => [
        file,
        specifiers(readFileSync(join(SRC, file), "utf8"))
          .map((spec) => importedFile(file, spec))
          .filter((target): target is string => target !== null),
      ]),
    );
    expect(findCircle(graph)).toEqual([]);
  });
});
