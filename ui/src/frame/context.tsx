import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { FrameState, FrameStore } from "./store";

const FrameContext = createContext<FrameStore | null>(null);

export function FrameProvider({ store, children }: { store: FrameStore; children: ReactNode }) {
  return <FrameContext.Provider value={store}>{children}</FrameContext.Provider>;
}

export function useFrameStore(): FrameStore {
  const store = useContext(FrameContext);
  if (!store) throw new Error("useFrameStore outside FrameProvider");
  return store;
}

/** The frame's current state; re-renders on every change. */
export function useFrame(): [FrameState, FrameStore] {
  const store = useFrameStore();
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return [state, store];
}
