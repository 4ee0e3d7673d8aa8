import { describe, expect, it } from "vitest";
import { applyCardResponse, emptyCardLookupState, openCard, retryCard } from "./cardLookup";
import { idleStatus, type GwStatus } from "./gwStatus";
import { applyLiveMessage, emptyLiveModel, type LiveModel, type Variant } from "./liveModel";
import {
  answerShownNote,
  assemblyCheckNote,
  cardClickNote,
  cardRetryNote,
  cardShownCacheNote,
  cardShownResponseNote,
  gapBannerNote,
  linkDownSnapshotNote,
  linkLossBannerNote,
  liveVersionRequestedNote,
  profileShownKey,
  recoveredBannerNote,
  renderCheckNote,
  statusShownNote,
  type PanelReadings,
} from "./liveNotes";
import { versionSummary } from "./liveVersion";
import { readRenderedSpans, splitTermSpans } from "./termSpans";

type Msg = Record<string, unknown>;
const st = (state: string, extra: Partial<GwStatus> = {}): GwStatus => ({ ...idleStatus, state, ...extra });
function run(msgs: Msg[], variant: Variant = null, start = emptyLiveModel()): LiveModel {
  return msgs.reduce<LiveModel>((m, msg) => applyLiveMessage(m, { msg, epoch: 0, recv_ms: 500 }, variant), start);
}

describe("banner notes", () => {
  it("carry the status of the loss or recovery", () => {
    const s = st("reconnecting", { ts_ms: 10, detail: "eof", epoch: 1 });
    expect(linkLossBannerNote("link_down", s, 99)).toEqual({
      kind: "banner",
      banner: "link_down",
      shown_ms: 99,
      status_ts_ms: 10,
      attempt: 0,
      epoch: 1,
      detail: "eof",
    });
    expect(recoveredBannerNote(st("open", { ts_ms: 20, epoch: 2, attempt: 3 }), 30)).toEqual({
      kind: "banner",
      banner: "link_recovered",
      shown_ms: 30,
      status_ts_ms: 20,
      epoch: 2,
      attempt: 3,
      down_ms: 0,
    });
  });

  it("report the newest gap, or nulls without one", () => {
    const m = run([{ type: "reconnect", gap_ms: 1200, reason: "dev", ts_ms: 7 }]);
    expect(gapBannerNote(m.gaps[m.gaps.length - 1], 500, 600)).toEqual({
      kind: "banner",
      banner: "capture_gap",
      shown_ms: 600,
      gap_id: 1,
      gap_ms: 1200,
      reason: "dev",
      server_ts_ms: 7,
      recv_ms: 500,
    });
    expect(gapBannerNote(undefined, null, 1)).toMatchObject({ gap_id: null, gap_ms: null, reason: null, server_ts_ms: null, recv_ms: null });
  });
});

describe("link_down_snapshot", () => {
  it("lists the open buckets before severing", () => {
    const long = "长".repeat(39) + "😀尾巴";
    const m = run([{ type: "answer_delta", seg: 2, trigger_idx: 1, index: 1, delta: long, first: true, terms: [{ term: "长", start: 0, end: 1 }] }]);
    const note = linkDownSnapshotNote(st("reconnecting", { ts_ms: 3, detail: "eof" }), [...m.buckets.values()], 4, 77);
    expect(note).toEqual({
      kind: "link_down_snapshot",
      epoch: 0,
      detail: "eof",
      status_ts_ms: 3,
      observed_ms: 77,
      severed: [{ seg: 2, trigger: 1, chunks: 1, len_cp: 42, terms: 1, first_ms: 500, last_ms: 500, head: "长".repeat(39) + "😀" }],
      frozen_buckets: 4,
    });
  });
});

describe("status_shown", () => {
  it("defaults the source to gateway and nulls absent fields", () => {
    const page = { shownMs: 9, domCapture: "采集中", domAsr: null, domPhase: "辅助中", domControls: {} };
    expect(statusShownNote({ msg: { type: "error" }, recv_ms: 4 }, page)).toEqual({
      kind: "status_shown",
      msg_type: "error",
      state: null,
      signal: null,
      recv_ms: 4,
      shown_ms: 9,
      dom_capture: "采集中",
      dom_asr: null,
      src: "gateway",
      dom_phase: "辅助中",
      dom_controls: {},
    });
    expect(statusShownNote({ msg: { type: "capture_state", state: "capturing", signal: "sound" }, src: "client" }, page)).toMatchObject({
      state: "capturing",
      signal: "sound",
      src: "client",
    });
  });
});

