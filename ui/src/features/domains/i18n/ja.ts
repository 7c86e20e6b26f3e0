import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the Domains screen; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  vhosts: {
    title: "ウェブサイト管理 (ドメイン)",
    description: "システムがVirtual Hostとhostsファイルを自動構成します (管理者権限が必要)",
    settings: "HTTPD 設定",
    add_website: "ウェブサイトを追加",
    empty_list: "まだウェブサイトが設定されていません。",
    empty_desc: "「ウェブサイトを追加」をクリックして始めましょう。",
    table_status: "状態",
    table_domain: "ドメイン",
    table_php_version: "PHPバージョン",
    table_path: "パス",
    table_actions: "操作",
    open_browser: "ブラウザで開く",
    default: "デフォルト",
    open_folder: "フォルダを開く",
    open_failed: "{{target}} を開けませんでした: {{error}}",
    open_terminal: "ターミナルで開く",
    edit: "編集",
    delete: "削除",
    modal_edit_title: "ウェブサイト設定の編集",
    modal_add_title: "新しいウェブサイトを追加",
    modal_domain: "ドメイン (ホスト名)",
    modal_php_version: "PHPバージョン (任意)",
    modal_php_default: "-- Apacheのデフォルトを使用する --",
    modal_path: "ソースコードのパス (Path)",
    select_folder_title: "ソースコードのフォルダを選択",
    btn_cancel: "キャンセル",
    btn_save: "設定を保存",
    btn_saving: "保存中...",
    btn_save_restart: "保存してApacheを再起動",
    alert_fill_all: "ホスト名とパスの両方を入力してください！",
    confirm_delete:
      "ウェブサイト '{{hostname}}' を削除してもよろしいですか？\n設定のみが削除され、ソースコードは削除されません。",
    confirm_delete_title: "削除の確認",
    restarting_apache: "新しい設定を適用するためにApacheを再起動しています...",
    restart_success: "✅ 設定を保存し、Apacheを再起動しました！",
    restart_error: "⚠️ 設定は保存されましたが、Apacheの再起動に失敗しました:",
    skipped_sites:
      "⚠️ 保存しましたが、以前に保存された次のサイトは名前が現在は無効なため除外されました: {{sites}}。一覧には残りますが、Apacheの設定とhostsファイルには書き込まれないため開けません。編集または削除してください。",
  },
};

export default ja;
