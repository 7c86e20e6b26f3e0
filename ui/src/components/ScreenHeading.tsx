import type { ReactNode } from "react";

const LINE_CLASS = "mt-1 text-sm text-slate-500 dark:text-slate-400";

/** A screen's heading: its icon beside the title, and a line below. */
export function ScreenHeading({
  icon,
  title,
  children,
  className,
  lineTestId,
}: {
  icon: ReactNode;
  title: ReactNode;
  children: ReactNode;
  className?: string;
  lineTestId?: string;
}) {
  return (
    <div className={className}>
      <h2 className="flex items-center gap-2 text-xl font-bold">
        {icon}
        {title}
      </h2>
      <p className={LINE_CLASS} data-testid={lineTestId}>
        {children}
      </p>
    </div>
  );
}

/** A heading whose icon sits in a tinted box (`badgeClass`: its colours) left of the title and its line. */
export function BadgeHeading({
  icon,
  badgeClass,
  title,
  children,
}: {
  icon: ReactNode;
  badgeClass: string;
  title: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="flex items-start gap-3">
      <div className={`rounded-xl p-3 ${badgeClass}`}>{icon}</div>
      <div>
        <h2 className="text-xl font-bold">{title}</h2>
        <p className={LINE_CLASS}>{children}</p>
      </div>
    </div>
  );
}
