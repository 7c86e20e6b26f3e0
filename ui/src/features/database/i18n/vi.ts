import type { PartialOf } from "../../../i18n/table";
import type en from "./en";

// Vietnamese texts of the database screen; a key missing here shows its English text.
const vi: PartialOf<typeof en> = {
  mysql_migration: {
    success: "Đã chuyển đổi thành công!",
  },
};

export default vi;
