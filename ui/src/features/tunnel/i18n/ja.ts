import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the Tunnel screen; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  tunnel: {
    title: "トンネル",
    description:
      "NAT設定やルーター/モデムの操作なしで、接続ポート (Public URL) を開いてプロジェクトをすぐにインターネットで共有できます。",
    live: "Live",
    label_host: "ローカルホスト",
    label_port: "ポート",
    public_url: "あなたのパブリックURL",
    copy: "クリップボードにコピー",
    note: "注意: このURLはトンネルを再起動するたびに変わります。",
    alert_port: "ポートを入力してください (例: 80, 8080)",
    toast_ready: "トンネルの準備ができました！",
    toast_disconnected: "トンネルを切断しました",
    toast_copied: "リンクをコピーしました！ 🚀",
    error: "エラー: ",
    error_stop: "トンネル停止エラー: ",
  },
};

export default ja;
