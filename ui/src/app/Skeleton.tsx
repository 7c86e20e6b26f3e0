export default function Skeleton() {
  return (
    <div className="flex h-screen bg-slate-100 dark:bg-slate-950" data-testid="skeleton">
      <div className="w-64 shrink-0 space-y-4 bg-slate-900 p-6">
        <div className="h-6 w-32 animate-pulse rounded bg-slate-700" />
        <div className="h-3 w-16 animate-pulse rounded bg-slate-800" />
        {Array.from({ length: 8 }, (_, i) => (
          <div key={i} className="h-8 animate-pulse rounded bg-slate-800" />
        ))}
      </div>
      <div className="flex-1">
        <div className="flex h-[72px] items-center border-b border-slate-200 px-8 dark:border-slate-800">
          <div className="h-6 w-48 animate-pulse rounded bg-slate-300 dark:bg-slate-700" />
        </div>
      </div>
    </div>
  );
}