describe("version notes", () => {
  it("live_version_requested nulls everything without a selection", () => {
    expect(liveVersionRequestedNote(null, 5)).toEqual({
      kind: "live_version_requested",
      opt_id: null,
      version_id: null,
      jd_sha256: null,
      placeholders: null,
      ts: 5,
    });
  });

  it("profile_shown changes its key with the epoch, session, prefix, selection and tone", () => {
    const m = run([{ type: "session", session_id: "s", profile: { kind: "none", prefix_sha256: "p" } }]);
    const key = profileShownKey(m, null, versionSummary(null, m.profile));
    expect(profileShownKey(m, null, versionSummary(null, m.profile))).toBe(key);
    const other = run([{ type: "session", session_id: "s", profile: { kind: "none", prefix_sha256: "q" } }]);
    expect(profileShownKey(other, null, versionSummary(null, other.profile))).not.toBe(key);
  });
});

describe("answer notes", () => {
  const streamed = [
    { type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "用😀和 Redis", fallback: true, first: true, terms: [{ term: "Redis", start: 4, end: 9 }] },
  ];

  it("answer_shown measures the body in code points", () => {
    const b = run(streamed).buckets.get("0:1:0")!;
    expect(answerShownNote(b, { state: "streaming", domText: "用😀和 Redis 以及更多的文字" }, true, "0:1", 42)).toEqual({
      kind: "answer_shown",
      epoch: 0,
      seg: 1,
      trigger: 0,
      shown_ms: 42,
      state: "streaming",
      dom_len_cp: 17,
      dom_head: "用😀和 Redis 以及更多的文",
      still_in_dom: true,
      confirmed_ms: 500,
      confirmed_by: "fallback",
      q_selected: "0:1",
    });
  });

  it("assembly_check compares the assembled and the final text", () => {
    const done = { type: "answer_done", seg: 1, trigger_idx: 0, answer_plain: "用😀和 Redis!" };
    const b = run([...streamed, done]).buckets.get("0:1:0")!;
    expect(assemblyCheckNote(b, done)).toEqual({
      kind: "assembly_check",
      epoch: 0,
      seg: 1,
      trigger: 0,
      chunks: 1,
      client_text: "用😀和 Redis",
      server_answer_plain: "用😀和 Redis!",
      match: "mismatch",
      diff_at: 9,
      index_anomaly: null,
      first_ms: 500,
      client_len_cp: 9,
      server_len_cp: 10,
    });
  });

  it("render_check of a confirmed, drawn answer compares the page with the gateway", () => {
    const b = run(streamed).buckets.get("0:1:0")!;
    const split = splitTermSpans(b.text, b.terms);
    const body = {
      nodeType: 1,
      textContent: b.text,
      childNodes: split.pieces.map((p) =>
        p.term === null
          ? { nodeType: 3, textContent: p.text, childNodes: [] }
          : { nodeType: 1, textContent: p.text, childNodes: [], hasAttribute: (n: string) => n === "data-term" },
      ),
    };
    expect(renderCheckNote(b, null, readRenderedSpans(body))).toMatchObject({
      kind: "render_check",
      unconfirmed: false,
      streamed_vs_full: null,
      rendered_spans: [{ term: "Redis", start: 4, end: 9 }],
      rendered_text: "用😀和 Redis",
      rendered_missing: null,
      dom_vs_server: null,
      split_anomalies: [],
      split_skipped: 0,
      nonbmp_plain: 1,
      nonbmp_terms: 0,
    });
  });

  it("render_check of an unconfirmed answer says why there is no DOM", () => {
    const b = run([{ ...streamed[0], fallback: false, terms: [{ term: "😀", start: 1, end: 2 }, { term: "x", start: 0, end: 9 }] }]).buckets.get(
      "0:1:0",
    )!;
    expect(renderCheckNote(b, null, null)).toMatchObject({
      unconfirmed: true,
      rendered_spans: null,
      rendered_text: null,
      rendered_missing: "未确认，正文不上屏（ADR-105）",
      dom_vs_server: "没有 DOM",
      split_skipped: 1,
      nonbmp_terms: 1,
    });
    const confirmed = run([streamed[0]]).buckets.get("0:1:0")!;
    expect(renderCheckNote(confirmed, null, null)).toMatchObject({ rendered_missing: "渲染后 DOM 里找不到这一桶", dom_vs_server: "没有 DOM" });
  });
});

