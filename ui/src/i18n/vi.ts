const vi = {
  app: { name: "Varnoke" },
};
export default vi;
