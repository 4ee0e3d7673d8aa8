import { describe, expect, it } from "vitest";
import { cpHead, cpLength, firstDifference, isNonBlank, textOf } from "./text";

describe("code point counting", () => {
  it.each([
    ["", 0],
    ["abc", 3],
    ["a😀b", 3],
    ["e\u0301", 2], // a combining mark is a code point of its own
    ["👩‍💻", 3], // ZWJ sequence: woman, joiner, computer
    ["\ud800x", 2], // a lone surrogate counts once
  ])("%j has %i code points", (text, n) => {
    expect(cpLength(text)).toBe(n);
    expect(cpLength(text)).toBe(Array.from(text).length);
  });

  it("takes a head without splitting a surrogate pair", () => {
    expect(cpHead("😀😀😀", 2)).toBe("😀😀");
    expect(cpHead("ab", 5)).toBe("ab");
  });
});

describe("isNonBlank", () => {
  it.each([
    ["", false],
    [" \t\n\r\u000b\u000c", false],
    ["\u001c\u001f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", false],
    ["\u200b", true], // zero-width space is not in the blank set
    ["\ufeff", true],
    ["  问 ", true],
    ["\u0301", true],
  ])("%j → %s", (text, expected) => {
    expect(isNonBlank(text)).toBe(expected);
  });
});

describe("firstDifference", () => {
  it.each([
    ["abc", "abc", -1],
    ["", "", -1],
    ["abc", "abd", 2],
    ["abc", "abcd", 3],
    ["abcd", "abc", 3],
    ["😀a", "😀b", 1], // counted in code points, not UTF-16 units
    ["é", "e\u0301", 0],
  ])("%j vs %j → %i", (a, b, d) => {
    expect(firstDifference(a, b)).toBe(d);
  });
});

describe("textOf", () => {
  it.each([
    ["x", "x"],
    [7, "7"],
    [1.5, "1.5"],
    [null, ""],
    [undefined, ""],
  ])("%j → %j", (v, t) => {
    expect(textOf(v)).toBe(t);
  });
});
