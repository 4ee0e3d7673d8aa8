// Which questions the live view lists, what each one's answer pane holds and which one is selected.
// Everything here is derived from the model at each render; only the FollowState is kept by the view.

import {
  isAnswerVisible,
  questionKey,
  type AnswerBucket,
  type LiveModel,
  type Variant,
} from "./liveModel";
import { isNonBlank } from "./text";

export interface QuestionEntry {
  readonly key: string;
  readonly epoch: number;
  readonly seg: number;
  readonly text: string;
  readonly final: boolean;
}

export type AnswerView =
  | { readonly kind: "answer"; readonly bucket: AnswerBucket; readonly borrowed: boolean }
  | { readonly kind: "waiting"; readonly phase: "listening" | "preparing" }
  | { readonly kind: "failed"; readonly reason: string; readonly code: string }
  | { readonly kind: "cut"; readonly hadAttempt: boolean }
  | { readonly kind: "retracted"; readonly reason?: string };

export interface FollowState {
  readonly follow: boolean;
  readonly pinned: string | null;
  readonly latestAtPin: string | null;
}

export interface FollowView {
  readonly selected: QuestionEntry | null;
  readonly follow: boolean;
  readonly newer: number;
  readonly latest: QuestionEntry | null;
}

export const followLatest: FollowState = { follow: true, pinned: null, latestAtPin: null };

export function listQuestions(model: LiveModel, variant: Variant): QuestionEntry[] {
  const segments = [...model.segments.values()].sort((a, b) => a.epoch - b.epoch || a.seg - b.seg);
  const out: QuestionEntry[] = [];
  for (const s of segments) {
    const text = s.final !== undefined ? s.final : s.partial;
    if (!isNonBlank(text)) continue;
    const key = questionKey(s.epoch, s.seg);
    const hasFinal = s.final !== undefined;
    if (variant === "dup_revision" && s.revisions.length >= 2) {
      s.revisions.forEach((rev, i) => {
        const last = i === s.revisions.length - 1;
        out.push({ key: `${key}#${i}`, epoch: s.epoch, seg: s.seg, text: rev, final: last && hasFinal });
      });
    } else {
      out.push({ key, epoch: s.epoch, seg: s.seg, text, final: hasFinal });
    }
  }
  return out;
}

export function bucketsOfQuestion(model: LiveModel, entry: QuestionEntry): AnswerBucket[] {
  const out: AnswerBucket[] = [];
  for (const b of model.buckets.values()) if (b.epoch === entry.epoch && b.seg === entry.seg) out.push(b);
  return out;
}

function highestTrigger(buckets: readonly AnswerBucket[]): AnswerBucket {
  let best = buckets[0];
  for (const b of buckets) if (b.trigger > best.trigger) best = b;
  return best;
}

export function answerViewFor(
  model: LiveModel,
  entry: QuestionEntry,
  current: boolean,
  variant: Variant,
  questions: readonly QuestionEntry[],
): AnswerView {
  const all = bucketsOfQuestion(model, entry);
  const eligible = all.filter(
    (b) => isAnswerVisible(b, variant) && (b.state !== "cancelled" || variant === "keep_cancelled"),
  );
  if (eligible.length > 0) return { kind: "answer", bucket: highestTrigger(eligible), borrowed: false };
  if (variant === "stale_answer") {
    const at = questions.findIndex((q) => q.key === entry.key);
    for (let i = at - 1; i >= 0; i -= 1) {
      const earlier = answerViewFor(model, questions[i], false, null, questions);
      if (earlier.kind === "answer") return { kind: "answer", bucket: earlier.bucket, borrowed: true };
    }
  }
  const retraction = model.retractions.get(questionKey(entry.epoch, entry.seg));
  if (retraction && all.length === 0 && retraction.reason !== "final_empty") {
    return retraction.reason === undefined ? { kind: "retracted" } : { kind: "retracted", reason: retraction.reason };
  }
  if (all.length > 0 && all.every((b) => b.state === "error")) {
    const failed = highestTrigger(all);
    return { kind: "failed", reason: failed.reason ?? "", code: failed.code ?? "" };
  }
  if (current) {
    const hasFinal = model.segments.get(questionKey(entry.epoch, entry.seg))?.final !== undefined;
    return { kind: "waiting", phase: hasFinal ? "preparing" : "listening" };
  }
  return { kind: "cut", hadAttempt: all.length > 0 };
}

export type BucketDisplayState = "streaming" | "done" | "error" | "severed";

export function bucketDisplayState(bucket: AnswerBucket): BucketDisplayState {
  if (bucket.state === "severed") return "severed";
  if (bucket.state === "error") return "error";
  return bucket.streamClosed ? "done" : "streaming";
}

export function isQuotaCode(code: unknown): boolean {
  return code === "quota_exceeded" || code === "quota_unavailable" || code === "quota_unattributed";
}

export function answerStateText(view: Exclude<AnswerView, { kind: "answer" }>): string {
  switch (view.kind) {
    case "waiting":
      return view.phase === "listening"
        ? "正在听题…问题说完、回答确认后会显示在这里。"
        : "正在准备这道题的回答…确认后立即显示。";
    case "failed":
      if (isQuotaCode(view.code)) return "这道题没有生成回答 —— " + (view.reason || "额度不足。");
      if (view.code === "rate_limited") return "这道题没有生成回答 —— " + (view.reason || "本小时次数已用完。");
      return "这道题的回答生成失败（模型服务出错，不是额度问题）" + (view.reason ? "：" + view.reason : "") + "。";
    case "cut":
      return view.hadAttempt
        ? "连接已断开 / 会话已结束，这道题的回答还没确认，没有可显示的内容。"
        : "连接已断开 / 会话已结束，没有收到这道题的回答。";
    case "retracted":
      return view.reason === "session_close" ? "会话已结束，这道题的回答没有生成完，已撤回。" : "这道题的回答已被撤回。";
  }
}

export function resolveFollow(state: FollowState, questions: readonly QuestionEntry[], variant: Variant): FollowView {
  const latest = questions.length > 0 ? questions[questions.length - 1] : null;
  const pinned = state.pinned === null ? undefined : questions.find((q) => q.key === state.pinned);
  if (state.follow || !pinned) return { selected: latest, follow: true, newer: 0, latest };
  const at = questions.findIndex((q) => q.key === state.latestAtPin);
  const newer = at < 0 ? 0 : questions.length - 1 - at;
  if (variant === "follow_steal" && newer > 0) return { selected: latest, follow: false, newer, latest };
  return { selected: pinned, follow: false, newer, latest };
}

export function pickQuestion(questions: readonly QuestionEntry[], key: string): FollowState {
  const last = questions.length > 0 ? questions[questions.length - 1] : null;
  if (!last || last.key === key || !questions.some((q) => q.key === key)) return followLatest;
  return { follow: false, pinned: key, latestAtPin: last.key };
}
