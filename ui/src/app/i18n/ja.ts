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
    not_built: "この画面はまだ実装されていません。",
    not_built_short: "未実装",
  },
};

export default ja;
