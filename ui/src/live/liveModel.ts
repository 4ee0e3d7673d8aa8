// The live assistance as the UI knows it, built only from "gw://message" and "gw://status" events.
// A LiveModel is a value: every operation returns a new model and never touches its input (maps,
// sets and lists that change are replaced by changed copies), so a render may keep using the old one.

import { asRawSpans, compareSpans, type RawSpan } from "./termSpans";
import { firstDifference, isNonBlank, isRecord, numberOr, textOf } from "./text";

export { firstDifference, isNonBlank } from "./text";

export const RULE_VARIANTS = [
  "show_provisional",
  "done_confirms",
  "fallback_provisional",
  "late_revive",
  "keep_cancelled",
  "hold_until_done",
  "stale_answer",
  "seg_only_key",
  "follow_steal",
  "dup_revision",
] as const;

export type RuleVariant = (typeof RULE_VARIANTS)[number];
export type Variant = RuleVariant | null;

export function uiMutateVariant(value: unknown): Variant {
  return typeof value === "string" && (RULE_VARIANTS as readonly string[]).includes(value) ? (value as RuleVariant) : null;
}

export interface GwMessageEvent {
  readonly msg?: unknown;
  readonly epoch?: unknown;
  readonly recv_ms?: unknown;
  readonly src?: unknown;
}

export type BucketState = "streaming" | "adopted" | "done" | "error" | "severed" | "cancelled";

export interface AnswerBucket {
  readonly key: string;
  readonly epoch: number;
  readonly seg: number;
  readonly trigger: number;
  readonly state: BucketState;
  readonly text: string;
  readonly chunks: number;
  readonly streamedTerms: readonly RawSpan[];
  readonly terms: readonly RawSpan[];
  readonly confirmedMs?: number | null;
  readonly confirmedBy?: "adopted" | "fallback";
  readonly basis?: "final" | "partial";
  readonly streamClosed: boolean;
  readonly lastIndex?: number;
  readonly indexAnomaly?: string;
  readonly firstMs?: number | null;
  readonly lastMs?: number | null;
  readonly answerPlain?: string;
  readonly match?: "exact" | "mismatch";
  readonly diffAt?: number;
  readonly ttftMs?: number;
  readonly fallback?: boolean;
  readonly termsDiff?: string | null;
  readonly reason?: string;
  readonly code?: string;
  readonly adoptedEditRatio?: number;
  readonly wastedChars?: number;
}

export interface QuestionSegment {
  readonly epoch: number;
  readonly seg: number;
  readonly partial: string;
  readonly firstMs: number | null;
  readonly final?: string;
  readonly finalLatencyMs?: number;
  readonly revisions: readonly string[];
}

export interface CaptureGap {
  readonly id: number;
  readonly epoch: number;
  readonly gapMs: number;
  readonly reason: string;
  readonly hint: string;
  readonly attempt: number;
  readonly serverTsMs: number;
  readonly recvMs: number | null;
}

export type RecordStateName = "off" | "on" | "saving" | "failed";

export interface RecordState {
  readonly state: RecordStateName;
  readonly reason: string;
  readonly interviewId: number | null;
  readonly lost: boolean;
}

// A capture or recognizer report kept as received, plus its receive time.
export type StateReport = Readonly<Record<string, unknown>> & { readonly recvMs: number | null };

export interface LastError {
  readonly reason: string;
  readonly fatal: boolean;
  readonly recvMs: number | null;
}

export interface DegradedEntry {
  readonly stage: string;
  readonly reason: string;
  readonly action: string;
  readonly recvMs: number | null;
}

export interface Retraction {
  readonly reason?: string;
}

export interface LiveCounts {
  readonly delta: number;
  readonly done: number;
  readonly cancelled: number;
  readonly adopted: number;
  readonly error: number;
  readonly gap: number;
  readonly late: number;
}

export interface LiveModel {
  readonly sessionId: string;
  readonly epoch: number;
  readonly segments: ReadonlyMap<string, QuestionSegment>;
  readonly buckets: ReadonlyMap<string, AnswerBucket>;
  readonly discarded: readonly AnswerBucket[];
  readonly severed: readonly AnswerBucket[];
  readonly retired: ReadonlySet<string>;
  readonly earlyAdopted: ReadonlyMap<string, number | null>;
  readonly retractions: ReadonlyMap<string, Retraction>;
  readonly gaps: readonly CaptureGap[];
  readonly capture: StateReport | null;
  readonly asr: StateReport | null;
  readonly profile: Readonly<Record<string, unknown>> | null;
  readonly record: RecordState | null;
  readonly lastError: LastError | null;
  readonly degraded: readonly DegradedEntry[];
  readonly unhandled: ReadonlyMap<string, number>;
  readonly counts: LiveCounts;
}

