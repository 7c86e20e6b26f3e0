// English texts of the Tunnel screen: the default, and the fallback of the other languages.
const en = {
  tunnel: {
    title: "Tunnel",
    description:
      "Open a connection port (Public URL) to share your project on the internet instantly without NAT configuration or router/modem intervention.",
    live: "Live",
    label_host: "Local Host",
    label_port: "Port",
    public_url: "Your Public URL",
    copy: "Copy to Clipboard",
    note: "Note: This URL will change every time you restart the Tunnel.",
    alert_port: "Please enter a Port (e.g., 80, 8080)",
    toast_ready: "Tunnel is ready!",
    toast_disconnected: "Tunnel disconnected",
    toast_copied: "Link copied successfully! 🚀",
    error: "Error: ",
    error_stop: "Error stopping Tunnel: ",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
