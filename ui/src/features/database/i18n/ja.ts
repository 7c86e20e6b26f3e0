import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Japanese texts of the database screen; a key missing here shows its English text.
const ja: PartialOf<typeof en> = {
  mysql_migration: {
    success: "マイグレーションが成功しました！",
  },
};

export default ja;
