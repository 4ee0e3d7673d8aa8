import { describe, expect, it } from "vitest";
import type { Unlisten } from "../bridge";
import { LiveController, type LiveDeps, type PageProbe } from "./liveController";
import type { LiveVersionSelection } from "./liveVersion";
import type { Note } from "./liveNotes";

type Reply = { ok: unknown } | { err: unknown } | "hang";

// A backend and a page standing in for the real ones. Renders happen at once; "later" notes wait
// until the test flushes the frames; timers run when the test advances the clock.
function harness(opts: { selection?: LiveVersionSelection | null; replies?: Record<string, Reply> } = {}) {
  let now = 10_000;
  const calls: Array<[string, Record<string, unknown>]> = [];
  const handlers = new Map<string, (p: unknown) => void>();
  const laters: Array<() => void> = [];
  const timers: Array<{ id: number; at: number; fn: () => void; every: number | null }> = [];
  let nextId = 1;
  let renders = 0;
  let scheduled = 0;
  let quota = 0;
  const replies: Record<string, Reply> = { gw_startup: { ok: {} }, gw_note: { ok: null }, ...opts.replies };
  const bodies = new Map<string, string | null>();
  const page: PageProbe = {
    shownBodyText: (key) => bodies.get(key) ?? null,
    readBody: (key) => (bodies.has(key) ? { text: bodies.get(key) ?? "", spans: [] } : null),
    statusReadings: () => ({ domCapture: "cap", domAsr: null, domPhase: "辅助中", domControls: {} }),
    qSelected: () => "0:1",
    panelReadings: () => ({
      domTerm: null,
      domText: null,
      domButtons: null,
      domAutoBadge: false,
      domRetryDisabled: null,
      domRetryRect: null,
    }),
    retryDisabled: () => true,
    loadingBlock: () => ({ phase: "quiet", text: "查询中…" }),
    cardTargets: (model) => [...bodies.keys()].filter((k) => model.buckets.has(k)).map((k) => ({ kind: "card_targets", bucket: k })),
  };
  let selection = opts.selection ?? null;
  const versionListeners = new Set<(s: LiveVersionSelection | null) => void>();
  const deps: LiveDeps = {
    invoke(cmd, args) {
      calls.push([cmd, args as Record<string, unknown>]);
      const r = replies[cmd] ?? { ok: null };
      if (r === "hang") return new Promise(() => {});
      return "ok" in r ? Promise.resolve(r.ok) : Promise.reject(r.err);
    },
    subscribe(event, handler): Unlisten {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    getLiveVersion: () => selection,
    subscribeLiveVersion(l) {
      versionListeners.add(l);
      return () => versionListeners.delete(l);
    },
    now: () => now,
    timers: {
      setTimeout: (fn, ms) => {
        timers.push({ id: nextId, at: now + ms, fn, every: null });
        return nextId++;
      },
      clearTimeout: (h) => {
        const i = timers.findIndex((t) => t.id === h);
        if (i >= 0) timers.splice(i, 1);
      },
      setInterval: (fn, ms) => {
        timers.push({ id: nextId, at: now + ms, fn, every: ms });
        return nextId++;
      },
      clearInterval: (h) => {
        const i = timers.findIndex((t) => t.id === h);
        if (i >= 0) timers.splice(i, 1);
      },
    },
    renderNow(after) {
      renders += 1;
      ctl.rendered();
      after?.();
    },
    scheduleRender() {
      scheduled += 1;
    },
    later(fn) {
      laters.push(fn);
    },
    quotaChanged() {
      quota += 1;
    },
    page,
  };
  const ctl = new LiveController(deps);
  const settle = async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };
  return {
    ctl,
    calls,
    bodies,
    notes: () => calls.filter(([c]) => c === "gw_note").map(([, a]) => a.note as Note),
    kinds: () => calls.filter(([c]) => c === "gw_note").map(([, a]) => (a.note as Note).kind),
    commands: () => calls.filter(([c]) => c !== "gw_note").map(([c]) => c),
    emit: (event: string, payload: unknown) => handlers.get(event)?.(payload),
    msg: (msg: Record<string, unknown>, epoch = 0) => handlers.get("gw://message")?.({ msg, epoch, recv_ms: now }),
    status: (state: string, extra: Record<string, unknown> = {}) =>
      handlers.get("gw://status")?.({ state, detail: "", url: "u", evidence: "e", ts_ms: now, ...extra }),
    flushLater: () => laters.splice(0).forEach((f) => f()),
    advance: (ms: number) => {
      const until = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const t = timers[0];
        if (!t || t.at > until) break;
        now = t.at;
        if (t.every === null) timers.shift();
        else t.at += t.every;
        t.fn();
      }
      now = until;
    },
    setSelection: (s: LiveVersionSelection | null) => {
      selection = s;
      versionListeners.forEach((l) => l(s));
    },
    settle,
    counts: () => ({ renders, scheduled, quota }),
    hasListeners: () => handlers.size,
    timerCount: () => timers.length,
  };
}

