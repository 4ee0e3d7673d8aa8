// Texts of the band under the live view's header: the status chips, the details and diagnostics
// panels, the hint line, the last gateway error and the review prompt. All derived at each render.

import type { LinkBanner } from "./banners";
import type { CardLookupState } from "./cardLookup";
import type { GwStatus } from "./gwStatus";
import { isAnswerVisible, type LiveModel, type RecordState, type Variant } from "./liveModel";
import { reviewTarget, type StatusLine, type Tone } from "./statusLines";
import type { VersionSummary } from "./liveVersion";
import { cpLength, isRecord, textOf } from "./text";

function joinNonEmpty(parts: readonly string[], sep: string): string {
  return parts.filter((p) => p !== "").join(sep);
}

export function chipTooltip(line: StatusLine): string {
  return joinNonEmpty([line.label, line.hint], " —— ");
}

export function linkChipText(status: GwStatus, line: StatusLine): string {
  const epoch = status.epoch ?? 0;
  return epoch > 0 ? `${line.label} · 第 ${epoch + 1} 次连接` : line.label;
}

export interface ProfileChip {
  readonly text: string;
  readonly tooltip: string;
  readonly dotTone: Tone;
  readonly opt: string;
  readonly prefix: string;
  readonly bank: string;
}

export function profileChip(summary: VersionSummary, profile: Readonly<Record<string, unknown>> | null): ProfileChip {
  const text = `${summary.label} · ${summary.bank}`;
  const bank = profile && isRecord(profile.bank) ? textOf(profile.bank.bank_id) : "";
  return {
    text,
    tooltip: summary.hint ? `${text} —— ${summary.hint}` : text,
    dotTone: summary.tone === "ok" || summary.tone === "bad" || summary.tone === "warn" ? summary.tone : "off",
    opt: textOf(profile?.opt_id),
    prefix: textOf(profile?.prefix_sha256),
    bank,
  };
}

export function showsRecordLine(model: LiveModel): boolean {
  return model.record !== null || model.sessionId !== "";
}

export interface HintSources {
  readonly link: StatusLine;
  readonly banner: LinkBanner["kind"];
  readonly version: VersionSummary;
  readonly capture: StatusLine;
  readonly asr: StatusLine | null;
  readonly record: StatusLine | null;
}

// Hints of the lines that need attention, in strip order. A connecting, down or recovered banner
// already speaks for the link, so the link's hint waits until it is gone.
export function hintLine(src: HintSources): string | null {
  const hints: string[] = [];
  const take = (tone: string, hint: string | undefined) => {
    if ((tone === "bad" || tone === "warn") && hint) hints.push(hint);
  };
  if (src.banner === "none" || src.banner === "error" || src.banner === "closed") take(src.link.tone, src.link.hint);
  take(src.version.tone, src.version.hint);
  take(src.capture.tone, src.capture.hint);
  if (src.asr) take(src.asr.tone, src.asr.hint);
  if (src.record) take(src.record.tone, src.record.hint);
  return hints.length > 0 ? hints.join("\u3000") : null;
}

export function withHint(label: string, hint: string | undefined): string {
  return hint ? `${label} —— ${hint}` : label;
}

export const MODE_OPTIONS: ReadonlyArray<{ value: "text" | "local" | "ws"; label: string }> = [
  { value: "text", label: "text（桌面端本机采集 + 本机识别 · 只上行文字）" },
  { value: "local", label: "local（旧：网关本机采集，需 GW_SERVER_ASR）" },
  { value: "ws", label: "ws（旧：客户端推流 · 未实现）" },
];

export const URL_TOOLTIP = "网关地址来自 GW_URL（登录、简历、卡片与实时辅助共用同一个），界面上不能改";

export function reconnectText(reconnect: boolean): string {
  return reconnect ? "断线自动重连：开" : "断线自动重连：关（GW_RECONNECT=0）";
}

export function diagnosticsSummary(model: LiveModel): string {
  return model.severed.length > 0 ? `诊断 · 截断 ${model.severed.length}` : "诊断";
}

export interface DiagLine {
  readonly text: string;
  readonly bad?: boolean;
  readonly mono?: boolean;
}

export function diagnosticsLines(
  status: GwStatus,
  model: LiveModel,
  variant: Variant,
  cards: CardLookupState,
): DiagLine[] {
  const out: DiagLine[] = [];
  if (status.evidence !== "") out.push({ text: "取证流水：" + status.evidence, mono: true });
  out.push({
    text:
      `卡片：点击 ${cards.clicks} · 查询 ${cards.lookups} · 命中缓存 ${cards.hits} · 缓存 ${cards.cache.size} 条` +
      (cards.stale > 0 ? ` · 回来晚了 ${cards.stale} 条` : ""),
  });
  const c = model.counts;
  out.push({
    text:
      `delta ${c.delta} · done ${c.done} · cancelled ${c.cancelled} · adopted ${c.adopted} · error ${c.error} · 采集断档 ${c.gap}` +
      (c.late > 0 ? ` · 作废后迟到已丢 ${c.late} 条` : ""),
  });
  let hidden = 0;
  for (const b of model.buckets.values()) if (!isAnswerVisible(b, variant)) hidden += 1;
  out.push({ text: `未确认、未上屏的回答 ${hidden} 桶 （后台照收，确认后才显示；ADR-105）` });
  if (model.severed.length > 0) {
    const items = model.severed.map((b) => `${b.key}/${cpLength(b.text)}字`).join(" ");
    out.push({ text: `断线截断 ${model.severed.length} 桶（${items}）`, bad: true });
  }
  if (model.discarded.length > 0) {
    const items = model.discarded.map((b) => `${b.key}/${b.wastedChars ?? 0}字`).join(" ");
    out.push({ text: `已丢弃 ${model.discarded.length} 桶（${items}）` });
  }
  if (model.unhandled.size > 0) {
    const items = [...model.unhandled].map(([type, n]) => `${type}×${n}`).join(" ");
    out.push({ text: "本场未消费：" + items });
  }
  for (const d of model.degraded) out.push({ text: `降级 ${d.stage}：${d.reason}（${d.action}）`, bad: true });
  return out;
}

export function lastErrorText(model: LiveModel): string | null {
  const e = model.lastError;
  if (!e) return null;
  return "网关错误：" + e.reason + (e.fatal ? "（致命，连接随后关闭）" : "");
}

export interface ReviewPrompt {
  readonly interviewId: number;
  readonly gap: boolean;
  readonly head: string;
  readonly text: string;
}

export function reviewPrompt(canStart: boolean, record: RecordState | null): ReviewPrompt | null {
  const id = reviewTarget(record);
  if (!canStart || id === null || !record) return null;
  const gap = record.state === "failed" || record.lost;
  return gap
    ? { interviewId: id, gap, head: "本场问答部分已保存", text: "中途有一段没能保存，复盘时那一段会缺。" }
    : { interviewId: id, gap, head: "本场问答已保存", text: "每个问题和你当时看到的回答都在「面试记录」里，可以逐题复盘。" };
}