export function emptyLiveModel(): LiveModel {
  return {
    sessionId: "",
    epoch: 0,
    segments: new Map(),
    buckets: new Map(),
    discarded: [],
    severed: [],
    retired: new Set(),
    earlyAdopted: new Map(),
    retractions: new Map(),
    gaps: [],
    capture: null,
    asr: null,
    profile: null,
    record: null,
    lastError: null,
    degraded: [],
    unhandled: new Map(),
    counts: { delta: 0, done: 0, cancelled: 0, adopted: 0, error: 0, gap: 0, late: 0 },
  };
}

export function questionKey(epoch: number, seg: number): string {
  return `${epoch}:${seg}`;
}

export function bucketKey(epoch: number, seg: number, trigger: number): string {
  return `${epoch}:${seg}:${trigger}`;
}

function isConfirmed(b: AnswerBucket): boolean {
  return b.confirmedBy !== undefined;
}

// The confirmation rule: an answer's text is received all along but shown only once confirmed.
export function isAnswerVisible(bucket: AnswerBucket, variant: Variant): boolean {
  if (variant === "show_provisional") return true;
  if (!isConfirmed(bucket)) return false;
  if (variant === "hold_until_done") return bucket.streamClosed;
  return true;
}

export function isOpenBucket(bucket: AnswerBucket): boolean {
  return !bucket.streamClosed && (bucket.state === "streaming" || bucket.state === "adopted");
}

type Draft = { -readonly [K in keyof LiveModel]: LiveModel[K] };
type BucketDraft = { -readonly [K in keyof AnswerBucket]: AnswerBucket[K] };

function withEntry<K, V>(map: ReadonlyMap<K, V>, key: K, value: V): Map<K, V> {
  const next = new Map(map);
  next.set(key, value);
  return next;
}

function withoutEntry<K, V>(map: ReadonlyMap<K, V>, key: K): Map<K, V> {
  const next = new Map(map);
  next.delete(key);
  return next;
}

function bump(map: ReadonlyMap<string, number>, key: string): Map<string, number> {
  return withEntry(map, key, (map.get(key) ?? 0) + 1);
}

function freshBucket(key: string, epoch: number, seg: number, trigger: number): AnswerBucket {
  return {
    key,
    epoch,
    seg,
    trigger,
    state: "streaming",
    text: "",
    chunks: 0,
    streamedTerms: [],
    terms: [],
    streamClosed: false,
  };
}

const ANSWER_TYPES = new Set(["answer_delta", "answer_done", "answer_adopted", "answer_error", "answer_cancelled"]);

const CLOUD_ASR_STATES: ReadonlyMap<unknown, string> = new Map([
  ["connecting", "loading"],
  ["ready", "ready"],
  ["reconnecting", "restarting"],
  ["failed", "failed"],
]);

