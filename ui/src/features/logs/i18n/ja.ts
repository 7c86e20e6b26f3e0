import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the System logs screen; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  logs: {
    source_apache_access: "Apache アクセス",
    source_apache_error: "Apache エラー",
    source_apache_startup: "Apache 起動",
    source_mysql_error: "MySQL エラー",
    source_php_errors: "PHP エラー",
    sys_error_read: "[システムエラー] ログを読み込めません: ",
    title: "リアルタイムログ",
    live_stream: "ライブストリーム",
    search_placeholder: "ログのコンテンツをフィルタリング...",
    btn_refresh: "更新",
    log_sources: "ログソース",
    total: "合計:",
    waiting: "ログの受信を待機中...",
    auto_scroll: "自動スクロール",
    wrap_text: "テキストを折り返す",
    status_running: "ステータス: 実行中",
  },
};

export default ja;
