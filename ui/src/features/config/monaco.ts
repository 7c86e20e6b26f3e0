// Monaco, bundled from npm: the editor core, its editing features, the ini
// language and the one worker it needs, served from the application itself.
// This module is only ever imported dynamically, so its code is fetched the
// first time an editor opens and never slows the start-up.
import * as monaco from "monaco-editor/editor/editor.api";
import "monaco-editor/features/register.all";
import "monaco-editor/languages/definitions/ini/register";
import EditorWorker from "monaco-editor/editor/editor.worker?worker";

self.MonacoEnvironment = {
  getWorker: () => new EditorWorker(),
};

export default monaco;
