import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the configuration editor; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  config: {
    open_httpd: "httpd.conf",
    httpd_title: "Apache 設定 (httpd.conf)",
    httpd_note: "Varnoke は Apache 起動のたびにポート、サーバールート、ドキュメントルート、PHP の行を書き換えます。その他の行はそのまま残ります。",
    close: "閉じる",
    saving: "保存中...",
    save_changes: "変更を保存",
    save_success: "✅ 保存しました！適用するにはApacheを再起動してください。",
    error_save: "❌ エラー:",
    error_read_file: "// ファイルの読み込みエラー:",
    read_only: "ファイルを読み込めなかったため、ここから保存できません。",
    loading_editor: "エディターを読み込み中...",
  },
};

export default ja;
