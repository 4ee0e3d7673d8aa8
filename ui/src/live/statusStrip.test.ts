import { describe, expect, it } from "vitest";
import { applyCardResponse, emptyCardLookupState, openCard } from "./cardLookup";
import { idleStatus, type GwStatus } from "./gwStatus";
import { applyLiveMessage, emptyLiveModel, severOpenAnswers, type LiveModel } from "./liveModel";
import { versionSummary } from "./liveVersion";
import { captureLine, linkLine, recordLine, type StatusLine } from "./statusLines";
import {
  chipTooltip,
  diagnosticsLines,
  diagnosticsSummary,
  hintLine,
  lastErrorText,
  linkChipText,
  profileChip,
  reviewPrompt,
  showsRecordLine,
} from "./statusStrip";

const st = (state: string, extra: Partial<GwStatus> = {}): GwStatus => ({ ...idleStatus, state, ...extra });
const run = (msgs: Record<string, unknown>[], start: LiveModel = emptyLiveModel()) =>
  msgs.reduce<LiveModel>((m, msg) => applyLiveMessage(m, { msg, epoch: 0, recv_ms: 1 }, null), start);
const line = (label: string, tone: StatusLine["tone"], hint = ""): StatusLine => ({ label, tone, hint });

describe("chips", () => {
  it("joins label and hint in the tooltip, leaving empty parts out", () => {
    expect(chipTooltip(line("a", "ok", "b"))).toBe("a —— b");
    expect(chipTooltip(line("a", "ok"))).toBe("a");
    expect(chipTooltip(line("", "ok", "b"))).toBe("b");
  });

  it("names the connection after the first", () => {
    expect(linkChipText(st("open", { epoch: 1 }), line("已连接 · 会话 abc", "ok"))).toBe("已连接 · 会话 abc · 第 2 次连接");
    expect(linkChipText(st("open", { epoch: 0 }), line("x", "ok"))).toBe("x");
  });

  it("draws the version line with its bank and profile marks", () => {
    const profile = { kind: "none", opt_id: 4, prefix_sha256: "ab12", bank: { source: "default", bank_id: 9 } };
    const summary = versionSummary(null, profile);
    expect(profileChip(summary, profile)).toEqual({
      text: "未带入简历版本：回答不含你的简历与 JD · 网关默认题库 #9（与任何简历版本无关）",
      tooltip: `未带入简历版本：回答不含你的简历与 JD · 网关默认题库 #9（与任何简历版本无关） —— ${summary.hint}`,
      dotTone: "warn",
      opt: "4",
      prefix: "ab12",
      bank: "9",
    });
    const idle = profileChip(versionSummary(null, null), null);
    expect(idle).toMatchObject({ dotTone: "off", opt: "", prefix: "", bank: "" });
  });

  it("shows the record chip once there is a session id or a record state", () => {
    expect(showsRecordLine(emptyLiveModel())).toBe(false);
    expect(showsRecordLine(run([{ type: "session", session_id: "s" }]))).toBe(true);
    expect(showsRecordLine(run([{ type: "interview_record", state: "saving" }]))).toBe(true);
  });
});

describe("hintLine", () => {
  const base = {
    link: linkLine(st("reconnecting", { attempt: 1 }), ""),
    version: versionSummary(null, null),
    capture: line("c", "ok", "capture hint"),
    asr: null,
    record: null,
  };

  it("leaves out the link's hint while a down banner speaks for it", () => {
    expect(hintLine({ ...base, banner: "down" })).toBeNull();
    expect(hintLine({ ...base, banner: "none" })).toBe("这期间没有收音；连回来是一条新会话，暂停/采集的选择会沿用。");
  });

  it("joins bad and warn hints in strip order with an ideographic space", () => {
    const hints = hintLine({
      link: linkLine(st("error", { detail: "x", hint: "L" }), ""),
      banner: "error",
      version: { tone: "warn", label: "v", bank: "b", hint: "V" },
      capture: captureLine(st("open"), null, "ws"),
      asr: line("a", "bad", "A"),
      record: recordLine({ state: "saving", reason: "", interviewId: 1, lost: false }),
    });
    expect(hints).toBe("L\u3000V\u3000要听系统输出声音，请选 local 模式（网关本机采集）。\u3000A");
  });

  it("skips bad lines without a hint", () => {
    expect(hintLine({ ...base, link: line("x", "bad"), banner: "none", capture: line("c", "bad") })).toBeNull();
  });
});

