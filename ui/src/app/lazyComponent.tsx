import { createElement, lazy, Suspense, type ComponentType } from "react";

export type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

export interface LazyComponent<P> {
  Component: ComponentType<P>;
  /** Starts loading; resolves when the component is there. */
  preload(): Promise<void>;
}

/**
 * A component whose code is fetched on first use. Once loaded it renders
 * directly (no fallback flash on later visits); before that it suspends
 * inside its own boundary with `fallback`.
 */
export function lazyComponent<P extends object>(load: Loader<P>, fallback: () => React.ReactNode = () => null): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then((m) => {
      loaded = m.default;
    }));
  const Lazy = lazy(() => preload().then(() => ({ default: loaded! })));
  function Component(props: P) {
    if (loaded) return createElement(loaded, props);
    return createElement(Suspense, { fallback: fallback() }, createElement(Lazy as ComponentType<P>, props));
  }
  return { Component, preload };
}
