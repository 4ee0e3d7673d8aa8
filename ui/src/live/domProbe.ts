// The page as the live controller reads it: answer bodies by bucket key, the status chips, the
// controls and the card panel. Measurements happen only when a note asks for them.

import { cardTarget, measure, windowGeom, type BoxLike } from "./geometry";
import type { PageProbe } from "./liveController";
import type { LiveModel } from "./liveModel";
import { cardTargetsNote, type Note } from "./liveNotes";
import { readRenderedSpans } from "./termSpans";

function inPage(el: HTMLElement | undefined): el is HTMLElement {
  return el !== undefined && el.isConnected;
}

function boxes(list: DOMRectList): BoxLike[] {
  return Array.from(list, (r) => ({ left: r.left, top: r.top, width: r.width, height: r.height }));
}

export function domProbe(bodies: ReadonlyMap<string, HTMLElement>, root: () => HTMLElement | null): PageProbe {
  const geom = () => windowGeom(window);
  const panel = () => document.querySelector<HTMLElement>(".card-panel");
  const retryButton = () => panel()?.querySelector<HTMLButtonElement>("[data-card-retry]") ?? null;
  return {
    shownBodyText(key) {
      const el = bodies.get(key);
      if (!inPage(el) || el.closest("[hidden]")) return null;
      return el.textContent ?? "";
    },
    readBody(key) {
      const el = bodies.get(key);
      return inPage(el) ? readRenderedSpans(el) : null;
    },
    statusReadings() {
      const r = root();
      const controls: Record<string, unknown> = {};
      const win = geom();
      for (const el of Array.from(document.querySelectorAll<HTMLElement>("[data-ctl]"))) {
        const name = el.getAttribute("data-ctl") ?? "";
        controls[name] = {
          ...measure(el, win),
          disabled: "disabled" in el ? (el as HTMLButtonElement).disabled === true : false,
          text: el.textContent ?? "",
        };
      }
      return {
        domCapture: r?.querySelector("[data-capture-line]")?.textContent ?? null,
        domAsr: r?.querySelector("[data-asr-line]")?.textContent ?? null,
        domPhase: r?.querySelector(".phase")?.textContent ?? "",
        domControls: controls,
      };
    },
    qSelected() {
      return root()?.querySelector("[data-q-selected]")?.getAttribute("data-q-selected") ?? null;
    },
    panelReadings() {
      const p = panel();
      const retry = retryButton();
      return {
        domTerm: p?.querySelector("[data-card-term]")?.getAttribute("data-card-term") ?? null,
        domText: p ? (p.textContent ?? "") : null,
        domButtons: p ? Array.from(p.querySelectorAll("button"), (b) => b.textContent ?? "") : null,
        domAutoBadge: p?.querySelector("[data-card-auto]") != null,
        domRetryDisabled: retry ? retry.disabled : null,
        domRetryRect: retry ? measure(retry, geom()) : null,
      };
    },
    retryDisabled() {
      const retry = retryButton();
      return retry ? retry.disabled : null;
    },
    loadingBlock() {
      const block = panel()?.querySelector<HTMLElement>(".card-loading[data-phase]") ?? null;
      return { phase: block?.getAttribute("data-phase") ?? null, text: block?.textContent ?? null };
    },
    cardTargets(model: LiveModel): Note[] {
      const win = geom();
      const notes: Note[] = [];
      for (const [key, el] of bodies) {
        const bucket = model.buckets.get(key);
        if (!bucket || !inPage(el)) continue;
        const area = el.closest("section") ?? document.body;
        const section = firstBox(area);
        const targets = Array.from(el.querySelectorAll<HTMLElement>("[data-term]"), (t, i) =>
          cardTarget(i, t.textContent ?? "", t.getAttribute("data-span"), boxes(t.getClientRects()), t.getBoundingClientRect(), section, win),
        );
        notes.push(
          cardTargetsNote(bucket, win.dpr, { x: win.screenX, y: win.screenY }, { w: win.innerWidth, h: win.innerHeight }, targets),
        );
      }
      return notes;
    },
  };
}

function firstBox(el: Element): BoxLike {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}
