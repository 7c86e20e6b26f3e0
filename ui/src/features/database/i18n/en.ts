// English texts of the database screen: the default, and the fallback of the other languages.
const en = {
  mysql_migration: {
    success: "Migration successful!",
  },
};

type Texts = typeof en;
declare module "../../../i18n/table" {
  interface TextTable extends Texts {}
}

export default en;