const selection: LiveVersionSelection = {
  opt_id: 7,
  version_id: "v7",
  jd_sha256: "jd",
  text_sha256: "t",
  label: "l",
  created_at: "c",
  placeholders: 1,
};

describe("startup", () => {
  it("takes the startup settings and auto-connects with the selected version", async () => {
    const h = harness({
      selection,
      replies: {
        gw_startup: { ok: { url: "wss://gw", mode: "local", autoconnect: true, reconnect: false, card_retry_ms: 0, ui_mutate: "keep_cancelled" } },
        gw_connect: { ok: null },
      },
    });
    h.ctl.mount();
    await h.settle();
    expect(h.ctl).toMatchObject({ url: "wss://gw", mode: "local", reconnect: false, cooldown: 0, variant: "keep_cancelled" });
    expect(h.calls.find(([c]) => c === "gw_connect")).toEqual(["gw_connect", { mode: "local", resumeOptId: 7 }]);
    expect(h.notes().find((n) => n.kind === "live_version_requested")).toMatchObject({ opt_id: 7, version_id: "v7", placeholders: 1 });
  });

  it.each<[Record<string, unknown>, object]>([
    [{ mode: "ws", card_retry_ms: null, ui_mutate: " show_provisional " }, { mode: "ws", cooldown: 2000, variant: null }],
    [{ mode: "audio", ui_mutate: "SHOW_PROVISIONAL" }, { mode: "text", variant: null, reconnect: true }],
  ])("reads %j", async (reply, expected) => {
    const h = harness({ replies: { gw_startup: { ok: reply } } });
    h.ctl.mount();
    await h.settle();
    expect(h.ctl).toMatchObject(expected);
    expect(h.commands()).toEqual(["gw_startup"]);
  });

  it("keeps every default when startup fails", async () => {
    const h = harness({ replies: { gw_startup: { err: "boom" } } });
    h.ctl.mount();
    await h.settle();
    expect(h.ctl).toMatchObject({ url: "", mode: "text", reconnect: true, cooldown: 2000, variant: null });
    expect(h.commands()).toEqual(["gw_startup"]);
  });

  it("stops listening when disposed", () => {
    const h = harness();
    h.ctl.mount();
    expect(h.hasListeners()).toBe(2);
    h.ctl.dispose();
    expect(h.hasListeners()).toBe(0);
  });
});

describe("start", () => {
  it("keeps the hint of the error status that came before a failed dial", async () => {
    const h = harness({ replies: { gw_connect: { err: "连不上网关" } } });
    h.ctl.mount();
    await h.settle();
    h.ctl.start();
    h.status("connecting");
    h.status("error", { detail: "dial failed", hint: "先启动网关" });
    await h.settle();
    expect(h.ctl.status).toMatchObject({ state: "error", detail: "连不上网关", evidence: "", hint: "先启动网关" });
    expect(h.ctl.latest).toBe(h.ctl.status);
    expect(h.calls.find(([c]) => c === "gw_connect")![1]).toEqual({ mode: "text", resumeOptId: null });
  });

  it("has no hint when no error status came first", async () => {
    const h = harness({ replies: { gw_connect: { err: "已有进行中的会话，先结束辅助" } } });
    h.ctl.mount();
    h.status("open", { hint: "x" });
    h.ctl.start();
    await h.settle();
    expect(h.ctl.status.hint).toBeUndefined();
    expect(h.ctl.status.detail).toBe("已有进行中的会话，先结束辅助");
  });

  it("resets the run but keeps the question selection", async () => {
    const h = harness({ replies: { gw_connect: "hang", gw_card: "hang" } });
    h.ctl.mount();
    h.msg({ type: "final", seg: 1, text: "q1" });
    h.msg({ type: "final", seg: 2, text: "q2" });
    h.ctl.pick("0:1");
    h.ctl.termClick({ term: "Redis", attrTerm: "Redis", spanAttr: "0", bucket: null, isTrusted: true, clientX: 0, clientY: 0 });
    h.ctl.start();
    expect(h.ctl.model.segments.size).toBe(0);
    expect(h.ctl.cards.open).toBeNull();
    expect(h.ctl.follow.pinned).toBe("0:1");
  });
});

