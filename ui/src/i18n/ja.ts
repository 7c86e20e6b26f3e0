const ja = {
  app: { name: "Varnoke" },
};
export default ja;
