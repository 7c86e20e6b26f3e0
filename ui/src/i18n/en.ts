const en = {
  app: { name: "Varnoke" },
};
export default en;
