import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installBridgeMock } from "../test/bridgeMock";
import { secondaryView } from "./screens";

describe("secondary windows from their address", () => {
  it("a MySQL tables window without a version works on 5.7", async () => {
    const m = installBridgeMock();
    m.on("get_tables", []);
    render(<>{secondaryView("?view=tables&db=shop")}</>);
    await waitFor(() => expect(m.callsOf("get_tables")).toEqual([{ version: "5.7", dbName: "shop" }]));
  });

  it("an unknown or missing view asks for the frame", () => {
    expect(secondaryView("")).toBeNull();
    expect(secondaryView("?view=toString")).toBeNull();
  });
});