describe("diagnostics", () => {
  it("counts cards, messages, hidden and cut answers", () => {
    let cards = openCard(emptyCardLookupState(), "Redis", 0).state;
    cards = applyCardResponse(cards, "Redis", 1, { definition: "d" }, null, 1, 1).state;
    cards = openCard(cards, "Redis", 2).state;
    const m = severOpenAnswers(
      run([
        { type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "a😀" },
        { type: "answer_delta", seg: 2, trigger_idx: 0, index: 1, delta: "b", fallback: true },
        { type: "answer_delta", seg: 3, trigger_idx: 1, index: 1, delta: "c" },
        { type: "answer_cancelled", seg: 3, trigger_idx: 1, wasted_chars: 12 },
        { type: "answer_cancelled", seg: 4, trigger_idx: 0 },
        { type: "answer_delta", seg: 3, trigger_idx: 1, index: 2, delta: "late" },
        { type: "weird" },
        { type: "weird" },
        { type: "pong2" },
        { type: "degraded", stage: "llm", reason: "slow", action: "fallback" },
      ]),
    );
    const withDegraded = run([{ type: "degraded", stage: "llm", reason: "slow", action: "fallback" }], m);
    const lines = diagnosticsLines(st("open", { evidence: "/out/live.jsonl" }), withDegraded, null, cards);
    expect(lines).toEqual([
      { text: "取证流水：/out/live.jsonl", mono: true },
      { text: "卡片：点击 2 · 查询 1 · 命中缓存 1 · 缓存 1 条" },
      { text: "delta 3 · done 0 · cancelled 2 · adopted 0 · error 0 · 采集断档 0 · 作废后迟到已丢 1 条" },
      { text: "未确认、未上屏的回答 1 桶 （后台照收，确认后才显示；ADR-105）" },
      { text: "断线截断 2 桶（0:1:0/2字 0:2:0/1字）", bad: true },
      { text: "已丢弃 2 桶（0:3:1/12字 0:4:0/0字）" },
      { text: "本场未消费：weird×2 pong2×1" },
      { text: "降级 llm：slow（fallback）", bad: true },
    ]);
    expect(diagnosticsSummary(m)).toBe("诊断 · 截断 2");
    expect(diagnosticsSummary(emptyLiveModel())).toBe("诊断");
  });

  it("leaves out what there is none of", () => {
    const lines = diagnosticsLines(st("idle"), emptyLiveModel(), null, { ...emptyCardLookupState(), stale: 2 });
    expect(lines.map((l) => l.text)).toEqual([
      "卡片：点击 0 · 查询 0 · 命中缓存 0 · 缓存 0 条 · 回来晚了 2 条",
      "delta 0 · done 0 · cancelled 0 · adopted 0 · error 0 · 采集断档 0",
      "未确认、未上屏的回答 0 桶 （后台照收，确认后才显示；ADR-105）",
    ]);
  });
});

describe("last error and review prompt", () => {
  it("names a fatal error", () => {
    expect(lastErrorText(emptyLiveModel())).toBeNull();
    expect(lastErrorText(run([{ type: "error", reason: "配额", fatal: true }]))).toBe("网关错误：配额（致命，连接随后关闭）");
    expect(lastErrorText(run([{ type: "error", reason: "慢" }]))).toBe("网关错误：慢");
  });

  it("offers review only when no run is active and the record names an interview", () => {
    const saving = { state: "saving" as const, reason: "", interviewId: 8, lost: false };
    expect(reviewPrompt(false, saving)).toBeNull();
    expect(reviewPrompt(true, { ...saving, interviewId: null })).toBeNull();
    expect(reviewPrompt(true, saving)).toEqual({
      interviewId: 8,
      gap: false,
      head: "本场问答已保存",
      text: "每个问题和你当时看到的回答都在「面试记录」里，可以逐题复盘。",
    });
    expect(reviewPrompt(true, { ...saving, lost: true })).toMatchObject({ gap: true, head: "本场问答部分已保存" });
    expect(reviewPrompt(true, { ...saving, state: "failed" })).toMatchObject({
      gap: true,
      text: "中途有一段没能保存，复盘时那一段会缺。",
    });
  });
});
