import type { PartialOf } from "../../i18n/table";
import type en from "./en";

// Japanese texts of the frame; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  sidebar: {
    dashboard: "ダッシュボード",
    php: "PHP管理",
    vhosts: "ドメイン",
    database: "データベース",
    servers: "SSH / FTP",
    logs: "システムログ",
    tunnel: "トンネル",
    about: "設定",
    exit: "アプリを終了",
  },
  app: {
    starting_service: "{{name}} を開始しています...",
    stopping_service: "{{name}} を停止しています...",
    please_wait_process: "この処理には数秒かかる場合があります。お待ちください...",
    update_downloading: "アップデートをダウンロードしています...",
    update_available_title: "システムアップデート",
    update_available_body: "🚀 新しいバージョンのVarnokeが利用可能です: v{{version}}\n\nリリースノート:\n{{body}}\n\n今すぐアップデートして再起動しますか？",
    update_stopping_services: "ファイルを解放するためにApacheとMySQLを停止しています...",
    update_connecting: "サーバーに接続しています...",
    update_downloading_percent: "ダウンロード中: {{percent}}%",
    update_installing: "ダウンロード完了！インストール中（お待ちください）...",
    update_warning: "このプロセス中は絶対にアプリケーションを閉じないでください。",
    update_error_title: "アップデートエラー",
    update_error_body: "アップデートプロセスに失敗しました。コンソールログを確認してください。\nエラーの詳細: {{error}}",
  },
};

export default ja;