describe("messages", () => {
  it("notes the assembly and render checks after an answer_done", () => {
    const h = harness();
    h.ctl.mount();
    h.msg({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "ab", fallback: true, first: true });
    h.bodies.set("0:1:0", "ab");
    h.msg({ type: "answer_done", seg: 1, trigger_idx: 0, answer_plain: "ab" });
    h.msg({ type: "answer_done", seg: 9, trigger_idx: 0, answer_plain: "x", extra: 1 });
    const checks = h.notes().filter((n) => n.kind === "assembly_check" || n.kind === "render_check");
    expect(checks.map((n) => n.kind)).toEqual(["assembly_check", "render_check", "assembly_check", "render_check"]);
    expect(checks[1]).toMatchObject({ unconfirmed: false, rendered_text: "ab", rendered_missing: null });
  });

  it("re-renders streamed deltas at the next frame and first deltas at once", () => {
    const h = harness();
    h.ctl.mount();
    const before = h.counts();
    h.msg({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "a", first: true });
    h.msg({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 2, delta: "b" });
    h.msg({ type: "partial", seg: 2, text: "p" });
    expect(h.counts().renders - before.renders).toBe(1);
    expect(h.counts().scheduled - before.scheduled).toBe(2);
  });

  it("checks an adopted answer whose stream already closed", () => {
    const h = harness();
    h.ctl.mount();
    h.msg({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "a" });
    h.msg({ type: "answer_adopted", seg: 1, trigger_idx: 0 });
    expect(h.kinds().filter((k) => k === "render_check")).toHaveLength(0);
    h.msg({ type: "answer_done", seg: 1, trigger_idx: 0, answer_plain: "a" });
    h.msg({ type: "answer_adopted", seg: 1, trigger_idx: 0 });
    expect(h.kinds().filter((k) => k === "render_check")).toHaveLength(2);
  });

  it("refreshes the quota on a quota failure only", () => {
    const h = harness();
    h.ctl.mount();
    h.msg({ type: "answer_error", seg: 1, trigger_idx: 0, code: "quota_exceeded" });
    h.msg({ type: "answer_error", seg: 2, trigger_idx: 0, code: "llm_error" });
    expect(h.counts().quota).toBe(1);
  });

  it("notes what a status message put on screen once painted", () => {
    const h = harness();
    h.ctl.mount();
    h.emit("gw://message", { msg: { type: "capture_state", state: "capturing", signal: "quiet" }, epoch: 0, recv_ms: 5, src: "client" });
    expect(h.kinds()).not.toContain("status_shown");
    h.flushLater();
    expect(h.notes().find((n) => n.kind === "status_shown")).toMatchObject({ msg_type: "capture_state", src: "client", dom_capture: "cap" });
  });

  it("notes a rule variant on every session message", async () => {
    const h = harness({ replies: { gw_startup: { ok: { ui_mutate: "stale_answer" } } } });
    h.msg({ type: "session", session_id: "before" });
    h.ctl.mount();
    await h.settle();
    h.msg({ type: "session", session_id: "s" }, 2);
    expect(h.notes().filter((n) => n.kind === "ui_mutate")).toEqual([{ kind: "ui_mutate", value: "stale_answer", epoch: 2 }]);
  });

  it("reports every reconnect message by its banner note", () => {
    const h = harness();
    h.ctl.mount();
    h.msg({ type: "reconnect", gap_ms: 900, reason: "dev" });
    h.ctl.dismissGap(1);
    h.flushLater();
    expect(h.notes().filter((n) => n.kind === "banner")).toMatchObject([{ banner: "capture_gap", gap_id: 1, gap_ms: 900 }]);
  });
});

