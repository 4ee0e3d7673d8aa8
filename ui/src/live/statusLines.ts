// The short status lines of the live view (link, capture, recognizer, interview record) and the
// controls and phase that follow from the link and the capture state.

import type { GwStatus } from "./gwStatus";
import type { RecordState, StateReport } from "./liveModel";
import { cpHead, textOf } from "./text";

export type Tone = "off" | "wait" | "ok" | "warn" | "bad";

export interface StatusLine {
  readonly label: string;
  readonly tone: Tone;
  readonly hint: string;
}

export type SessionPhase = "idle" | "starting" | "running" | "paused" | "reconnecting" | "ended" | "error";

export interface SessionControls {
  readonly phase: SessionPhase;
  readonly canStart: boolean;
  readonly canPause: boolean;
  readonly canResume: boolean;
  readonly canEnd: boolean;
}

export function audioSourceText(mode: string): string {
  if (mode === "text") {
    return "Windows 系统输出音频（扬声器/耳机里播放的声音）· 由桌面端本机以 WASAPI loopback 采集 · 音频经加密连接上传到网关，由云端语音识别 · 不采麦克风";
  }
  if (mode === "local") {
    return "Windows 系统输出音频 · 由同机 Python 网关以 WASAPI loopback 采集（旧路径，网关须 GW_SERVER_ASR） · 桌面端本身不录音、不采麦克风";
  }
  return "ws 模式：客户端推音频流（旧路径，桌面端未实现推流）";
}

const line = (label: string, tone: Tone, hint = ""): StatusLine => ({ label, tone, hint });

export function sessionControls(status: GwStatus, capture: StateReport | null, mode: string): SessionControls {
  const s = status.state;
  const captureState = capture?.state;
  // The desktop captures by itself in mode "text", so pausing works while the link retries.
  const usable = s === "open" || (mode === "text" && s === "reconnecting");
  let phase: SessionPhase;
  if (s === "idle") phase = "idle";
  else if (s === "connecting") phase = "starting";
  else if (s === "reconnecting") phase = "reconnecting";
  else if (s === "closed") phase = "ended";
  else if (s === "error") phase = "error";
  else phase = captureState === "paused" ? "paused" : "running";
  return {
    phase,
    canStart: s !== "open" && s !== "reconnecting" && s !== "connecting",
    canPause: usable && captureState === "capturing",
    canResume: usable && captureState === "paused",
    canEnd: s === "open" || s === "reconnecting",
  };
}

export function linkLine(status: GwStatus, sessionId: string): StatusLine {
  switch (status.state) {
    case "idle":
      return line("未连接", "off");
    case "connecting":
      return line("正在连接网关…", "wait");
    case "open":
      return sessionId !== "" ? line("已连接 · 会话 " + cpHead(sessionId, 8), "ok") : line("已连上，等待网关分配会话…", "wait");
    case "reconnecting":
      return line(
        `与网关断开，正在重连（第 ${status.attempt ?? 0} 次尝试）`,
        "bad",
        "这期间没有收音；连回来是一条新会话，暂停/采集的选择会沿用。",
      );
    case "closed":
      return line("已结束", "off", status.detail);
    case "error":
      return line("连接失败 · " + status.detail, "bad", status.hint ?? "");
    default:
      return line(status.state, "off");
  }
}

