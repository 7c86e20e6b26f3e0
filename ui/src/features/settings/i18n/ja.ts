import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the settings screen; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  settings: {
    title: "システム設定",
    tab_settings: "設定",
    tab_about: "概要",
    tab_release_notes: "更新履歴",
    lang_section: "インターフェース言語",
    lang_desc: "アプリケーションインターフェースの優先言語を選択してください。",
    release_notes_title: "バージョンリリースログ",
    loading_release_notes: "更新履歴を読み込み中...",
    no_release_notes: "このバージョンの更新情報はありません。",
  },
  about: {
    version: "バージョン {{version}}",
    intro_title: "アプリの紹介",
    intro_desc: "<0>Varnoke</0> は、開発者向けに設計されたポータブルで高性能なローカル Web サーバー ソリューションです。重いツールを使用する代わりに、Varnoke は最適化された体験を提供し、Apache、MySQL、PHP 環境を瞬時に構築できます。",
    features_title: "クイック使用ガイド",
    feat1_title: "1. サービス管理",
    feat1_desc1: "ワンクリックでApacheとMySQLのオン/オフを切り替えます。",
    feat1_desc2: "ステータスとポートを直接監視します。",
    feat2_title: "2. 柔軟なPHP切り替え",
    feat2_desc1: "プロジェクトに適したPHPバージョンを選択します。",
    feat2_desc2: "システムは自動的にモジュールを再構成します。",
    feat3_title: "3. 仮想ホスト",
    feat3_desc1: "仮想ドメインを追加します (例: <0>myproject.test</0>)。",
    feat3_desc2: "<0>hosts</0>ファイルを自動的に変更し、Apacheをリアルタイムで更新します。",
    feat5_title: "5. SSH・FTP マネージャー",
    feat5_desc1: "サーバー構成情報を安全に保存します。",
    feat5_desc2: "超高速 (遅延0ms) の内蔵SSHターミナルをご利用いただけます。",
    feat4_title: "4. パブリック共有 (トンネル)",
    feat4_desc1: "Cloudflareを使用して安全にローカルホストをインターネットに公開します。",
    feat4_desc2: "パートナーや顧客と共有するためのパブリックURLを提供します。",
    privacy_title: "セキュリティとプライバシー",
    privacy_badge1: "ローカル保存のみ",
    privacy_badge2: "認証情報を暗号化",
    privacy_badge3: "データ収集なし",
    privacy_desc1: "サーバーの認証情報（パスワード、SSHキー）はすべてお客様のデバイスにのみローカル保存されます。Varnokeは認証情報をリモートサーバーに送信、同期、ログ記録することは一切ありません。",
    privacy_desc2: "パスワードはローカルストレージに保存する前に暗号化されます。個人情報を収集、販売、または利用することは一切しないことをお約束します。",
  },
};

export default ja;