describe("link status", () => {
  it("severs and reports a link loss once over several reconnect attempts", () => {
    const h = harness();
    h.ctl.mount();
    h.status("open", { epoch: 0 });
    h.msg({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "a", fallback: true });
    h.status("reconnecting", { attempt: 1, epoch: 0 });
    h.status("reconnecting", { attempt: 2, epoch: 0 });
    h.status("reconnecting", { attempt: 3, epoch: 0 });
    h.flushLater();
    expect(h.kinds().filter((k) => k === "link_down_snapshot")).toHaveLength(1);
    expect(h.notes().filter((n) => n.kind === "banner")).toMatchObject([{ banner: "link_down", attempt: 1 }]);
    expect(h.ctl.model.buckets.get("0:1:0")!.state).toBe("severed");
    expect(h.notes().find((n) => n.kind === "link_down_snapshot")).toMatchObject({ frozen_buckets: 1, severed: [{ seg: 1, len_cp: 1 }] });

    h.status("open", { epoch: 1, attempt: 3, down_ms: 1500 });
    h.flushLater();
    expect(h.ctl.model.epoch).toBe(1);
    expect(h.ctl.recoveredUntil).toBeGreaterThan(0);
    expect(h.notes().filter((n) => n.kind === "banner").map((n) => n.banner)).toEqual(["link_down", "link_recovered"]);
  });

  it("closed after reconnecting sends no link_closed; closed after open does", () => {
    const h = harness();
    h.ctl.mount();
    h.status("open");
    h.status("reconnecting", { attempt: 1 });
    h.status("closed");
    h.flushLater();
    expect(h.notes().filter((n) => n.kind === "banner").map((n) => n.banner)).toEqual(["link_down"]);
    h.status("connecting");
    h.status("open");
    h.status("closed");
    h.flushLater();
    expect(h.notes().filter((n) => n.kind === "banner").map((n) => n.banner)).toEqual(["link_down", "link_closed"]);
  });

  it("ticks the banner clock while the down banner shows and stops after", () => {
    const h = harness();
    h.ctl.mount();
    h.status("open");
    h.status("reconnecting", { attempt: 1, next_retry_ms: 500 });
    const clock = h.ctl.bannerClock;
    h.advance(260);
    expect(h.ctl.bannerClock).toBeGreaterThan(clock);
    h.status("closed");
    const stopped = h.ctl.bannerClock;
    h.advance(1000);
    expect(h.ctl.bannerClock).toBe(stopped);
  });
});

describe("pause and resume", () => {
  it("clears the pending mark at once when nothing was applied", async () => {
    const h = harness({ replies: { gw_capture: { ok: false } } });
    h.ctl.mount();
    h.status("open");
    h.msg({ type: "capture_state", state: "capturing" });
    h.ctl.toggle();
    expect(h.ctl.pending).toBe("pause");
    await h.settle();
    expect(h.ctl.pending).toBeNull();
    expect(h.calls.find(([c]) => c === "gw_capture")![1]).toEqual({ paused: true });
    expect(h.notes().find((n) => n.kind === "capture_request")).toMatchObject({ paused: true, sent: false });
  });

  it("keeps the pending mark until the next capture state", async () => {
    const h = harness({ replies: { gw_capture: { ok: true } } });
    h.ctl.mount();
    h.status("open");
    h.msg({ type: "capture_state", state: "paused" });
    h.ctl.toggle();
    await h.settle();
    expect(h.ctl.pending).toBe("resume");
    expect(h.calls.find(([c]) => c === "gw_capture")![1]).toEqual({ paused: false });
    h.msg({ type: "capture_state", state: "capturing" });
    expect(h.ctl.pending).toBeNull();
  });

  it("a link change also clears it", async () => {
    const h = harness({ replies: { gw_capture: { ok: true } } });
    h.ctl.mount();
    h.status("open");
    h.msg({ type: "capture_state", state: "capturing" });
    h.ctl.toggle();
    await h.settle();
    h.status("reconnecting", { attempt: 1 });
    expect(h.ctl.pending).toBeNull();
  });

  it.each(["gw_capture", "gw_disconnect"])("shows a failed %s in the status detail", async (cmd) => {
    const h = harness({ replies: { [cmd]: { err: "没有进行中的会话" } } });
    h.ctl.mount();
    h.status("closed", { detail: "user" });
    if (cmd === "gw_capture") h.ctl.toggle();
    else h.ctl.end();
    await h.settle();
    expect(h.ctl.status.detail).toBe("没有进行中的会话");
    expect(h.ctl.latest.detail).toBe("user");
    expect(h.ctl.pending).toBeNull();
  });
});

describe("question selection", () => {
  it("notes picks and the way back", () => {
    const h = harness();
    h.ctl.mount();
    h.msg({ type: "final", seg: 1, text: "q1" });
    h.msg({ type: "final", seg: 2, text: "q2" });
    h.ctl.pick("0:1");
    h.ctl.backToLatest();
    expect(h.notes().filter((n) => n.kind.startsWith("qa_"))).toMatchObject([
      { kind: "qa_pick", q: "0:1", follow: false, latest: "0:2" },
      { kind: "qa_latest", latest: "0:2" },
    ]);
    expect(h.ctl.follow.follow).toBe(true);
  });
});

