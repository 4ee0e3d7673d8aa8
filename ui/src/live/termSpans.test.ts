import { describe, expect, it } from "vitest";
import { compareSpans, countNonBmp, readRenderedSpans, splitTermSpans, type RawSpan, type RenderedNode } from "./termSpans";

const joined = (text: string, spans: RawSpan[]) =>
  splitTermSpans(text, spans)
    .pieces.map((p) => p.text)
    .join("");

describe("splitTermSpans", () => {
  it("cuts by code points around a character outside the BMP", () => {
    const text = "ab😀cd";
    const s = splitTermSpans(text, [{ term: "😀", start: 2, end: 3 }]);
    expect(s.pieces).toEqual([
      { text: "ab", term: null, spanIdx: null },
      { text: "😀", term: "😀", spanIdx: 0 },
      { text: "cd", term: null, spanIdx: null },
    ]);
    expect(s.anomalies).toEqual([]);
    expect(s.skipped).toBe(0);
  });

  it("keeps combining marks inside the span they belong to", () => {
    // "e" + U+0301 is two code points; the span covers both.
    const text = "Cafe\u0301 API";
    const s = splitTermSpans(text, [
      { term: "Cafe\u0301", start: 0, end: 5 },
      { term: "API", start: 6, end: 9 },
    ]);
    expect(s.pieces.map((p) => [p.text, p.spanIdx])).toEqual([
      ["Cafe\u0301", 0],
      [" ", null],
      ["API", 1],
    ]);
  });

  it.each<[string, RawSpan[], string[]]>([
    ["ab😀cd", [{ term: "😀", start: 2, end: 6 }], ["#0 越界 [2,6) > 正文 5 cp"]],
    [
      "abcd",
      [
        { term: "ab", start: 0, end: 2 },
        { term: "bc", start: 1, end: 3 },
      ],
      ["#1 与前一条重叠或未按 start 升序（前一条结束于 2）"],
    ],
    ["abcd", [{ term: "ab", start: -1, end: 2 }], ["#0 与前一条重叠或未按 start 升序（前一条结束于 0）"]],
    ["Redis", [{ term: "redis", start: 0, end: 5 }], ['#0 文字对不上坐标：期望 "redis"，正文[0,5) 是 "Redis"']],
    ['a"b', [{ term: "x", start: 0, end: 3 }], ['#0 文字对不上坐标：期望 "x"，正文[0,3) 是 "a\\"b"']],
    ["abc", [{ term: "a", start: 1, end: 1 }], ["#0 空或非整数区间 [1,1)"]],
    ["abc", [{ term: "a", start: 2, end: 1 }], ["#0 空或非整数区间 [2,1)"]],
    ["abc", [{ term: "a", start: 0.5, end: 1 }], ["#0 空或非整数区间 [0.5,1)"]],
    ["abc", [{ term: "a", end: 1 }], ["#0 空或非整数区间 [undefined,1)"]],
    ["abc", [{ term: "a", start: "0", end: 1 }], ['#0 空或非整数区间 ["0",1)']],
    ["abc", [{ start: 0, end: 1 }], ["#0 文字对不上坐标：期望 undefined，正文[0,1) 是 \"a\""]],
  ])("refuses a bad span in %j and draws its text plainly", (text, spans, anomalies) => {
    const s = splitTermSpans(text, spans);
    expect(s.anomalies).toEqual(anomalies);
    expect(s.skipped).toBe(anomalies.length);
    expect(joined(text, spans)).toBe(text);
  });

  it("refuses every span below the cursor of a descending list", () => {
    const text = "aa bb cc";
    const s = splitTermSpans(text, [
      { term: "cc", start: 6, end: 8 },
      { term: "bb", start: 3, end: 5 },
      { term: "aa", start: 0, end: 2 },
    ]);
    expect(s.pieces.filter((p) => p.term !== null).map((p) => p.spanIdx)).toEqual([0]);
    expect(s.anomalies).toEqual([
      "#1 与前一条重叠或未按 start 升序（前一条结束于 8）",
      "#2 与前一条重叠或未按 start 升序（前一条结束于 8）",
    ]);
    expect(s.pieces.map((p) => p.text).join("")).toBe(text);
  });

  it("gives one plain piece without spans and none for an empty text", () => {
    expect(splitTermSpans("问答", []).pieces).toEqual([{ text: "问答", term: null, spanIdx: null }]);
    expect(splitTermSpans("", []).pieces).toEqual([]);
  });

  it("keeps adjacent spans without an empty plain piece between them", () => {
    const s = splitTermSpans("ab", [
      { term: "a", start: 0, end: 1 },
      { term: "b", start: 1, end: 2 },
    ]);
    expect(s.pieces.map((p) => p.term)).toEqual(["a", "b"]);
  });
});

