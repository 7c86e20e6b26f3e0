// The shape of the text tables. English is the full table: each feature's
// `i18n/en.ts` adds its own groups to `TextTable` (a group belongs to one
// feature); its `vi.ts` and `ja.ts` are partial tables of the same groups.

export interface TextTable {}

/** A table of another language: any key may be missing and then shows its English text. */
export type PartialOf<T> = { [G in keyof T]?: { [K in keyof T[G]]?: string } };

/** Every text key, "group.key". */
export type TextKey = {
  [G in keyof TextTable]: `${G & string}.${keyof TextTable[G] & string}`;
}[keyof TextTable];

declare module "i18next" {
  interface CustomTypeOptions {
    resources: { translation: TextTable };
  }
}
