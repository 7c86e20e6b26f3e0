// What the database dialogs share: a submit that runs once at a time and
// keeps its error, and the box that shows the error.
import { useState } from "react";
import { errorText } from "../../native/bridge";

export function ErrorBox({ text, testId }: { text: string; testId: string }) {
  if (!text) return null;
  return (
    <div className="whitespace-pre-wrap rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-800 dark:bg-red-900/30 dark:text-red-300" data-testid={testId}>
      {text}
    </div>
  );
}

/**
 * A dialog's submit: a refusal text stops it before any call; otherwise the
 * action runs once at a time and its error stays in the dialog.
 */
export function useSubmit() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const submit = async (refusal: string | null, action: () => Promise<void>) => {
    if (busy) return;
    if (refusal) return setError(refusal);
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, submit };
}
