import { Loader2 } from "lucide-react";

/** Shown while a screen's code is being fetched. */
export default function Spinner() {
  return (
    <div className="flex h-full min-h-64 items-center justify-center text-indigo-500" data-testid="screen-loading">
      <Loader2 size={32} className="animate-spin" />
    </div>
  );
}
