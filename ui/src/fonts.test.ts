/// <reference types="node" />
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

describe("the page's font stack", () => {
  it("names the Japanese and emoji fonts the packages install, emoji after the text fonts", () => {
    const css = readFileSync(`${process.cwd()}/src/index.css`, "utf8");
    const stack = /--font-sans:\s*([^;]+);/.exec(css)?.[1] ?? "";
    expect(stack).toContain('"Noto Sans CJK JP"');
    expect(stack).toContain('"Noto Color Emoji"');
    expect(stack.indexOf('"Noto Sans CJK JP"')).toBeLessThan(stack.indexOf('"Noto Color Emoji"'));
  });
});
