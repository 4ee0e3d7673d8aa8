import { describe, expect, it } from "vitest";
import { pressStartsDrag, type DragNode } from "./dragRegion";

function node(tagName: string, attrs: Record<string, string>, parent: DragNode | null): DragNode {
  return {
    tagName,
    parentElement: parent,
    hasAttribute: (n) => n in attrs,
    getAttribute: (n) => attrs[n] ?? null,
  };
}

describe("pressStartsDrag", () => {
  const bar = node("HEADER", { "data-drag-region": "" }, node("DIV", {}, null));
  const title = node("SPAN", {}, bar);
  const group = node("DIV", { "data-no-drag": "" }, bar);
  const winButton = node("BUTTON", {}, group);
  const icon = node("svg", {}, winButton);
  const plainButton = node("BUTTON", {}, bar);
  const markedButton = node("BUTTON", { "data-drag-region": "" }, bar);
  const focusable = node("DIV", { tabindex: "0" }, bar);
  const roleLink = node("SPAN", { role: "link" }, bar);
  const outside = node("DIV", {}, null);

  it.each([
    ["the bar itself", bar, true],
    ["text inside the bar", title, true],
    ["a window button", winButton, false],
    ["the icon inside a window button", icon, false],
    ["an unmarked button in the bar", plainButton, false],
    ["a button marked as drag region", markedButton, true],
    ["an element with a tab stop", focusable, false],
    ["an element with an interactive role", roleLink, false],
    ["anything outside the bar", outside, false],
    ["no target", null, false],
  ])("%s", (_label, target, expected) => {
    expect(pressStartsDrag(target)).toBe(expected);
  });
});
