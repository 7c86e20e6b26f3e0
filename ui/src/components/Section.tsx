import type { ReactNode } from "react";
import { CARD_CLASS } from "./Card";

/** A card with an icon, a title and a one-line description above its content. */
export default function Section({
  icon,
  title,
  desc,
  children,
}: {
  icon: ReactNode;
  title: ReactNode;
  desc?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className={CARD_CLASS}>
      <div className="mb-4 flex items-start gap-3">
        <div className="rounded-lg bg-indigo-50 p-2 text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300">{icon}</div>
        <div>
          <h3 className="font-semibold">{title}</h3>
          {desc && <p className="text-sm text-slate-500 dark:text-slate-400">{desc}</p>}
        </div>
      </div>
      {children}
    </section>
  );
}
