import { describe, expect, it } from "vitest";
import {
  GLASS_KEY,
  applyGlass,
  glassPopupPosition,
  glassStyle,
  normalizeGlass,
  readStoredGlass,
  storeGlass,
  type GlassStorage,
} from "./glass";

describe("normalizeGlass", () => {
  it.each([
    [0, 0],
    [18, 18],
    [150, 100],
    [-3, 0],
    [55.5, 56],
    [54.4, 54],
    [-0.5, 0],
    ["42", 42],
    ["  7 ", 7],
    ["+12", 12],
    ["55.5", 56],
    ["150", 100],
    ["-3", 0],
    [".5", 1],
    ["", 18],
    ["   ", 18],
    ["0x1A", 18],
    ["1e2", 18],
    ["Infinity", 18],
    ["12abc", 18],
    ["1 2", 18],
    [Number.NaN, 18],
    [Number.POSITIVE_INFINITY, 18],
    [null, 18],
    [undefined, 18],
    [true, 18],
  ])("%j gives %d", (value, t) => {
    expect(normalizeGlass(value)).toBe(t);
  });
});

function memoryStorage(entries: Record<string, string> = {}): GlassStorage & { entries: Record<string, string> } {
  return {
    entries,
    getItem: (k) => (k in entries ? entries[k] : null),
    setItem: (k, v) => {
      entries[k] = v;
    },
  };
}

const throwing: GlassStorage = {
  getItem: () => {
    throw new Error("denied");
  },
  setItem: () => {
    throw new Error("quota");
  },
};

describe("stored transparency", () => {
  it.each([
    ["no entry", memoryStorage(), 0],
    ["a number", memoryStorage({ [GLASS_KEY]: "35" }), 35],
    ["garbage", memoryStorage({ [GLASS_KEY]: "abc" }), 18],
    ["blanks", memoryStorage({ [GLASS_KEY]: "  " }), 18],
    ["hex", memoryStorage({ [GLASS_KEY]: "0x1A" }), 18],
    ["a storage that cannot be read", throwing, 0],
    ["no storage", null, 0],
  ])("%s", (_name, storage, t) => {
    expect(readStoredGlass(storage)).toBe(t);
  });

  it("writes the normalised value as decimal text and survives a refusing storage", () => {
    const s = memoryStorage();
    storeGlass(s, 55.5);
    expect(s.entries[GLASS_KEY]).toBe("56");
    expect(readStoredGlass(s)).toBe(56);
    expect(() => storeGlass(throwing, 10)).not.toThrow();
  });
});

describe("glassStyle", () => {
  it.each([
    [0, 100, 100, 1],
    [18, 82, 83.8, 1],
    [19, 81, 82.8, 0.988],
    [40, 60, 61.3, 0.732],
    [59, 41, 41.9, 0.5],
    [60, 40, 40.9, 0.488],
    [100, 0, 0, 0],
  ])("%d gives page %d, sidebar %d, k %d", (t, page, sidebar, k) => {
    expect(glassStyle(t)).toEqual({ page, sidebar, k });
  });
});

function fakeRoot() {
  const props: Record<string, string> = {};
  const attrs: Record<string, string> = {};
  return {
    props,
    attrs,
    style: { setProperty: (n: string, v: string) => void (props[n] = v) },
    setAttribute: (n: string, v: string) => void (attrs[n] = v),
    removeAttribute: (n: string) => void delete attrs[n],
  };
}

describe("applyGlass", () => {
  it("writes the custom properties and turns clear mode on from 60", () => {
    const root = fakeRoot();
    applyGlass(root, 60);
    expect(root.props).toEqual({ "--a-page": "40%", "--a-sidebar": "40.9%", "--k": "0.488" });
    expect(root.attrs).toEqual({ "data-glass": "60", "data-glass-clear": "1" });
    applyGlass(root, 59);
    expect(root.props).toEqual({ "--a-page": "41%", "--a-sidebar": "41.9%", "--k": "0.5" });
    expect(root.attrs).toEqual({ "data-glass": "59" });
  });

  it("writes k in its shortest form", () => {
    const root = fakeRoot();
    applyGlass(root, 0);
    expect(root.props["--k"]).toBe("1");
    applyGlass(root, 40);
    expect(root.props["--k"]).toBe("0.732");
  });
});

describe("glassPopupPosition", () => {
  it("opens right of the button, its bottom level with the button's, at least 8 px up", () => {
    expect(glassPopupPosition({ right: 219.6, bottom: 500.4 }, 680)).toEqual({ left: 228, bottom: 180 });
    expect(glassPopupPosition({ right: 50, bottom: 676 }, 680)).toEqual({ left: 58, bottom: 8 });
  });
});
