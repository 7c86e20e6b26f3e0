// The About tab: what the application does and what it keeps private.
import { Globe, Info } from "lucide-react";
import { Trans, useTranslation } from "react-i18next";
import { CARD_CLASS } from "../../components/Card";

const bold = <strong className="font-semibold text-slate-900 dark:text-white" />;
const code = <code className="rounded bg-slate-100 px-1 font-mono text-xs text-pink-600 dark:bg-slate-900 dark:text-pink-400" />;

function FeatureBlock({ n, highlight = false }: { n: 1 | 2 | 3 | 4 | 5; highlight?: boolean }) {
  const { t } = useTranslation();
  const line = (which: 1 | 2) =>
    n === 3 ? <Trans i18nKey={`about.feat3_desc${which}`} components={[code]} /> : t(`about.feat${n}_desc${which}`);
  return (
    <div
      className={`rounded-xl border p-4 ${
        highlight
          ? "border-indigo-300 bg-indigo-50 dark:border-indigo-700 dark:bg-indigo-900/30"
          : "border-slate-200 dark:border-slate-700"
      }`}
    >
      <h4 className="mb-2 font-semibold">{t(`about.feat${n}_title`)}</h4>
      <ul className="list-disc space-y-1 pl-5 text-sm text-slate-600 dark:text-slate-300">
        <li>{line(1)}</li>
        <li>{line(2)}</li>
      </ul>
    </div>
  );
}

export default function AboutTab() {
  const { t } = useTranslation();
  return (
    <div className={`space-y-6 ${CARD_CLASS}`}>
      <section>
        <h3 className="mb-2 flex items-center gap-2 text-lg font-semibold">
          <Info size={18} />
          {t("about.intro_title")}
        </h3>
        <p className="text-sm leading-relaxed text-slate-600 dark:text-slate-300">
          <Trans i18nKey="about.intro_desc" components={[bold]} />
        </p>
      </section>
      <section>
        <h3 className="mb-3 flex items-center gap-2 text-lg font-semibold">
          <Globe size={18} />
          {t("about.features_title")}
        </h3>
        <div className="grid grid-cols-2 gap-4">
          <FeatureBlock n={1} />
          <FeatureBlock n={2} />
          <FeatureBlock n={3} />
          <FeatureBlock n={5} />
          <div className="col-span-2">
            <FeatureBlock n={4} highlight />
          </div>
        </div>
      </section>
      <section>
        <h3 className="mb-3 text-lg font-semibold">{t("about.privacy_title")}</h3>
        <div className="mb-3 flex flex-wrap gap-2">
          {(["privacy_badge1", "privacy_badge2", "privacy_badge3"] as const).map((k) => (
            <span
              key={k}
              className="rounded-full bg-green-100 px-3 py-1 text-xs font-medium text-green-700 dark:bg-green-900/40 dark:text-green-300"
            >
              {"✓ " + t(`about.${k}`)}
            </span>
          ))}
        </div>
        <p className="mb-2 text-sm text-slate-600 dark:text-slate-300">{t("about.privacy_desc1")}</p>
        <p className="text-sm text-slate-600 dark:text-slate-300">{t("about.privacy_desc2")}</p>
      </section>
    </div>
  );
}
