// The link banner and the capture-gap banners of the live view, and the texts of the header's
// phase pill and pause/resume toggle.

import type { GwStatus } from "./gwStatus";
import type { CaptureGap } from "./liveModel";
import type { SessionControls, SessionPhase } from "./statusLines";
import { secondsOneDecimal } from "./text";

export const RECOVERED_BANNER_MS = 5_000;
export const GAP_BANNER_MS = 20_000;
export const BANNER_TICK_MS = 250;

export type LinkBanner =
  | { readonly kind: "none" }
  | { readonly kind: "connecting" }
  | { readonly kind: "down"; readonly attempt: number; readonly downMs: number; readonly retryInMs: number; readonly detail: string }
  | { readonly kind: "recovered"; readonly epoch: number; readonly downMs: number; readonly attempt: number }
  | { readonly kind: "closed"; readonly detail: string }
  | { readonly kind: "error"; readonly detail: string };

export function linkBanner(status: GwStatus, clock: number, recoveredUntil: number): LinkBanner {
  switch (status.state) {
    case "connecting":
      return { kind: "connecting" };
    case "reconnecting": {
      const since = clock - status.ts_ms;
      return {
        kind: "down",
        attempt: status.attempt ?? 0,
        downMs: (status.down_ms ?? 0) + Math.max(0, since),
        retryInMs: Math.max(0, (status.next_retry_ms ?? 0) - since),
        detail: status.detail,
      };
    }
    case "open": {
      const epoch = status.epoch ?? 0;
      if (epoch > 0 && clock < recoveredUntil) {
        return { kind: "recovered", epoch, downMs: status.down_ms ?? 0, attempt: status.attempt ?? 0 };
      }
      return { kind: "none" };
    }
    case "closed":
      return { kind: "closed", detail: status.detail };
    case "error":
      return { kind: "error", detail: status.detail };
    default:
      return { kind: "none" };
  }
}

export interface BannerText {
  // Bar classes besides "bar".
  readonly tone: "bar-wait" | "bar-down" | "bar-ok" | "bar-off" | "bar-gap";
  readonly head: string;
  readonly body: string;
  readonly sub: string;
}

export function linkBannerText(banner: LinkBanner): BannerText | null {
  switch (banner.kind) {
    case "none":
      return null;
    case "connecting":
      return { tone: "bar-wait", head: "", body: "正在连接网关…", sub: "" };
    case "down":
      return {
        tone: "bar-down",
        head: "与网关断开，正在重连…",
        body: `已断 ${secondsOneDecimal(banner.downMs)}s · 第 ${banner.attempt} 次尝试 · ${secondsOneDecimal(banner.retryInMs)}s 后再试`,
        sub:
          "这期间的提问没有被采集；重连后是一条新会话（网关不支持会话恢复）。" +
          (banner.detail !== "" ? " 原因：" + banner.detail : ""),
      };
    case "recovered":
      return {
        tone: "bar-ok",
        head: "已恢复",
        body: `断了 ${secondsOneDecimal(banner.downMs)}s，第 ${banner.attempt} 次尝试连回 · 新会话（第 ${banner.epoch + 1} 次连接）`,
        sub: "",
      };
    case "closed":
      return { tone: "bar-off", head: "", body: "连接已结束" + (banner.detail !== "" ? " · " + banner.detail : ""), sub: "" };
    case "error":
      return { tone: "bar-down", head: "", body: "连接错误 · " + banner.detail, sub: "" };
  }
}

// Gaps shown now: not dismissed and received less than 20 s before the banner clock. A gap
// without a usable receive time cannot expire, so it is not shown.
export function visibleGaps(gaps: readonly CaptureGap[], dismissed: ReadonlySet<number>, clock: number): CaptureGap[] {
  return gaps.filter((g) => !dismissed.has(g.id) && g.recvMs !== null && clock - g.recvMs < GAP_BANNER_MS);
}

export function gapBannerText(gap: CaptureGap): BannerText {
  const seconds = secondsOneDecimal(gap.gapMs);
  return {
    tone: "bar-gap",
    head: "⚠ 漏听了一段",
    body: gap.hint !== "" ? gap.hint : `检测到音频设备切换，刚才约 ${seconds} 秒的提问可能没听到，请让面试官重复一下。`,
    sub: `${gap.reason} · 丢失约 ${seconds}s · 采集侧第 ${gap.attempt} 次重连`,
  };
}

// The banner clock ticks only while a banner that counts or expires is on screen.
export function bannersTick(banner: LinkBanner, shownGaps: number): boolean {
  return banner.kind === "down" || banner.kind === "recovered" || shownGaps > 0;
}

export const PHASE_TEXT: Readonly<Record<SessionPhase, string>> = {
  idle: "未开始",
  starting: "正在开始…",
  running: "辅助中",
  paused: "已暂停",
  reconnecting: "断线重连中",
  ended: "已结束",
  error: "出错",
};

export type PendingToggle = "pause" | "resume" | null;

export function toggleButton(controls: SessionControls, pending: PendingToggle): { label: string; disabled: boolean; requestPaused: boolean } {
  if (controls.canResume) {
    return { label: pending === "resume" ? "恢复中…" : "恢复", disabled: pending !== null, requestPaused: false };
  }
  return { label: pending === "pause" ? "暂停中…" : "暂停", disabled: !controls.canPause || pending !== null, requestPaused: true };
}
