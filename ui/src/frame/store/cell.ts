// The state cell every slice of the frame store writes through: one state
// object, replaced on every change, and the listeners React subscribes.

export interface SliceContext<S> {
  get(): S;
  set(patch: Partial<S>): void;
  sleep(ms: number): Promise<void>;
}

/** The pause outside tests, where a test passes its own `sleep`. */
export const realSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export class StateCell<S> {
  private listeners = new Set<() => void>();

  constructor(
    private state: S,
    private readonly onPatch: (patch: Partial<S>) => void = () => {},
  ) {}

  getState = (): S => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  set = (patch: Partial<S>): void => {
    this.state = { ...this.state, ...patch };
    this.onPatch(patch);
    for (const fn of [...this.listeners]) fn();
  };
}

/** Values that are not a list of texts read as an empty list. */
export function asTextList(value: unknown): string[] {
  return Array.isArray(value) ? value.map((v) => String(v)) : [];
}
