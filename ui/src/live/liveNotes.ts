// The telemetry notes of the live view: what it put on screen and when, written into the running
// session's evidence log through `gw_note`. These builders only shape the notes; the view measures
// the page and sends them.

import type { CardFailure, CardLookupState, CardObject, CardPanelEntry, LoadingPhase, SuppressionWindow } from "./cardLookup";
import { failurePolicy } from "./cardLookup";
import type { GwStatus } from "./gwStatus";
import { isAnswerVisible, type AnswerBucket, type CaptureGap, type GwMessageEvent, type LiveModel, type Variant } from "./liveModel";
import type { LiveVersionSelection, VersionSummary } from "./liveVersion";
import type { Geometry } from "./geometry";
import { compareSpans, countNonBmp, splitTermSpans, type TermSpan } from "./termSpans";
import { cpHead, cpLength, isRecord } from "./text";

export type Note = { kind: string } & Record<string, unknown>;

const orNull = <T>(v: T | undefined): T | null => (v === undefined ? null : v);

export function linkLossBannerNote(banner: "link_down" | "link_closed", status: GwStatus, shownMs: number): Note {
  return {
    kind: "banner",
    banner,
    shown_ms: shownMs,
    status_ts_ms: status.ts_ms,
    attempt: status.attempt ?? 0,
    epoch: status.epoch ?? 0,
    detail: status.detail,
  };
}

export function recoveredBannerNote(status: GwStatus, shownMs: number): Note {
  return {
    kind: "banner",
    banner: "link_recovered",
    shown_ms: shownMs,
    status_ts_ms: status.ts_ms,
    epoch: status.epoch ?? 0,
    attempt: status.attempt ?? 0,
    down_ms: status.down_ms ?? 0,
  };
}

export function gapBannerNote(gap: CaptureGap | undefined, recvMs: unknown, shownMs: number): Note {
  return {
    kind: "banner",
    banner: "capture_gap",
    shown_ms: shownMs,
    gap_id: gap ? gap.id : null,
    gap_ms: gap ? gap.gapMs : null,
    reason: gap ? gap.reason : null,
    server_ts_ms: gap ? gap.serverTsMs : null,
    recv_ms: typeof recvMs === "number" ? recvMs : null,
  };
}

// `open` are the buckets that were open just before severing, `frozen` the bucket count then.
export function linkDownSnapshotNote(status: GwStatus, open: readonly AnswerBucket[], frozen: number, observedMs: number): Note {
  return {
    kind: "link_down_snapshot",
    epoch: status.epoch ?? 0,
    detail: status.detail,
    status_ts_ms: status.ts_ms,
    observed_ms: observedMs,
    severed: open.map((b) => ({
      seg: b.seg,
      trigger: b.trigger,
      chunks: b.chunks,
      len_cp: cpLength(b.text),
      terms: b.terms.length,
      first_ms: orNull(b.firstMs),
      last_ms: orNull(b.lastMs),
      head: cpHead(b.text, 40),
    })),
    frozen_buckets: frozen,
  };
}

export function uiMutateNote(variant: Variant, event: GwMessageEvent): Note {
  return { kind: "ui_mutate", value: variant, epoch: typeof event.epoch === "number" ? event.epoch : 0 };
}

export interface StatusReadings {
  readonly shownMs: number;
  readonly domCapture: string | null;
  readonly domAsr: string | null;
  readonly domPhase: string;
  readonly domControls: Record<string, unknown>;
}

export function statusShownNote(event: GwMessageEvent, page: StatusReadings): Note {
  const m = isRecord(event.msg) ? event.msg : {};
  return {
    kind: "status_shown",
    msg_type: orNull(m.type),
    state: orNull(m.state),
    signal: orNull(m.signal),
    recv_ms: orNull(event.recv_ms),
    shown_ms: page.shownMs,
    dom_capture: page.domCapture,
    dom_asr: page.domAsr,
    src: event.src === undefined || event.src === null ? "gateway" : event.src,
    dom_phase: page.domPhase,
    dom_controls: page.domControls,
  };
}

export function liveVersionRequestedNote(selection: LiveVersionSelection | null, ts: number): Note {
  return {
    kind: "live_version_requested",
    opt_id: selection ? selection.opt_id : null,
    version_id: selection ? orNull(selection.version_id) : null,
    jd_sha256: selection ? orNull(selection.jd_sha256) : null,
    placeholders: selection ? selection.placeholders : null,
    ts,
  };
}

export function captureRequestNote(paused: boolean, sent: unknown, ts: number): Note {
  return { kind: "capture_request", paused, sent, ts };
}

