// Failures the page only logs: nothing on screen waits for them, and the
// developer console is where they show. One home, so that a change to where
// they go is one edit.

/** Writes a failure (with any words or values that say what failed) to the developer console. */
export function reportError(...what: unknown[]): void {
  console.error(...what);
}
