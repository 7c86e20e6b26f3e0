import { useEffect, useState } from "react";
import { appVersion } from "./bridge";

export default function App() {
  const [version, setVersion] = useState("");
  useEffect(() => {
    appVersion().then(setVersion, () => setVersion(""));
  }, []);
  return (
    <div className="flex h-screen items-center justify-center bg-slate-900 text-slate-100">
      <h1 className="text-2xl font-semibold" data-testid="product">
        Varnoke {version && <span data-testid="version">v{version}</span>}
      </h1>
    </div>
  );
}
