// What the question list and the answer pane show, derived from the model, the rule variant, the
// displayed status and the follow state at each render.

import type { GwStatus } from "./gwStatus";
import type { AnswerBucket, LiveModel, QuestionSegment, Variant } from "./liveModel";
import { questionKey } from "./liveModel";
import {
  answerViewFor,
  bucketDisplayState,
  listQuestions,
  resolveFollow,
  type AnswerView,
  type BucketDisplayState,
  type FollowState,
  type FollowView,
  type QuestionEntry,
} from "./questions";

export function epochPrefix(epoch: number): string {
  return epoch === 0 ? "" : `[${epoch + 1}连] `;
}

export function questionNumberLabel(epoch: number, index: number): string {
  return `${epochPrefix(epoch)}第 ${index + 1} 题`;
}

export const NO_QUESTIONS_LINE = "还没有听到提问。点「开始辅助」后，面试官的问题会按时间列在这里。";
export const NO_QUESTION_HEADER = "还没有问题。";
export const NO_ANSWER_LINE = "识别到提问、回答确认后，答案会在这里逐字出现。";
export const SEVERED_LINE = "断线时正在传输 —— 这道题的回答不会再有后续了";

export function questionListMode(follow: boolean): string {
  return follow ? " · 跟随最新" : " · 查看历史";
}

export function questionTooltip(segment: QuestionSegment | undefined): string | undefined {
  if (!segment || segment.finalLatencyMs === undefined) return undefined;
  return `识别终稿 ${Math.round(segment.finalLatencyMs)}ms`;
}

export function segmentOf(model: LiveModel, entry: QuestionEntry): QuestionSegment | undefined {
  return model.segments.get(questionKey(entry.epoch, entry.seg));
}

export interface PaneState {
  readonly questions: readonly QuestionEntry[];
  readonly followView: FollowView;
  readonly views: ReadonlyMap<string, AnswerView>;
  readonly selectedView: AnswerView | null;
  readonly selectedAnswer: AnswerBucket | null;
  readonly renderedAnswers: readonly AnswerBucket[];
  readonly selectedIndex: number;
}

// Only questions of the live connection are still waiting for an answer; in every other status
// the current epoch is -1 and no question is current.
export function currentEpoch(status: GwStatus): number {
  return status.state === "open" ? (status.epoch ?? 0) : -1;
}

export function paneState(model: LiveModel, variant: Variant, status: GwStatus, follow: FollowState): PaneState {
  const questions = listQuestions(model, variant);
  const followView = resolveFollow(follow, questions, variant);
  const epoch = currentEpoch(status);
  const views = new Map<string, AnswerView>();
  for (const q of questions) views.set(q.key, answerViewFor(model, q, q.epoch === epoch, variant, questions));
  const selected = followView.selected;
  const selectedView = selected ? (views.get(selected.key) ?? null) : null;
  const selectedAnswer = selectedView?.kind === "answer" ? selectedView.bucket : null;
  const rendered = new Map<string, AnswerBucket>();
  for (const v of views.values()) if (v.kind === "answer" && !v.borrowed && !rendered.has(v.bucket.key)) rendered.set(v.bucket.key, v.bucket);
  if (selectedAnswer && !rendered.has(selectedAnswer.key)) rendered.set(selectedAnswer.key, selectedAnswer);
  return {
    questions,
    followView,
    views,
    selectedView,
    selectedAnswer,
    renderedAnswers: [...rendered.values()],
    selectedIndex: selected ? questions.findIndex((q) => q.key === selected.key) : -1,
  };
}

export function dotClass(view: AnswerView): string {
  return view.kind === "answer" ? bucketDisplayState(view.bucket) : view.kind;
}

export function historyBarText(selectedIndex: number, newer: number): { text: string; newer: string | null } {
  return { text: `正在查看历史第 ${selectedIndex + 1} 题`, newer: newer > 0 ? ` · 有 ${newer} 道新问题` : null };
}

export const DISPLAY_PILLS: Readonly<Record<BucketDisplayState, { text: string; cls: string }>> = {
  streaming: { text: "生成中", cls: "pill-info" },
  done: { text: "已完成", cls: "pill-ok" },
  error: { text: "失败", cls: "pill-bad" },
  severed: { text: "断线截断", cls: "pill-bad" },
};

export interface DiagItem {
  readonly text: string;
  readonly tone?: "ok" | "bad";
}

export function answerDiagnostics(bucket: AnswerBucket): { summary: string; items: DiagItem[] } {
  const troubled =
    (bucket.termsDiff !== undefined && bucket.termsDiff !== null) ||
    bucket.indexAnomaly !== undefined ||
    (bucket.match !== undefined && bucket.match !== "exact");
  const items: DiagItem[] = [];
  items.push({
    text:
      `${bucket.state} · 第 ${bucket.seg} 句 · 触发 ${bucket.trigger}` +
      (bucket.epoch > 0 ? ` · 第 ${bucket.epoch + 1} 次连接` : ""),
  });
  items.push({ text: `${bucket.chunks} 块` });
  items.push({ text: `terms ${bucket.terms.length}` });
  if (bucket.confirmedBy !== undefined) {
    items.push({ text: "确认依据 " + (bucket.confirmedBy === "adopted" ? "answer_adopted" : "fallback（按终稿生成）") });
  }
  if (bucket.termsDiff !== undefined && bucket.termsDiff !== null) {
    items.push({ text: "增量/全量对不上：" + bucket.termsDiff, tone: "bad" });
  }
  if (bucket.ttftMs !== undefined) items.push({ text: `ttft ${Math.round(bucket.ttftMs)}ms` });
  if (bucket.fallback === true) items.push({ text: "fallback" });
  if (bucket.adoptedEditRatio !== undefined) items.push({ text: `编辑距离 ${bucket.adoptedEditRatio}` });
  if (bucket.match === "exact") items.push({ text: "与 answer_plain 逐字一致", tone: "ok" });
  else if (bucket.match === "mismatch") {
    items.push({ text: `与 answer_plain 不一致（首处差异 cp#${bucket.diffAt ?? 0}）`, tone: "bad" });
  }
  if (bucket.indexAnomaly !== undefined) items.push({ text: "index 异常 " + bucket.indexAnomaly, tone: "bad" });
  return { summary: troubled ? "诊断 ⚠ 有异常" : "诊断", items };
}

export function spanAnomalyLine(anomalies: readonly string[]): string | null {
  return anomalies.length > 0 ? "span 异常（已跳过不画）：" + anomalies.join("；") : null;
}
