import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the SSH terminal window; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  ssh: {
    title_terminal: "Varnoke SSH ターミナル",
    connecting_to: "{{serverName}} に接続しています...",
    error_connect: "✗ 接続エラー: ",
    connection_closed: "[接続が閉じられました]",
    status_connecting: "接続中...",
    status_connected: "接続済み",
    status_error: "接続エラー",
    status_disconnected: "切断されました",
    btn_close: "閉じる",
  },
};

export default ja;
