// One step per name, in turn, for the progress card of a batch.
import { reportError } from "../../frame/reportError";

/** Where a batch shown in a progress card stands: the index and the name in hand. */
export interface BatchStep {
  current: number;
  activeDb: string;
}

/**
 * Runs `step` for each name in turn and tells `show` which one is in hand; a
 * failed step is logged, handed to `failed` and the batch goes on. At the end
 * every name counts as done and `doneText` is the active item. Answers how
 * many steps succeeded.
 */
export async function runBatch(
  names: readonly string[],
  step: (name: string) => Promise<unknown>,
  show: (at: BatchStep) => void,
  doneText: string,
  failed?: (name: string, err: unknown) => void,
): Promise<number> {
  let done = 0;
  for (const [i, name] of names.entries()) {
    show({ current: i, activeDb: name });
    try {
      await step(name);
      done++;
    } catch (err) {
      reportError(err);
      failed?.(name, err);
    }
  }
  show({ current: names.length, activeDb: doneText });
  return done;
}
