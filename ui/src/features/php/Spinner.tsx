// The turning icon a settings card shows while it loads.
import { Loader2 } from "lucide-react";

export function Spinner({ testId }: { testId?: string }) {
  return (
    <div className="flex justify-center p-8 text-indigo-500" data-testid={testId}>
      <Loader2 className="animate-spin" size={28} />
    </div>
  );
}
