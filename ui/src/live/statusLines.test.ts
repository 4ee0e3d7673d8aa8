import { describe, expect, it } from "vitest";
import { idleStatus, type GwStatus } from "./gwStatus";
import type { RecordState, StateReport } from "./liveModel";
import {
  asrLine,
  audioSourceText,
  captureLine,
  linkLine,
  recordLine,
  reviewTarget,
  sessionControls,
} from "./statusLines";

const st = (state: string, extra: Partial<GwStatus> = {}): GwStatus => ({ ...idleStatus, state, ...extra });
const cap = (fields: Record<string, unknown>): StateReport => ({ type: "capture_state", recvMs: 1, ...fields });
const rec = (state: RecordState["state"], extra: Partial<RecordState> = {}): RecordState => ({
  state,
  reason: "",
  interviewId: null,
  lost: false,
  ...extra,
});

describe("sessionControls", () => {
  it.each<[string, string | null, string, object]>([
    ["idle", null, "text", { phase: "idle", canStart: true, canPause: false, canResume: false, canEnd: false }],
    ["connecting", null, "text", { phase: "starting", canStart: false, canEnd: false }],
    ["open", "capturing", "local", { phase: "running", canStart: false, canPause: true, canResume: false, canEnd: true }],
    ["open", "paused", "local", { phase: "paused", canPause: false, canResume: true }],
    ["reconnecting", "capturing", "text", { phase: "reconnecting", canStart: false, canPause: true, canEnd: true }],
    ["reconnecting", "capturing", "local", { phase: "reconnecting", canPause: false, canEnd: true }],
    ["reconnecting", "paused", "text", { canResume: true }],
    ["closed", "capturing", "text", { phase: "ended", canStart: true, canPause: false, canEnd: false }],
    ["error", null, "text", { phase: "error", canStart: true }],
    ["weird", "capturing", "local", { phase: "running", canStart: true, canPause: false, canEnd: false }],
    ["weird", "paused", "local", { phase: "paused", canStart: true, canResume: false }],
  ])("%s with capture %s in mode %s", (state, capture, mode, expected) => {
    expect(sessionControls(st(state), capture ? cap({ state: capture }) : null, mode)).toMatchObject(expected);
  });
});

describe("linkLine", () => {
  it.each<[GwStatus, string, object]>([
    [st("idle"), "", { label: "未连接", tone: "off", hint: "" }],
    [st("connecting"), "", { label: "正在连接网关…", tone: "wait" }],
    [st("open"), "0123456789abcdef0123456789abcdef", { label: "已连接 · 会话 01234567", tone: "ok", hint: "" }],
    [st("open"), "", { label: "已连上，等待网关分配会话…", tone: "wait" }],
    [
      st("reconnecting", { attempt: 3 }),
      "",
      { label: "与网关断开，正在重连（第 3 次尝试）", tone: "bad", hint: "这期间没有收音；连回来是一条新会话，暂停/采集的选择会沿用。" },
    ],
    [st("reconnecting"), "", { label: "与网关断开，正在重连（第 0 次尝试）" }],
    [st("closed", { detail: "user stop" }), "", { label: "已结束", tone: "off", hint: "user stop" }],
    [st("error", { detail: "拨号失败", hint: "先启动网关" }), "", { label: "连接失败 · 拨号失败", tone: "bad", hint: "先启动网关" }],
    [st("error", { detail: "x" }), "", { hint: "" }],
    [st("sleeping"), "", { label: "sleeping", tone: "off", hint: "" }],
  ])("%j", (status, sessionId, expected) => {
    expect(linkLine(status, sessionId)).toMatchObject(expected);
  });
});

describe("captureLine", () => {
  const gwWaitHint =
    "刚建连时会短暂出现；持续出现说明网关版本不支持采集状态（ADR-081 之前），此时无法从界面确认是否在收音，也无法暂停。";
  it.each<[string, string, StateReport | null, object]>([
    ["ws", "open", null, { label: "未采集：ws 模式由客户端推流，而桌面端的原生采集尚未实现", tone: "warn", hint: "要听系统输出声音，请选 local 模式（网关本机采集）。" }],
    ["text", "idle", cap({ state: "capturing" }), { label: "—（未开始辅助）", tone: "off" }],
    ["local", "reconnecting", cap({ state: "capturing" }), { label: "—（未与网关建立会话）", tone: "off" }],
    ["text", "reconnecting", cap({ state: "capturing", signal: "sound" }), { label: "采集中 · 有声音", tone: "ok" }],
    ["text", "open", null, { label: "桌面端正在打开采集…", tone: "wait", hint: "" }],
    ["local", "open", null, { label: "网关还没报告采集状态", tone: "wait", hint: gwWaitHint }],
    ["text", "open", cap({ state: "failed", device: "扬声器", hint: "设备被拔出" }), { label: "采集已停止 · 设备：扬声器", tone: "bad", hint: "设备被拔出" }],
    ["text", "open", cap({ state: "paused", signal: "sound" }), { label: "已暂停（不送识别）", tone: "warn" }],
    ["text", "open", cap({ state: "capturing", signal: "quiet", device: "耳机" }), { label: "采集中 · 暂无声音 · 设备：耳机", tone: "wait" }],
    ["text", "open", cap({ state: "capturing", signal: "unknown", device: "" }), { label: "采集中 · 等待第一帧音频", tone: "wait", hint: "" }],
  ])("mode %s, status %s, capture %j", (mode, state, capture, expected) => {
    expect(captureLine(st(state), capture, mode)).toMatchObject(expected);
  });
});

