import { describe, expect, it } from "vitest";
import { cardTarget, geometryOf, measure, windowGeom } from "./geometry";

const win = windowGeom({ screenX: 100, screenY: 50, innerWidth: 800, innerHeight: 600, devicePixelRatio: 1.5 });

describe("geometry", () => {
  it("takes the centre of the box in viewport and physical screen coordinates", () => {
    expect(geometryOf({ left: 10, top: 20, width: 30, height: 10 }, win)).toEqual({
      client_x: 25,
      client_y: 25,
      screen_phys_x: 188,
      screen_phys_y: 113,
      dpr: 1.5,
      w: 30,
      h: 10,
      visible: true,
    });
  });

  it.each([
    [{ left: 0, top: 0, width: 0, height: 10 }, false], // no width
    [{ left: -20, top: 10, width: 20, height: 10 }, false], // centre left of the viewport
    [{ left: 790, top: 10, width: 20, height: 10 }, false], // centre on the right edge
    [{ left: 10, top: 595, width: 10, height: 20 }, false],
    [{ left: 1, top: 1, width: 2, height: 2 }, true],
  ])("%j visible: %s", (box, visible) => {
    expect(geometryOf(box, win).visible).toBe(visible);
  });

  it("uses a page ratio of 1 when none is reported", () => {
    expect(windowGeom({ screenX: 0, screenY: 0, innerWidth: 1, innerHeight: 1 }).dpr).toBe(1);
    expect(windowGeom({ screenX: 0, screenY: 0, innerWidth: 1, innerHeight: 1, devicePixelRatio: 0 }).dpr).toBe(1);
  });

  it("measures the first line box, or the whole box without one", () => {
    const wrapped = {
      getClientRects: () => [
        { left: 700, top: 100, width: 80, height: 20 },
        { left: 0, top: 120, width: 40, height: 20 },
      ],
      getBoundingClientRect: () => ({ left: 0, top: 100, width: 780, height: 40 }),
    };
    expect(measure(wrapped, win)).toMatchObject({ client_x: 740, client_y: 110, w: 80, h: 20 });
    const boxOnly = { getClientRects: () => [], getBoundingClientRect: () => ({ left: 0, top: 0, width: 10, height: 10 }) };
    expect(measure(boxOnly, win)).toMatchObject({ client_x: 5, client_y: 5 });
  });
});

describe("cardTarget", () => {
  const section = { left: 0, top: 0, width: 400, height: 300 };
  it("reports a wrapped term by its first line and counts its line boxes", () => {
    const lines = [
      { left: 350, top: 100, width: 40, height: 20 },
      { left: 0, top: 120, width: 30, height: 20 },
    ];
    expect(cardTarget(0, "Kubernetes", "3", lines, { left: 0, top: 100, width: 390, height: 40 }, section, win)).toEqual({
      i: 0,
      term: "Kubernetes",
      span_idx: 3,
      client_x: 370,
      client_y: 110,
      screen_css_x: 470,
      screen_css_y: 160,
      screen_phys_x: 705,
      screen_phys_y: 240,
      line_boxes: 2,
      w: 40,
      h: 20,
      visible: true,
    });
  });

  it("is not visible outside its answer area or when hidden", () => {
    const outside = cardTarget(1, "t", "0", [{ left: 500, top: 10, width: 10, height: 10 }], section, section, win);
    expect(outside.visible).toBe(false);
    const hidden = cardTarget(2, "t", "0", [], { left: 0, top: 0, width: 0, height: 0 }, section, win);
    expect(hidden).toMatchObject({ visible: false, line_boxes: 0 });
  });
});
