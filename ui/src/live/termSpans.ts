// Term spans of an answer: ranges of the answer text in code points, start included, end excluded.
// A span that does not fit is refused with a reason and its text is drawn plainly, never dropped.

import { codePoints, cpLength, diagForm } from "./text";

export interface TermSpan {
  term: string;
  start: number;
  end: number;
}

// A span as the gateway sent it; its fields are checked before use, never trusted.
export interface RawSpan {
  readonly term?: unknown;
  readonly start?: unknown;
  readonly end?: unknown;
}

export interface SpanPiece {
  text: string;
  term: string | null;
  spanIdx: number | null;
}

export interface SpanSplit {
  pieces: SpanPiece[];
  anomalies: string[];
  skipped: number;
}

// Entries of a `terms` list that are not objects are read as spans without fields.
export function asRawSpans(v: unknown): RawSpan[] {
  if (!Array.isArray(v)) return [];
  return v.map((e) => (typeof e === "object" && e !== null ? (e as RawSpan) : {}));
}

function isInt(v: unknown): v is number {
  return typeof v === "number" && Number.isInteger(v);
}

export function splitTermSpans(text: string, spans: readonly RawSpan[]): SpanSplit {
  const cps = codePoints(text);
  const n = cps.length;
  const pieces: SpanPiece[] = [];
  const anomalies: string[] = [];
  let cursor = 0;
  const plain = (from: number, to: number) => {
    if (to > from) pieces.push({ text: cps.slice(from, to).join(""), term: null, spanIdx: null });
  };
  spans.forEach((span, i) => {
    const { start, end, term } = span;
    if (!isInt(start) || !isInt(end) || start >= end) {
      anomalies.push(`#${i} 空或非整数区间 [${diagForm(start)},${diagForm(end)})`);
      return;
    }
    if (end > n) {
      anomalies.push(`#${i} 越界 [${start},${end}) > 正文 ${n} cp`);
      return;
    }
    if (start < cursor) {
      anomalies.push(`#${i} 与前一条重叠或未按 start 升序（前一条结束于 ${cursor}）`);
      return;
    }
    const actual = cps.slice(start, end).join("");
    if (typeof term !== "string" || term !== actual) {
      anomalies.push(`#${i} 文字对不上坐标：期望 ${diagForm(term)}，正文[${start},${end}) 是 ${JSON.stringify(actual)}`);
      return;
    }
    plain(cursor, start);
    pieces.push({ text: actual, term, spanIdx: i });
    cursor = end;
  });
  plain(cursor, n);
  return { pieces, anomalies, skipped: anomalies.length };
}

// Just what the read-back needs of a DOM node; a real Node fits it.
export interface RenderedNode {
  readonly nodeType: number;
  readonly textContent: string | null;
  readonly childNodes: ArrayLike<RenderedNode>;
  hasAttribute?(name: string): boolean;
}

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

export function readRenderedSpans(element: RenderedNode): { text: string; spans: TermSpan[] } {
  let text = "";
  let length = 0;
  const spans: TermSpan[] = [];
  const walk = (node: RenderedNode) => {
    for (let i = 0; i < node.childNodes.length; i += 1) {
      const child = node.childNodes[i];
      if (child.nodeType === TEXT_NODE) {
        const t = child.textContent ?? "";
        text += t;
        length += cpLength(t);
      } else if (child.nodeType === ELEMENT_NODE) {
        if (child.hasAttribute?.("data-term")) {
          const t = child.textContent ?? "";
          const len = cpLength(t);
          spans.push({ term: t, start: length, end: length + len });
          text += t;
          length += len;
        } else {
          walk(child);
        }
      }
    }
  };
  walk(element);
  return { text, spans };
}

export function compareSpans(a: readonly RawSpan[], b: readonly RawSpan[]): string | null {
  if (a.length !== b.length) return `条数不同：${a.length} vs ${b.length}`;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i];
    const y = b[i];
    if (x.start !== y.start || x.end !== y.end || x.term !== y.term) {
      return `#${i} 不同：${JSON.stringify(x)} vs ${JSON.stringify(y)}`;
    }
  }
  return null;
}

export function countNonBmp(text: string): number {
  let n = 0;
  for (const ch of text) if ((ch.codePointAt(0) ?? 0) > 0xffff) n += 1;
  return n;
}
