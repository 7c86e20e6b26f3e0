/// <reference types="node" />
// A native command's name is written only in `native/`: its row in the
// feature's table (native/commands/) and its typed wrapper. Everything else
// reaches a command through the wrapper, so a renamed command is renamed in
// one place. Tests and their helpers (test/) stand in for the native side and
// may name commands.
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const SRC = resolve(process.cwd(), "src");

function parse(file: string, text: string): ts.SourceFile {
  const kind = file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  return ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
}

function walk(node: ts.Node, visit: (n: ts.Node) => void): void {
  visit(node);
  ts.forEachChild(node, (child) => walk(child, visit));
}

/** The quoted texts of a source, with their lines: strings, templates and their literal parts. */
function quotedTexts(file: string, text: string): { text: string; line: number }[] {
  const source = parse(file, text);
  const found: { text: string; line: number }[] = [];
  walk(source, (n) => {
    if (ts.isStringLiteralLike(n) || ts.isTemplateLiteralToken(n)) {
      found.push({ text: n.text, line: source.getLineAndCharacterOfPosition(n.getStart()).line + 1 });
    }
  });
  return found;
}

/** `file:line: name` for each quoted text of a source that is exactly a command name. */
function quotedCommandNames(file: string, text: string, names: Set<string>): string[] {
  return quotedTexts(file, text)
    .filter((q) => names.has(q.text))
    .map((q) => `${file}:${q.line}: ${q.text}`);
}

/** The rows of the command tables in native/commands/: every command name. */
function commandNames(): Set<string> {
  const names = new Set<string>();
  for (const file of sources("native/commands")) {
    walk(parse(file, readFileSync(join(SRC, file), "utf8")), (n) => {
      if (!ts.isInterfaceDeclaration(n)) return;
      for (const member of n.members) {
        if (member.name && (ts.isIdentifier(member.name) || ts.isStringLiteral(member.name))) {
          names.add(member.name.text);
        }
      }
    });
  }
  return names;
}

function sources(dir: string): string[] {
  return readdirSync(join(SRC, dir), { withFileTypes: true }).flatMap((e) => {
    const path = dir ? `${dir}/${e.name}` : e.name;
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) ? [path] : [];
  });
}

/** Files outside native/ that are the product's own, not tests or their helpers. */
function checkedSources(): string[] {
  return sources("").filter((f) => !f.startsWith("native/") && !f.startsWith("test/") && !/\.test\.tsx?$/.test(f));
}

describe("command names outside native/", () => {
  const names = new Set(["start_apache", "get_vhosts"]);
  it.each([
    ['call("start_apache");', ["x.tsx:1: start_apache"]],
    ["const a = 'get_vhosts';", ["x.tsx:1: get_vhosts"]],
    ["const a = `start_apache`;", ["x.tsx:1: start_apache"]],
    ['const m = { "get_vhosts": 1 };', ["x.tsx:1: get_vhosts"]],
    ['const e = <div data-cmd="start_apache" />;', ["x.tsx:1: start_apache"]],
    ["const a = `x${y}start_apache`;", ["x.tsx:1: start_apache"]],
    ['// calls `start_apache`, then "get_vhosts"\n/* start_apache */ const a = 1;', []],
    ["const m = { start_apache: 1 }; const k = m.start_apache;", []],
    ['const a = "start_apache_now"; const b = "start_"; const c = `start_${id}`;', []],
    ['const t = "servers.get_vhosts";', []],
  ])("%s is flagged as %j", (text, flagged) => {
    expect(quotedCommandNames("x.tsx", text, names)).toEqual(flagged);
  });

  it("are found in the native tables", () => {
    const all = commandNames();
    expect(all.has("start_apache") && all.has("local_terminal_disconnect")).toBe(true);
  });

  it("are quoted nowhere in the page's own sources", () => {
    const all = commandNames();
    const found = checkedSources().flatMap((file) =>
      quotedCommandNames(file, readFileSync(join(SRC, file), "utf8"), all),
    );
    expect(found).toEqual([]);
  });
});