describe("cards", () => {
  const click = (term: string) => ({ term, attrTerm: term, spanAttr: "0", bucket: "0:1:0", isTrusted: true, clientX: 1, clientY: 2 });

  it("looks a term up once, serves it from the cache, and notes each step", async () => {
    const h = harness({ replies: { gw_card: { ok: { definition: "d", tier: "llm" } } } });
    h.ctl.mount();
    h.ctl.termClick(click("Redis"));
    h.ctl.termClick(click("Redis"));
    await h.settle();
    h.flushLater();
    expect(h.calls.filter(([c]) => c === "gw_card")).toEqual([["gw_card", { term: "Redis", seq: 1 }]]);
    expect(h.ctl.cards.open).toMatchObject({ state: "ready", cached: false });
    h.ctl.termClick(click("Redis"));
    h.flushLater();
    expect(h.calls.filter(([c]) => c === "gw_card")).toHaveLength(1);
    const shown = h.notes().filter((n) => n.kind === "card_shown");
    expect(shown.map((n) => [n.cached, n.applied, n.reason])).toEqual([
      [false, true, "已上屏"],
      [true, true, "缓存命中（没有发查询）"],
    ]);
    expect(h.notes().filter((n) => n.kind === "card_click").map((n) => n.route)).toEqual(["fetch", "inflight", "cache"]);
  });

  it("refuses a throttled retry without a lookup", async () => {
    const h = harness({ replies: { gw_card: { err: { status: 0, kind: "transport", reason: "连不上", origin: "" } } } });
    h.ctl.mount();
    h.ctl.termClick(click("Redis"));
    await h.settle();
    expect(h.ctl.cards.open).toMatchObject({ state: "error", failure: { kind: "transport" } });
    h.ctl.retryCard();
    await h.settle();
    h.ctl.retryCard();
    await h.settle();
    expect(h.calls.filter(([c]) => c === "gw_card")).toHaveLength(2);
    expect(h.notes().filter((n) => n.kind === "card_retry").map((n) => [n.route, n.throttled])).toEqual([
      ["fetch", false],
      ["throttled", true],
    ]);
  });

  it("closes by Escape only when a panel is open, and notes the phases later", () => {
    const h = harness({ replies: { gw_card: "hang" } });
    h.ctl.mount();
    h.ctl.closeCard("esc");
    expect(h.kinds()).toEqual([]);
    h.ctl.termClick(click("Kafka"));
    h.ctl.cardPhase("Kafka", 1, "quiet", 0);
    h.flushLater();
    h.ctl.closeCard("esc");
    expect(h.notes().filter((n) => n.kind === "card_phase" || n.kind === "card_closed")).toMatchObject([
      { kind: "card_phase", term: "Kafka", phase: "quiet", dom_phase: "quiet" },
      { kind: "card_closed", term: "Kafka", how: "esc" },
    ]);
  });

  it("ignores a click without a term", () => {
    const h = harness();
    h.ctl.mount();
    h.ctl.termClick(click(""));
    expect(h.calls.filter(([c]) => c !== "gw_startup")).toEqual([]);
  });
});

describe("after each render", () => {
  it("reports a shown answer once, and never an unshown one", () => {
    const h = harness();
    h.ctl.mount();
    h.msg({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "a", first: true });
    h.msg({ type: "answer_delta", seg: 2, trigger_idx: 0, index: 1, delta: " ", first: true });
    h.bodies.set("0:2:0", " ");
    h.ctl.rendered();
    h.bodies.set("0:1:0", "a");
    h.ctl.rendered();
    h.ctl.rendered();
    h.flushLater();
    expect(h.notes().filter((n) => n.kind === "answer_shown")).toMatchObject([{ seg: 1, still_in_dom: true, q_selected: "0:1" }]);
  });

  it("sends card targets only after 800 ms without a render", () => {
    const h = harness();
    h.ctl.mount();
    h.msg({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "a", first: true });
    h.bodies.set("0:1:0", "a");
    h.ctl.rendered();
    h.advance(700);
    h.ctl.rendered();
    h.advance(700);
    expect(h.kinds()).not.toContain("card_targets");
    h.advance(100);
    expect(h.notes().filter((n) => n.kind === "card_targets")).toEqual([{ kind: "card_targets", bucket: "0:1:0" }]);
  });

  it("notes the profile shown when the combination changes and a session exists", () => {
    const h = harness();
    h.ctl.mount();
    h.ctl.rendered();
    expect(h.kinds()).not.toContain("profile_shown");
    h.msg({ type: "session", session_id: "s1", profile: { kind: "version", opt_id: 7, version_id: "v7", jd_sha256: "jd" } });
    h.ctl.rendered();
    h.setSelection(selection);
    expect(h.notes().filter((n) => n.kind === "profile_shown").map((n) => [n.tone, n.selected_opt_id])).toEqual([
      ["bad", null],
      ["ok", 7],
    ]);
  });
});
