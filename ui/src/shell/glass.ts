// The window transparency: one value 0..100 kept in local storage, mapped to the style values
// that thin the page's backgrounds (text never fades).

export const GLASS_KEY = "ui.glass.v1";
export const GLASS_DEFAULT = 18;
export const GLASS_WARN_ABOVE = 40;
export const GLASS_PRESETS: ReadonlyArray<{ label: string; value: number }> = [
  { label: "不透明", value: 0 },
  { label: "默认", value: GLASS_DEFAULT },
  { label: "最透", value: 100 },
];

// Plain decimal notation only: no hex, no exponent, no "Infinity" (all of which `Number()` takes).
const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

export function normalizeGlass(value: unknown): number {
  let n: number;
  if (typeof value === "number") {
    n = value;
  } else if (typeof value === "string") {
    const text = value.trim();
    if (!DECIMAL.test(text)) return GLASS_DEFAULT;
    n = Number.parseFloat(text);
  } else {
    return GLASS_DEFAULT;
  }
  if (!Number.isFinite(n)) return GLASS_DEFAULT;
  return Math.min(100, Math.max(0, Math.round(n)));
}

export interface GlassStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// No entry (or a storage that cannot be read) is fully opaque; an unreadable entry is the default.
export function readStoredGlass(storage: GlassStorage | null): number {
  if (!storage) return 0;
  let raw: string | null;
  try {
    raw = storage.getItem(GLASS_KEY);
  } catch {
    return 0;
  }
  return raw === null ? 0 : normalizeGlass(raw);
}

export function storeGlass(storage: GlassStorage | null, value: number): void {
  if (!storage) return;
  try {
    storage.setItem(GLASS_KEY, String(normalizeGlass(value)));
  } catch {
    /* a full or refused storage keeps the value in effect until the page reloads */
  }
}

export interface GlassStyle {
  page: number; // percent
  sidebar: number; // percent
  k: number; // surface factor
}

const round = (x: number, digits: number) => {
  const f = 10 ** digits;
  return Math.round(x * f) / f;
};

export function glassStyle(t: number): GlassStyle {
  if (t <= GLASS_DEFAULT) return { page: 100 - t, sidebar: round(100 - 0.9 * t, 1), k: 1 };
  const n = (100 - t) / 82;
  return { page: round(82 * n, 1), sidebar: round(83.8 * n, 1), k: round(n, 3) };
}

export interface GlassRoot {
  style: { setProperty(name: string, value: string): void };
  setAttribute(name: string, value: string): void;
  removeAttribute(name: string): void;
}

export function applyGlass(root: GlassRoot, value: number): void {
  const t = normalizeGlass(value);
  const s = glassStyle(t);
  root.style.setProperty("--a-page", `${s.page}%`);
  root.style.setProperty("--a-sidebar", `${s.sidebar}%`);
  root.style.setProperty("--k", String(s.k));
  root.setAttribute("data-glass", String(t));
  if (s.k < 0.5) root.setAttribute("data-glass-clear", "1");
  else root.removeAttribute("data-glass-clear");
}

// Where the pop-up opens beside its button: fixed, anchored at its bottom-left corner.
export function glassPopupPosition(
  button: { right: number; bottom: number },
  windowHeight: number,
): { left: number; bottom: number } {
  return {
    left: Math.round(button.right + 8),
    bottom: Math.max(8, Math.round(windowHeight - button.bottom)),
  };
}

// The page's local storage, or null where touching it throws (a sandboxed or opaque origin).
export function pageStorage(): GlassStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
