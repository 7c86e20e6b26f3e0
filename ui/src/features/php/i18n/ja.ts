import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the PHP manager; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  php: {
    title: "PHP環境設定",
    status: "ステータス:",
    running: "実行中",
    stopped: "停止中",
    tab_version: "バージョン",
    tab_config: "php.ini",
    tab_settings: "設定",
    scanning_cloud: "クラウドをスキャン中...",
    select_desc: "以下のPHPバージョンを選択してシステム全体に適用します。",
    installed: "インストール済み",
    ready_to_download: "ダウンロード可能",
    download: "ダウンロード",
    wait: "待機中...",
    saving: "保存中...",
    save_changes: "変更を保存",
    error_read_file: "// ファイルの読み込みエラー、またはバージョンがダウンロードされていません:",
    save_success: "✅ 保存しました！適用するにはApacheを再起動してください。",
    error_save: "❌ エラー:",
    downloading: "PHP {{version}} をダウンロードしています... 閉じないでください。",
    error_download: "❌ ダウンロードエラー:",
    delete: "削除",
    confirm_delete: "PHP {{version}} を削除してもよろしいですか？この操作により、PHPコアディレクトリ全体と関連する設定が削除されます。",
    error_delete: "❌ 削除エラー:",
    settings_general: "基本設定",
    settings_extensions: "PHP拡張機能",
    settings_display_errors: "エラーを表示 (display_errors)",
    settings_error_reporting: "エラー報告レベル (error_reporting)",
    settings_memory_limit: "メモリ制限 (memory_limit)",
    settings_post_max_size: "最大POSTサイズ (post_max_size)",
    settings_upload_max_filesize: "最大アップロードサイズ (upload_max_filesize)",
    settings_max_execution_time: "最大実行時間 (max_execution_time)",
    settings_timezone: "タイムゾーン (date.timezone)",
    ext_search_placeholder: "拡張機能を検索...",
    ext_enable: "有効",
    ext_disable: "無効",
  },
};

export default ja;
