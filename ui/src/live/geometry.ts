// Where an element is on screen, as the telemetry notes report it: the centre of its first line
// box in viewport coordinates, the same point in physical screen pixels, and whether it can be seen.

export interface BoxLike {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

export interface WindowGeom {
  readonly screenX: number;
  readonly screenY: number;
  readonly innerWidth: number;
  readonly innerHeight: number;
  readonly dpr: number;
}

export interface Geometry {
  client_x: number;
  client_y: number;
  screen_phys_x: number;
  screen_phys_y: number;
  dpr: number;
  w: number;
  h: number;
  visible: boolean;
}

export interface MeasurableElement {
  getClientRects(): ArrayLike<BoxLike>;
  getBoundingClientRect(): BoxLike;
}

export interface WindowLike {
  readonly screenX: number;
  readonly screenY: number;
  readonly innerWidth: number;
  readonly innerHeight: number;
  readonly devicePixelRatio?: number;
}

export function windowGeom(w: WindowLike): WindowGeom {
  const dpr = typeof w.devicePixelRatio === "number" && w.devicePixelRatio > 0 ? w.devicePixelRatio : 1;
  return { screenX: w.screenX, screenY: w.screenY, innerWidth: w.innerWidth, innerHeight: w.innerHeight, dpr };
}

export function firstLineBox(el: MeasurableElement): BoxLike {
  const rects = el.getClientRects();
  return rects.length > 0 ? rects[0] : el.getBoundingClientRect();
}

function centre(box: BoxLike): { x: number; y: number } {
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

export function inside(x: number, y: number, left: number, top: number, right: number, bottom: number): boolean {
  return left < x && x < right && top < y && y < bottom;
}

export function geometryOf(box: BoxLike, win: WindowGeom): Geometry {
  const c = centre(box);
  return {
    client_x: c.x,
    client_y: c.y,
    screen_phys_x: Math.round((win.screenX + c.x) * win.dpr),
    screen_phys_y: Math.round((win.screenY + c.y) * win.dpr),
    dpr: win.dpr,
    w: box.width,
    h: box.height,
    visible: box.width > 0 && box.height > 0 && inside(c.x, c.y, 0, 0, win.innerWidth, win.innerHeight),
  };
}

export function measure(el: MeasurableElement, win: WindowGeom): Geometry {
  return geometryOf(firstLineBox(el), win);
}

export interface CardTarget {
  i: number;
  term: string;
  span_idx: number;
  client_x: number;
  client_y: number;
  screen_css_x: number;
  screen_css_y: number;
  screen_phys_x: number;
  screen_phys_y: number;
  line_boxes: number;
  w: number;
  h: number;
  visible: boolean;
}

// One clickable term of an answer body. `section` is the box of the answer area around it; a term
// counts as visible only when its centre is inside both the viewport and that area.
export function cardTarget(
  i: number,
  term: string,
  spanAttr: string | null,
  lineBoxes: readonly BoxLike[],
  whole: BoxLike,
  section: BoxLike,
  win: WindowGeom,
): CardTarget {
  const box = lineBoxes.length > 0 ? lineBoxes[0] : whole;
  const g = geometryOf(box, win);
  const inSection = inside(g.client_x, g.client_y, section.left, section.top, section.left + section.width, section.top + section.height);
  const cssX = win.screenX + g.client_x;
  const cssY = win.screenY + g.client_y;
  return {
    i,
    term,
    span_idx: spanAttr === null ? NaN : Number(spanAttr),
    client_x: g.client_x,
    client_y: g.client_y,
    screen_css_x: cssX,
    screen_css_y: cssY,
    screen_phys_x: g.screen_phys_x,
    screen_phys_y: g.screen_phys_y,
    line_boxes: lineBoxes.length,
    w: g.w,
    h: g.h,
    visible: g.visible && inSection,
  };
}