// A tiny node tree standing in for the rendered answer body.
function text(t: string): RenderedNode {
  return { nodeType: 3, textContent: t, childNodes: [] };
}
function el(children: RenderedNode[], attrs: Record<string, string> = {}): RenderedNode {
  return {
    nodeType: 1,
    get textContent() {
      return children.map((c) => c.textContent ?? "").join("");
    },
    childNodes: children,
    hasAttribute: (name) => name in attrs,
  };
}
const comment: RenderedNode = { nodeType: 8, textContent: "ignored", childNodes: [] };

describe("readRenderedSpans", () => {
  it("reads back a body drawn from a clean split", () => {
    const body = "用 😀 缓存和 Redis";
    const spans = [
      { term: "😀", start: 2, end: 3 },
      { term: "Redis", start: 8, end: 13 },
    ];
    const split = splitTermSpans(body, spans);
    const drawn = el(
      split.pieces.map((p) =>
        p.term === null ? text(p.text) : el([text(p.text)], { "data-term": p.term, "data-span": String(p.spanIdx) }),
      ),
    );
    const back = readRenderedSpans(drawn);
    expect(back.text).toBe(body);
    expect(back.spans).toEqual(spans);
    expect(compareSpans(back.spans, spans)).toBeNull();
  });

  it("differs from the gateway's list exactly when a span was refused", () => {
    const body = "abc";
    const spans = [
      { term: "a", start: 0, end: 1 },
      { term: "X", start: 1, end: 2 },
    ];
    const split = splitTermSpans(body, spans);
    const drawn = el(split.pieces.map((p) => (p.term === null ? text(p.text) : el([text(p.text)], { "data-term": p.term }))));
    expect(compareSpans(readRenderedSpans(drawn).spans, spans)).toBe("条数不同：1 vs 2");
  });

  it("enters plain elements, does not enter terms and skips other nodes", () => {
    const drawn = el([
      el([text("ab"), comment]),
      el([el([text("x")]), text("😀")], { "data-term": "x😀" }),
      text("c"),
    ]);
    expect(readRenderedSpans(drawn)).toEqual({ text: "abx😀c", spans: [{ term: "x😀", start: 2, end: 4 }] });
  });
});

describe("compareSpans", () => {
  it.each<[RawSpan[], RawSpan[], string | null]>([
    [[], [], null],
    [[{ term: "a", start: 0, end: 1 }], [{ term: "a", start: 0, end: 1 }], null],
    [[{ term: "a", start: 0, end: 1 }], [], "条数不同：1 vs 0"],
    [
      [{ term: "a", start: 0, end: 1 }],
      [{ start: 0, end: 2, term: "a" }],
      '#0 不同：{"term":"a","start":0,"end":1} vs {"start":0,"end":2,"term":"a"}',
    ],
  ])("%j vs %j", (a, b, expected) => {
    expect(compareSpans(a, b)).toBe(expected);
  });
});

describe("countNonBmp", () => {
  it.each([
    ["", 0],
    ["abc", 0],
    ["😀x𝄞", 2],
    ["e\u0301中", 0],
  ])("%j → %i", (t, n) => {
    expect(countNonBmp(t)).toBe(n);
  });
});
