// English texts of the settings screen: the default, and the fallback of the other languages.
const en = {
  settings: {
    title: "Settings",
    tab_settings: "Settings",
    tab_about: "About",
    tab_release_notes: "Update History",
    mysql_section: "MySQL Configuration (my.conf)",
    mysql_desc: "Edit the MySQL configuration file directly. Note: MySQL restart is required to apply changes.",
    mysql_version_label: "Select version to configure:",
    btn_save_restart: "Save & Restart MySQL",
    mysql_save_success: "✅ Configuration saved and MySQL restarted successfully!",
    lang_section: "App Interface Language",
    lang_desc: "Choose your preferred language for the application interface.",
    show_system_logs: "Show System Log bar",
    show_system_logs_desc: "Enable or disable the system log bar at the bottom of the screen.",
    release_notes_title: "Version Release Logs",
    loading_release_notes: "Loading update history...",
    no_release_notes: "No update information available for this version.",
  },
  about: {
    version: "Version {{version}}",
    intro_title: "Application Introduction",
    intro_desc: "<0>Varnoke</0> is a portable, high-performance Local Web Server solution designed specifically for developers. Instead of using heavy tools, Varnoke offers a streamlined experience, helping you initialize Apache, MySQL, and PHP environments in the blink of an eye.",
    features_title: "Quick Usage Guide",
    feat1_title: "1. Services Management",
    feat1_desc1: "Toggle Apache and MySQL with 1 click.",
    feat1_desc2: "Monitor status and ports directly.",
    feat2_title: "2. Flexible PHP Switching",
    feat2_desc1: "Choose the PHP version suitable for your project.",
    feat2_desc2: "The system automatically reconfigures Modules.",
    feat3_title: "3. Virtual Hosts",
    feat3_desc1: "Add virtual domains (e.g. <0>myproject.test</0>).",
    feat3_desc2: "Automatically modifies <0>hosts</0> file and updates Apache realtime.",
    feat5_title: "5. SSH & FTP Manager",
    feat5_desc1: "Store server configurations safely and securely.",
    feat5_desc2: "Built-in ultra-fast SSH Terminal with 0ms latency.",
    feat4_title: "4. Public Sharing (Tunnel)",
    feat4_desc1: "Securely broadcast Localhost to the Internet via Cloudflare.",
    feat4_desc2: "Provide a Public URL to share with partners/clients.",
    privacy_title: "Security & Privacy",
    privacy_badge1: "Local Storage Only",
    privacy_badge2: "Encrypted Credentials",
    privacy_badge3: "No Data Collection",
    privacy_desc1: "All your server credentials (passwords, SSH keys) are stored locally on your device only. Varnoke never transmits, syncs, or logs credential data to any remote server.",
    privacy_desc2: "Passwords are encrypted before being saved to local storage. We are committed to never collecting, selling, or exploiting your personal information in any form.",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