describe("card notes", () => {
  const page: PanelReadings = {
    shownMs: 1,
    domTerm: "Redis",
    domText: "Redis缓存命中",
    domButtons: ["✕"],
    domAutoBadge: false,
    domRetryDisabled: null,
    domRetryRect: null,
  };

  it("card_click reports the open entry after the open", () => {
    const r = openCard(emptyCardLookupState(), "Redis", 0);
    const click = { term: "Redis", attrTerm: "Redis", spanAttr: "2", bucket: "0:1:0", isTrusted: true, clientX: 5, clientY: 6 };
    expect(cardClickNote(click, r.route, r.state)).toEqual({
      kind: "card_click",
      term: "Redis",
      attr_term: "Redis",
      span_idx: 2,
      bucket: "0:1:0",
      is_trusted: true,
      client_x: 5,
      client_y: 6,
      route: "fetch",
      seq: 1,
      clicks: 1,
      lookups: 1,
      hits: 0,
    });
  });

  it("card_shown in cache form", () => {
    let s = openCard(emptyCardLookupState(), "Redis", 0).state;
    s = applyCardResponse(s, "Redis", 1, { source: "kb", tier: "kb", reviewed: true }, null, 1, 1).state;
    const hit = openCard(s, "Redis", 2);
    expect(hit.state.open?.state).toBe("ready");
    if (hit.state.open?.state !== "ready") return;
    expect(cardShownCacheNote(page, hit.state.open, hit.state)).toMatchObject({
      kind: "card_shown",
      dom_term: "Redis",
      term: "Redis",
      seq: 1,
      state: "ready",
      cached: true,
      applied: true,
      reason: "缓存命中（没有发查询）",
      took_ms: 0,
      source: "kb",
      tier: "kb",
      reviewed: true,
      err: null,
      err_status: null,
      err_kind: null,
      err_origin: null,
      policy_retry: null,
      panel_term: "Redis",
    });
  });

  it("card_shown in response form carries the failure, its policy and the window", () => {
    const s = openCard(emptyCardLookupState(), "Redis", 0).state;
    const failure = { status: 502, kind: "generate_failed", reason: "挂了", origin: "" };
    const r = applyCardResponse(s, "Redis", 1, null, failure, 1234.6, 1000);
    const note = cardShownResponseNote(page, { term: "Redis", seq: 1, card: null, failure, took: 1234.6, applied: r.applied, reason: r.reason }, r.state, r.state.suppress.get("Redis") ?? null);
    expect(note).toMatchObject({
      state: "error",
      cached: false,
      applied: true,
      reason: "已上屏（错误态）",
      took_ms: 1235,
      source: null,
      err: "挂了",
      err_status: 502,
      err_kind: "generate_failed",
      err_origin: "",
      policy_retry: "after_window",
      panel_term: "Redis",
      suppress_until_ms: 121_000,
      suppress_exact: true,
    });
  });

  it("card_retry marks a throttled retry", () => {
    const s = openCard(emptyCardLookupState(), "Redis", 0).state;
    const first = retryCard(s, "Redis", 10);
    const second = retryCard(first.state, "Redis", 500);
    expect(cardRetryNote("Redis", second.route, second.state, second.gate.remaining, 2000, true)).toEqual({
      kind: "card_retry",
      term: "Redis",
      route: "throttled",
      seq: 2,
      clicks: 2,
      lookups: 2,
      hits: 0,
      throttled: true,
      remain_ms: 1510,
      cooldown_ms: 2000,
      dom_retry_disabled: true,
    });
  });
});
