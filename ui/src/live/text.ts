// Text helpers shared by the live modules. Every offset and length here is in Unicode code points:
// a character outside the Basic Multilingual Plane counts once, never as two UTF-16 units.

export function codePoints(text: string): string[] {
  return Array.from(text);
}

// Counts as the string iterator does: a surrogate pair is one code point, a lone surrogate too.
export function cpLength(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i += 1;
    }
    n += 1;
  }
  return n;
}

// The first `count` code points of the text.
export function cpHead(text: string, count: number): string {
  let out = "";
  let n = 0;
  for (const ch of text) {
    if (n >= count) break;
    out += ch;
    n += 1;
  }
  return out;
}

// Unicode whitespace and the separators U+001C..U+001F; everything else counts as visible.
const BLANK = /^[\u0009-\u000D\u001C-\u001F\u0020\u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]*$/u;

export function isNonBlank(text: string): boolean {
  return text.length > 0 && !BLANK.test(text);
}

// Index of the first differing code point below the shorter length; -1 when the texts are equal;
// the shorter length when one is a prefix of the other.
export function firstDifference(a: string, b: string): number {
  const ia = a[Symbol.iterator]();
  const ib = b[Symbol.iterator]();
  let i = 0;
  for (;;) {
    const x = ia.next();
    const y = ib.next();
    if (x.done && y.done) return -1;
    if (x.done || y.done) return i;
    if (x.value !== y.value) return i;
    i += 1;
  }
}

// The text of a value as the live texts write it: text as it is, a number in decimal, nothing for
// absent or null.
export function textOf(v: unknown): string {
  if (v === undefined || v === null) return "";
  if (typeof v === "string") return v;
  if (typeof v === "number") return String(v);
  if (typeof v === "boolean" || typeof v === "bigint") return String(v);
  try {
    return JSON.stringify(v) ?? "";
  } catch {
    return "";
  }
}

// A value as it appears inside a diagnostic: numbers unchanged, texts in JSON string form (so a
// text "2" is told from the number 2), an absent value as "undefined".
export function diagForm(v: unknown): string {
  if (v === undefined) return "undefined";
  if (typeof v === "number") return String(v);
  try {
    return JSON.stringify(v) ?? "undefined";
  } catch {
    return String(v);
  }
}

export function numberOr(v: unknown, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// Milliseconds as seconds with one decimal ("1.5").
export function secondsOneDecimal(ms: number): string {
  return (ms / 1000).toFixed(1);
}