// The note is sent again only when one of these changed.
export function profileShownKey(model: LiveModel, selection: LiveVersionSelection | null, summary: VersionSummary): string {
  return JSON.stringify([
    model.epoch,
    model.sessionId,
    model.profile ? orNull(model.profile.prefix_sha256) : null,
    selection ? selection.opt_id : null,
    summary.tone,
  ]);
}

export function profileShownNote(
  model: LiveModel,
  selection: LiveVersionSelection | null,
  summary: VersionSummary,
  ts: number,
): Note {
  return {
    kind: "profile_shown",
    epoch: model.epoch,
    session_id: model.sessionId,
    tone: summary.tone,
    label: summary.label,
    bank: summary.bank,
    selected_opt_id: selection ? selection.opt_id : null,
    profile: model.profile,
    ts,
  };
}

export function qaPickNote(q: string, follow: boolean, latest: string | null, ts: number): Note {
  return { kind: "qa_pick", q, follow, latest, ts };
}

export function qaLatestNote(latest: string | null, ts: number): Note {
  return { kind: "qa_latest", latest, ts };
}

export interface ShownDetection {
  readonly state: string;
  readonly domText: string;
}

export function answerShownNote(
  bucket: AnswerBucket,
  detected: ShownDetection,
  stillInDom: boolean,
  qSelected: string | null,
  shownMs: number,
): Note {
  return {
    kind: "answer_shown",
    epoch: bucket.epoch,
    seg: bucket.seg,
    trigger: bucket.trigger,
    shown_ms: shownMs,
    state: detected.state,
    dom_len_cp: cpLength(detected.domText),
    dom_head: cpHead(detected.domText, 16),
    still_in_dom: stillInDom,
    confirmed_ms: orNull(bucket.confirmedMs),
    confirmed_by: orNull(bucket.confirmedBy),
    q_selected: qSelected,
  };
}

export function assemblyCheckNote(bucket: AnswerBucket, msg: Record<string, unknown>): Note {
  const server = typeof msg.answer_plain === "string" ? msg.answer_plain : "";
  return {
    kind: "assembly_check",
    epoch: bucket.epoch,
    seg: bucket.seg,
    trigger: bucket.trigger,
    chunks: bucket.chunks,
    client_text: bucket.text,
    server_answer_plain: server,
    match: orNull(bucket.match),
    diff_at: orNull(bucket.diffAt),
    index_anomaly: orNull(bucket.indexAnomaly),
    first_ms: orNull(bucket.firstMs),
    client_len_cp: cpLength(bucket.text),
    server_len_cp: cpLength(server),
  };
}

// `rendered` is the read-back of the bucket's body when that body is in the page, else null.
export function renderCheckNote(
  bucket: AnswerBucket,
  variant: Variant,
  rendered: { text: string; spans: TermSpan[] } | null,
): Note {
  const unconfirmed = !isAnswerVisible(bucket, variant);
  const split = splitTermSpans(bucket.text, bucket.terms);
  const shown = !unconfirmed && rendered !== null;
  let nonbmpTerms = 0;
  for (const t of bucket.terms) if (typeof t.term === "string") nonbmpTerms += countNonBmp(t.term);
  return {
    kind: "render_check",
    epoch: bucket.epoch,
    seg: bucket.seg,
    trigger: bucket.trigger,
    unconfirmed,
    server_terms: bucket.terms,
    streamed_terms: bucket.streamedTerms,
    streamed_vs_full: compareSpans(bucket.streamedTerms, bucket.terms),
    rendered_spans: shown ? rendered.spans : null,
    rendered_text: shown ? rendered.text : null,
    rendered_missing: shown ? null : unconfirmed ? "未确认，正文不上屏（ADR-105）" : "渲染后 DOM 里找不到这一桶",
    dom_vs_server: shown ? compareSpans(rendered.spans, bucket.terms) : "没有 DOM",
    split_anomalies: split.anomalies,
    split_skipped: split.skipped,
    nonbmp_plain: countNonBmp(bucket.text),
    nonbmp_terms: nonbmpTerms,
  };
}

export function cardTargetsNote(
  bucket: AnswerBucket,
  dpr: number,
  screen: { x: number; y: number },
  viewport: { w: number; h: number },
  targets: readonly unknown[],
): Note {
  return {
    kind: "card_targets",
    epoch: bucket.epoch,
    seg: bucket.seg,
    trigger: bucket.trigger,
    bucket: bucket.key,
    dpr,
    screen_origin: screen,
    viewport,
    targets,
  };
}