function isFiniteNumber(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

function receiveTime(ev: GwMessageEvent): number | null {
  return isFiniteNumber(ev.recv_ms) ? ev.recv_ms : null;
}

export function applyLiveMessage(model: LiveModel, event: GwMessageEvent, variant: Variant): LiveModel {
  const next: Draft = { ...model };
  const k = variant === "seg_only_key" ? 0 : numberOr(event.epoch, 0);
  const m: Record<string, unknown> = isRecord(event.msg) ? event.msg : {};
  const recv = receiveTime(event);
  const type = m.type === undefined || m.type === null ? "(无 type)" : textOf(m.type);
  const counts = (field: keyof LiveCounts) => {
    next.counts = { ...next.counts, [field]: next.counts[field] + 1 };
  };
  // A message lacking the keys that place it is not applied; it shows up as unconsumed.
  const ignore = () => {
    next.unhandled = bump(model.unhandled, type);
    return next;
  };

  if (ANSWER_TYPES.has(type)) {
    if (!isFiniteNumber(m.seg) || !isFiniteNumber(m.trigger_idx)) return ignore();
    const key = bucketKey(k, m.seg, m.trigger_idx);
    if (variant !== "late_revive" && model.retired.has(key)) {
      counts("late");
      return next;
    }
    return applyAnswer(next, type, m, k, m.seg, m.trigger_idx, key, recv, variant, ignore, counts);
  }

  switch (type) {
    case "session": {
      next.sessionId = textOf(m.session_id);
      next.epoch = k;
      next.profile = isRecord(m.profile) ? m.profile : null;
      if (isRecord(m.record)) {
        const prev = model.record;
        const on = m.record.state === "on";
        const failedBefore = prev?.state === "failed";
        next.record = {
          state: on && failedBefore ? "failed" : on ? "on" : "off",
          reason: on && failedBefore ? prev.reason : on ? "" : textOf(m.record.reason),
          interviewId: prev?.interviewId ?? null,
          lost: prev?.lost ?? false,
        };
      }
      return next;
    }
    case "interview_record": {
      const prev = model.record;
      const failed = m.state === "failed";
      next.record = {
        state: failed ? "failed" : "saving",
        reason: textOf(m.reason),
        interviewId: typeof m.interview_id === "number" ? m.interview_id : (prev?.interviewId ?? null),
        lost: failed || (prev?.lost ?? false),
      };
      return next;
    }
    case "partial":
    case "final": {
      if (!isFiniteNumber(m.seg)) return ignore();
      const qk = questionKey(k, m.seg);
      const seg: QuestionSegment = model.segments.get(qk) ?? {
        epoch: k,
        seg: m.seg,
        partial: "",
        firstMs: recv,
        revisions: [],
      };
      const text = textOf(m.text);
      let updated: QuestionSegment =
        type === "partial"
          ? { ...seg, partial: text }
          : { ...seg, partial: "", final: text, finalLatencyMs: isFiniteNumber(m.latency_ms) ? m.latency_ms : undefined };
      if (variant === "dup_revision" && isNonBlank(text) && !seg.revisions.includes(text)) {
        updated = { ...updated, revisions: [...seg.revisions, text] };
      }
      next.segments = withEntry(model.segments, qk, updated);
      return next;
    }
    case "reconnect": {
      next.gaps = [
        ...model.gaps,
        {
          id: model.counts.gap + 1,
          epoch: k,
          gapMs: numberOr(m.gap_ms, 0),
          reason: textOf(m.reason),
          hint: textOf(m.hint),
          attempt: numberOr(m.attempt, 0),
          serverTsMs: numberOr(m.ts_ms, 0),
          recvMs: recv,
        },
      ];
      counts("gap");
      return next;
    }
    case "capture_state":
      next.capture = { ...m, recvMs: recv };
      return next;
    case "asr_state": {
      if (typeof m.location === "string" && m.location !== "") {
        next.asr = { ...m, recvMs: recv };
      } else {
        // The gateway's own cloud recognizer, put into the form of the desktop's reports.
        next.asr = {
          type: "asr_state",
          state: CLOUD_ASR_STATES.get(m.state) ?? "failed",
          code: textOf(m.reason),
          detail: "",
          hint: textOf(m.hint),
          engine: "fun-asr-realtime(cloud)",
          version: "",
          model: "",
          model_dir: null,
          pid: 0,
          location: "cloud",
          ts_ms: numberOr(m.ts_ms, 0),
          recvMs: recv,
        };
      }
      return next;
    }
    case "error":
      next.lastError = { reason: textOf(m.reason), fatal: m.fatal === true, recvMs: recv };
      return next;
    case "degraded":
      next.degraded = [
        ...model.degraded,
        { stage: textOf(m.stage), reason: textOf(m.reason), action: textOf(m.action), recvMs: recv },
      ];
      return next;
    default:
      next.unhandled = bump(model.unhandled, type);
      return next;
  }
}

// An answer bucket as the delta, done and error messages find it: the existing one, or a new one
// that an early adoption confirms at once.
function bucketFor(next: Draft, key: string, k: number, seg: number, trigger: number): AnswerBucket {
  const found = next.buckets.get(key);
  if (found) return found;
  const fresh = freshBucket(key, k, seg, trigger);
  if (!next.earlyAdopted.has(key)) return fresh;
  return { ...fresh, confirmedMs: next.earlyAdopted.get(key) ?? null, confirmedBy: "adopted" };
}

function applyAnswer(
  next: Draft,
  type: string,
  m: Record<string, unknown>,
  k: number,
  seg: number,
  trigger: number,
  key: string,
  recv: number | null,
  variant: Variant,
  ignore: () => LiveModel,
  counts: (field: keyof LiveCounts) => void,
): LiveModel {
  switch (type) {
    case "answer_delta": {
      if (typeof m.delta !== "string") return ignore();
      const b: BucketDraft = { ...bucketFor(next, key, k, seg, trigger) };
      let anomaly = b.indexAnomaly ?? "";
      if (b.streamClosed) anomaly += `[${b.state} 之后仍收到 index=${textOf(m.index)}]`;
      if (typeof m.index === "number") {
        if (b.lastIndex !== undefined && !(m.index > b.lastIndex)) anomaly += `[index 未递增：${b.lastIndex}→${m.index}]`;
        b.lastIndex = m.index;
      }
      if (anomaly !== "") b.indexAnomaly = anomaly;
      b.text += m.delta;
      b.chunks += 1;
      if (b.basis === undefined && typeof m.fallback === "boolean") {
        b.basis = m.fallback && variant !== "fallback_provisional" ? "final" : "partial";
      }
      if (b.basis === "final" && b.confirmedBy === undefined) {
        b.confirmedMs = recv;
        b.confirmedBy = "fallback";
      }
      if (Array.isArray(m.terms) && m.terms.length > 0) {
        b.streamedTerms = [...b.streamedTerms, ...asRawSpans(m.terms)];
        b.terms = b.streamedTerms;
      }
      if (m.first === true && b.firstMs === undefined) b.firstMs = recv;
      b.lastMs = recv;
      next.buckets = withEntry(next.buckets, key, b);
      counts("delta");
      return next;
    }
    case "answer_done": {
      const b: BucketDraft = { ...bucketFor(next, key, k, seg, trigger) };
      const plain = textOf(m.answer_plain);
      const doneTerms = asRawSpans(m.terms);
      b.state = "done";
      b.streamClosed = true;
      b.answerPlain = plain;
      const d = firstDifference(b.text, plain);
      b.match = d === -1 ? "exact" : "mismatch";
      if (d === -1) delete b.diffAt;
      else b.diffAt = d;
      b.ttftMs = isFiniteNumber(m.ttft_ms) ? m.ttft_ms : undefined;
      b.fallback = typeof m.fallback === "boolean" ? m.fallback : undefined;
      b.termsDiff = compareSpans(b.streamedTerms, doneTerms);
      b.terms = doneTerms;
      if (variant === "done_confirms" && b.confirmedBy === undefined) {
        b.confirmedMs = recv;
        b.confirmedBy = "adopted";
      }
      next.buckets = withEntry(next.buckets, key, b);
      counts("done");
      return next;
    }
    case "answer_error": {
      const b: AnswerBucket = {
        ...bucketFor(next, key, k, seg, trigger),
        state: "error",
        streamClosed: true,
        reason: textOf(m.reason),
        code: textOf(m.code),
      };
      next.buckets = withEntry(next.buckets, key, b);
      counts("error");
      return next;
    }
    case "answer_adopted": {
      const b = next.buckets.get(key);
      if (b) {
        const adopted: BucketDraft = { ...b, state: "adopted" };
        adopted.adoptedEditRatio = isFiniteNumber(m.edit_ratio) ? m.edit_ratio : undefined;
        if (adopted.confirmedBy === undefined) {
          adopted.confirmedMs = recv;
          adopted.confirmedBy = "adopted";
        }
        next.buckets = withEntry(next.buckets, key, adopted);
      } else {
        next.earlyAdopted = withEntry(next.earlyAdopted, key, recv);
      }
      counts("adopted");
      return next;
    }
    default: {
      // answer_cancelled: the key is retired for good, whatever comes after it.
      const b = next.buckets.get(key);
      next.buckets =
        variant === "keep_cancelled" && b
          ? withEntry(next.buckets, key, { ...b, state: "cancelled" })
          : withoutEntry(next.buckets, key);
      const retired = new Set(next.retired);
      retired.add(key);
      next.retired = retired;
      if (b && isNonBlank(b.text) && isAnswerVisible(b, variant)) {
        const retraction: Retraction = typeof m.reason === "string" ? { reason: m.reason } : {};
        next.retractions = withEntry(next.retractions, questionKey(k, seg), retraction);
      }
      next.discarded = [
        ...next.discarded,
        {
          ...(b ?? freshBucket(key, k, seg, trigger)),
          state: "cancelled",
          wastedChars: isFiniteNumber(m.wasted_chars) ? m.wasted_chars : undefined,
        },
      ];
      counts("cancelled");
      return next;
    }
  }
}

// A link loss: every open answer is cut off where it stands and the session's own facts are dropped.
// The desktop's own capture goes on across a reconnect, so its state is kept.
export function severOpenAnswers(model: LiveModel): LiveModel {
  const buckets = new Map(model.buckets);
  const cut: AnswerBucket[] = [];
  for (const [key, b] of model.buckets) {
    if (!isOpenBucket(b)) continue;
    const severed: AnswerBucket = { ...b, state: "severed" };
    buckets.set(key, severed);
    cut.push(severed);
  }
  return {
    ...model,
    buckets,
    severed: [...model.severed, ...cut],
    sessionId: "",
    capture: model.capture && model.capture.source === "desktop_wasapi_loopback" ? model.capture : null,
    profile: null,
    degraded: [],
  };
}

export function adoptLinkEpoch(model: LiveModel, epoch: number): LiveModel {
  return { ...model, epoch };
}
