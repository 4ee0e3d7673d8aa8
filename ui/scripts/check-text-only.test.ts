import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain script without type declarations
import { findViolations } from "./check-text-only.mjs";

// The forbidden names are assembled here so that this file does not trip the check itself.
const word = (...parts: string[]) => parts.join("");

describe("check-text-only", () => {
  it.each([
    [`el.${word("inner", "HTML")} = reply.reason;`, word("inner", "HTML")],
    [`<div ${word("dangerously", "SetInnerHTML")}={{ __html: x }} />`, word("dangerously", "SetInnerHTML")],
    [`node.${word("insertAdjacent", "HTML")}("beforeend", s)`, word("insertAdjacent", "HTML")],
    [`document . ${word("wri", "te")}(s)`, "document.write"],
    [`range.${word("createContextual", "Fragment")}(s)`, word("createContextual", "Fragment")],
    [`new DOMParser().${word("parseFrom", "String")}(s, "text/html")`, word("parseFrom", "String")],
  ])("flags %s", (line, name) => {
    expect(findViolations(`const a = 1;\n${line}\n`)).toEqual([{ line: 2, name }]);
  });

  it("lets text rendering through", () => {
    expect(findViolations("<p class=\"gate-error\">{view.reason}</p>\nel.textContent = reason;\nconst innerHtmlish = 1;")).toEqual([]);
  });
});