export function captureLine(status: GwStatus, capture: StateReport | null, mode: string): StatusLine {
  const linked = status.state === "open" || status.state === "reconnecting";
  if (mode === "ws") {
    return line(
      "未采集：ws 模式由客户端推流，而桌面端的原生采集尚未实现",
      "warn",
      "要听系统输出声音，请选 local 模式（网关本机采集）。",
    );
  }
  if (mode === "text" && !linked) return line("—（未开始辅助）", "off");
  if (mode !== "text" && status.state !== "open") return line("—（未与网关建立会话）", "off");
  if (!capture) {
    return mode === "text"
      ? line("桌面端正在打开采集…", "wait")
      : line(
          "网关还没报告采集状态",
          "wait",
          "刚建连时会短暂出现；持续出现说明网关版本不支持采集状态（ADR-081 之前），此时无法从界面确认是否在收音，也无法暂停。",
        );
  }
  const deviceName = textOf(capture.device);
  const device = deviceName !== "" ? " · 设备：" + deviceName : "";
  const hint = textOf(capture.hint);
  if (capture.state === "failed") return line("采集已停止" + device, "bad", hint);
  if (capture.state === "paused") return line("已暂停（不送识别）" + device, "warn", hint);
  if (capture.signal === "quiet") return line("采集中 · 暂无声音" + device, "wait", hint);
  if (capture.signal === "sound") return line("采集中 · 有声音" + device, "ok", hint);
  return line("采集中 · 等待第一帧音频" + device, "wait", hint);
}

export function asrLine(status: GwStatus, asr: StateReport | null, mode: string): StatusLine | null {
  if (mode !== "text") return null;
  if (status.state !== "open" && status.state !== "reconnecting") return line("—（未开始辅助）", "off");
  if (!asr) return line("语音识别：正在启动…", "wait");
  const hint = textOf(asr.hint);
  const code = textOf(asr.code) || "failed";
  if (asr.location === "cloud") {
    switch (asr.state) {
      case "ready":
        return line("云端语音识别：就绪", "ok");
      case "loading":
        return line("云端语音识别：正在连接…", "wait", hint);
      case "restarting":
        return line("云端语音识别：连接中断，正在重连（这期间的话音会在连上后补识别）", "bad", hint);
      default:
        return line(`云端语音识别不可用（${code}）`, "bad", hint);
    }
  }
  const versionText = textOf(asr.version);
  const version = versionText !== "" ? " · sherpa-onnx " + versionText : "";
  switch (asr.state) {
    case "ready": {
      const pid = asr.pid === undefined || asr.pid === null || asr.pid === 0 ? "" : " · 进程 " + textOf(asr.pid);
      return line("本机识别：就绪" + version + pid, "ok");
    }
    case "loading":
      return line("本机识别：正在加载模型…", "wait", hint);
    case "restarting":
      return line("本机识别：进程意外退出，正在重启", "bad", hint);
    default:
      return line(`本机识别不可用（${code}）`, "bad", hint);
  }
}

const RECORD_FAILURE_HINTS: ReadonlyMap<string, string> = new Map([
  ["db_unavailable", "服务器数据库暂时不可用，本场之后的问答不会被记录（实时回答不受影响）。"],
  ["queue_full", "网关写记录排队太多，本场之后的问答不再记录（实时回答不受影响）。"],
  ["write_error", "网关写记录出错，本场之后的问答不再记录（实时回答不受影响）。"],
]);

export function recordLine(record: RecordState | null): StatusLine {
  if (!record) {
    return line(
      "面试记录：网关未报告",
      "off",
      "网关版本较旧，不支持保存面试记录；升级网关后结束的面试才能在「面试记录」里复盘。",
    );
  }
  switch (record.state) {
    case "off":
      return record.reason === "disabled"
        ? line("面试记录：本场不记录", "warn", "网关关闭了面试记录（GW_INTERVIEW_RECORD=0）。")
        : line("面试记录：本场不记录", "off");
    case "failed":
      return line(
        "面试记录：保存失败",
        "bad",
        RECORD_FAILURE_HINTS.get(record.reason) ?? `网关没能保存记录（${record.reason || "原因未知"}）。`,
      );
    case "on":
      return line("面试记录：准备中", "off");
    case "saving":
      return record.lost
        ? line("面试记录：保存中（有缺口）", "warn", "这一场中途有一段没能保存，复盘时那一段会缺。")
        : line("面试记录：保存中", "ok", "结束后在左侧「面试记录」里复盘。");
  }
}

export function reviewTarget(record: RecordState | null): number | null {
  if (!record || record.interviewId === null) return null;
  return record.state === "saving" || record.state === "failed" ? record.interviewId : null;
}