describe("asrLine", () => {
  const asr = (fields: Record<string, unknown>): StateReport => ({ type: "asr_state", recvMs: 1, ...fields });
  it("gives no line outside mode text", () => {
    expect(asrLine(st("open"), null, "local")).toBeNull();
    expect(asrLine(st("open"), null, "ws")).toBeNull();
  });

  it.each<[string, StateReport | null, object]>([
    ["closed", asr({ state: "ready", location: "cloud" }), { label: "—（未开始辅助）", tone: "off" }],
    ["open", null, { label: "语音识别：正在启动…", tone: "wait" }],
    ["open", asr({ state: "ready", location: "cloud", hint: "x" }), { label: "云端语音识别：就绪", tone: "ok", hint: "" }],
    ["open", asr({ state: "loading", location: "cloud", hint: "h" }), { label: "云端语音识别：正在连接…", tone: "wait", hint: "h" }],
    ["reconnecting", asr({ state: "restarting", location: "cloud" }), { label: "云端语音识别：连接中断，正在重连（这期间的话音会在连上后补识别）", tone: "bad" }],
    ["open", asr({ state: "failed", location: "cloud", code: "" }), { label: "云端语音识别不可用（failed）", tone: "bad" }],
    ["open", asr({ state: "failed", location: "cloud", code: "auth" }), { label: "云端语音识别不可用（auth）" }],
    ["open", asr({ state: "ready", location: "local", version: "", pid: 0 }), { label: "本机识别：就绪", tone: "ok", hint: "" }],
    ["open", asr({ state: "ready", location: "local", version: "1.12.0", pid: 4242 }), { label: "本机识别：就绪 · sherpa-onnx 1.12.0 · 进程 4242" }],
    ["open", asr({ state: "ready", location: "local" }), { label: "本机识别：就绪" }],
    ["open", asr({ state: "loading", location: "local", hint: "h" }), { label: "本机识别：正在加载模型…", tone: "wait", hint: "h" }],
    ["open", asr({ state: "restarting", location: "local" }), { label: "本机识别：进程意外退出，正在重启", tone: "bad" }],
    ["open", asr({ state: "failed", location: "local", code: "no_model" }), { label: "本机识别不可用（no_model）", tone: "bad" }],
  ])("status %s, asr %j", (state, report, expected) => {
    expect(asrLine(st(state), report, "text")).toMatchObject(expected);
  });
});

describe("recordLine and reviewTarget", () => {
  it.each<[RecordState | null, object]>([
    [null, { label: "面试记录：网关未报告", tone: "off", hint: "网关版本较旧，不支持保存面试记录；升级网关后结束的面试才能在「面试记录」里复盘。" }],
    [rec("off", { reason: "disabled" }), { label: "面试记录：本场不记录", tone: "warn", hint: "网关关闭了面试记录（GW_INTERVIEW_RECORD=0）。" }],
    [rec("off", { reason: "anon" }), { label: "面试记录：本场不记录", tone: "off", hint: "" }],
    [rec("failed", { reason: "db_unavailable" }), { label: "面试记录：保存失败", tone: "bad", hint: "服务器数据库暂时不可用，本场之后的问答不会被记录（实时回答不受影响）。" }],
    [rec("failed", { reason: "queue_full" }), { hint: "网关写记录排队太多，本场之后的问答不再记录（实时回答不受影响）。" }],
    [rec("failed", { reason: "write_error" }), { hint: "网关写记录出错，本场之后的问答不再记录（实时回答不受影响）。" }],
    [rec("failed", { reason: "disk" }), { hint: "网关没能保存记录（disk）。" }],
    [rec("failed", { reason: "" }), { hint: "网关没能保存记录（原因未知）。" }],
    [rec("failed", { reason: "toString" }), { hint: "网关没能保存记录（toString）。" }],
    [rec("on"), { label: "面试记录：准备中", tone: "off", hint: "" }],
    [rec("saving", { lost: true }), { label: "面试记录：保存中（有缺口）", tone: "warn", hint: "这一场中途有一段没能保存，复盘时那一段会缺。" }],
    [rec("saving"), { label: "面试记录：保存中", tone: "ok", hint: "结束后在左侧「面试记录」里复盘。" }],
  ])("%j", (record, expected) => {
    expect(recordLine(record)).toMatchObject(expected);
  });

  it.each<[RecordState | null, number | null]>([
    [null, null],
    [rec("on", { interviewId: 3 }), null],
    [rec("off", { interviewId: 3 }), null],
    [rec("saving", { interviewId: 3 }), 3],
    [rec("failed", { interviewId: 4 }), 4],
    [rec("saving"), null],
  ])("reviewTarget(%j) = %j", (record, id) => {
    expect(reviewTarget(record)).toBe(id);
  });
});

describe("audioSourceText", () => {
  it("describes each mode", () => {
    expect(audioSourceText("text")).toContain("由桌面端本机以 WASAPI loopback 采集");
    expect(audioSourceText("local")).toContain("由同机 Python 网关以 WASAPI loopback 采集");
    expect(audioSourceText("ws")).toBe("ws 模式：客户端推音频流（旧路径，桌面端未实现推流）");
    expect(audioSourceText("other")).toBe(audioSourceText("ws"));
  });
});