export interface TermClick {
  readonly term: string;
  readonly attrTerm: string | null;
  readonly spanAttr: string | null;
  readonly bucket: string | null;
  readonly isTrusted: boolean;
  readonly clientX: number;
  readonly clientY: number;
}

export function cardClickNote(click: TermClick, route: string, after: CardLookupState): Note {
  return {
    kind: "card_click",
    term: click.term,
    attr_term: click.attrTerm,
    span_idx: click.spanAttr === null ? null : Number(click.spanAttr),
    bucket: click.bucket,
    is_trusted: click.isTrusted,
    client_x: click.clientX,
    client_y: click.clientY,
    route,
    seq: after.open ? after.open.seq : null,
    clicks: after.clicks,
    lookups: after.lookups,
    hits: after.hits,
  };
}

export interface PanelReadings {
  readonly shownMs: number;
  readonly domTerm: string | null;
  readonly domText: string | null;
  readonly domButtons: string[] | null;
  readonly domAutoBadge: boolean;
  readonly domRetryDisabled: boolean | null;
  readonly domRetryRect: Geometry | null;
}

function panelFields(page: PanelReadings): Record<string, unknown> {
  return {
    shown_ms: page.shownMs,
    dom_term: page.domTerm,
    dom_text: page.domText,
    dom_buttons: page.domButtons,
    dom_auto_badge: page.domAutoBadge,
    dom_retry_disabled: page.domRetryDisabled,
    dom_retry_rect: page.domRetryRect,
  };
}

function cardFields(card: CardObject | null): Record<string, unknown> {
  return {
    source: card ? orNull(card.source) : null,
    tier: card ? orNull(card.tier) : null,
    reviewed: card ? orNull(card.reviewed) : null,
  };
}

function failureFields(failure: CardFailure | null): Record<string, unknown> {
  return {
    err: failure ? failure.reason : null,
    err_status: failure ? failure.status : null,
    err_kind: failure ? failure.kind : null,
    err_origin: failure ? failure.origin : null,
    policy_retry: failure ? failurePolicy(failure).retry : null,
  };
}

export function cardShownCacheNote(page: PanelReadings, entry: CardPanelEntry & { state: "ready" }, after: CardLookupState): Note {
  return {
    kind: "card_shown",
    ...panelFields(page),
    term: entry.term,
    seq: entry.seq,
    state: "ready",
    cached: true,
    applied: true,
    reason: "缓存命中（没有发查询）",
    took_ms: 0,
    ...cardFields(entry.card),
    ...failureFields(null),
    panel_term: after.open ? after.open.term : null,
  };
}

export interface CardResponse {
  readonly term: string;
  readonly seq: number;
  readonly card: CardObject | null;
  readonly failure: CardFailure | null;
  readonly took: number;
  readonly applied: boolean;
  readonly reason: string;
}

export function cardShownResponseNote(
  page: PanelReadings,
  response: CardResponse,
  after: CardLookupState,
  window: SuppressionWindow | null,
): Note {
  return {
    kind: "card_shown",
    ...panelFields(page),
    term: response.term,
    seq: response.seq,
    state: response.card ? "ready" : "error",
    cached: false,
    applied: response.applied,
    reason: response.reason,
    took_ms: Math.round(response.took),
    ...cardFields(response.card),
    ...failureFields(response.failure),
    panel_term: after.open ? after.open.term : null,
    suppress_until_ms: window ? window.until : null,
    suppress_exact: window ? window.exact : null,
  };
}

export function cardRetryNote(
  term: string,
  route: string,
  after: CardLookupState,
  remaining: number,
  cooldown: number,
  domRetryDisabled: boolean | null,
): Note {
  return {
    kind: "card_retry",
    term,
    route,
    seq: after.open ? after.open.seq : null,
    clicks: after.clicks,
    lookups: after.lookups,
    hits: after.hits,
    throttled: route === "throttled",
    remain_ms: Math.round(remaining),
    cooldown_ms: cooldown,
    dom_retry_disabled: domRetryDisabled,
  };
}

export function cardClosedNote(term: string, how: "esc" | "button"): Note {
  return { kind: "card_closed", term, how };
}

export function cardPhaseNote(
  term: string,
  seq: number,
  phase: LoadingPhase,
  elapsed: number,
  shownMs: number,
  domPhase: string | null,
  domText: string | null,
): Note {
  return {
    kind: "card_phase",
    term,
    seq,
    phase,
    elapsed_ms: Math.round(elapsed),
    shown_ms: shownMs,
    dom_phase: domPhase,
    dom_text: domText,
  };
}
