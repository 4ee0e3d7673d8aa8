import { describe, expect, it } from "vitest";
import {
  bannersTick,
  gapBannerText,
  linkBanner,
  linkBannerText,
  toggleButton,
  visibleGaps,
  type LinkBanner,
} from "./banners";
import { idleStatus, type GwStatus } from "./gwStatus";
import type { CaptureGap } from "./liveModel";
import { sessionControls } from "./statusLines";

const st = (state: string, extra: Partial<GwStatus> = {}): GwStatus => ({ ...idleStatus, state, ...extra });

describe("linkBanner", () => {
  it.each<[GwStatus, number, number, LinkBanner]>([
    [st("idle"), 0, 0, { kind: "none" }],
    [st("connecting"), 0, 0, { kind: "connecting" }],
    [
      st("reconnecting", { ts_ms: 10_000, attempt: 2, next_retry_ms: 1_000, down_ms: 600, detail: "eof" }),
      10_400,
      0,
      { kind: "down", attempt: 2, downMs: 1_000, retryInMs: 600, detail: "eof" },
    ],
    // The retry countdown stops at 0 and a clock behind the status does not count backwards.
    [st("reconnecting", { ts_ms: 10_000, next_retry_ms: 500 }), 12_000, 0, { kind: "down", attempt: 0, downMs: 2_000, retryInMs: 0, detail: "" }],
    [st("reconnecting", { ts_ms: 10_000, next_retry_ms: 500 }), 9_000, 0, { kind: "down", attempt: 0, downMs: 0, retryInMs: 1_500, detail: "" }],
    [st("open", { epoch: 1, attempt: 3, down_ms: 2_345 }), 1_000, 5_000, { kind: "recovered", epoch: 1, downMs: 2_345, attempt: 3 }],
    [st("open", { epoch: 1 }), 5_000, 5_000, { kind: "none" }],
    [st("open", { epoch: 0 }), 1_000, 5_000, { kind: "none" }],
    [st("closed", { detail: "user" }), 0, 0, { kind: "closed", detail: "user" }],
    [st("error", { detail: "dial" }), 0, 0, { kind: "error", detail: "dial" }],
    [st("other"), 0, 0, { kind: "none" }],
  ])("%j at %i", (status, clock, recoveredUntil, expected) => {
    expect(linkBanner(status, clock, recoveredUntil)).toEqual(expected);
  });
});

describe("banner texts", () => {
  it.each<[LinkBanner, object | null]>([
    [{ kind: "none" }, null],
    [{ kind: "connecting" }, { tone: "bar-wait", body: "正在连接网关…" }],
    [
      { kind: "down", attempt: 2, downMs: 1_049, retryInMs: 650, detail: "" },
      {
        tone: "bar-down",
        head: "与网关断开，正在重连…",
        body: "已断 1.0s · 第 2 次尝试 · 0.7s 后再试",
        sub: "这期间的提问没有被采集；重连后是一条新会话（网关不支持会话恢复）。",
      },
    ],
    [
      { kind: "down", attempt: 1, downMs: 0, retryInMs: 500, detail: "eof" },
      { sub: "这期间的提问没有被采集；重连后是一条新会话（网关不支持会话恢复）。 原因：eof" },
    ],
    [
      { kind: "recovered", epoch: 1, downMs: 2_345, attempt: 3 },
      { tone: "bar-ok", head: "已恢复", body: "断了 2.3s，第 3 次尝试连回 · 新会话（第 2 次连接）" },
    ],
    [{ kind: "closed", detail: "" }, { tone: "bar-off", body: "连接已结束" }],
    [{ kind: "closed", detail: "没有进行中的会话" }, { body: "连接已结束 · 没有进行中的会话" }],
    [{ kind: "error", detail: "连不上" }, { tone: "bar-down", body: "连接错误 · 连不上" }],
  ])("%j", (banner, expected) => {
    const text = linkBannerText(banner);
    if (expected === null) expect(text).toBeNull();
    else expect(text).toMatchObject(expected);
  });
});

const gap = (id: number, recvMs: number | null, extra: Partial<CaptureGap> = {}): CaptureGap => ({
  id,
  epoch: 0,
  gapMs: 2_500,
  reason: "device_changed",
  hint: "",
  attempt: 1,
  serverTsMs: 0,
  recvMs,
  ...extra,
});

describe("gap banners", () => {
  it("shows undismissed gaps for 20 s after their receipt", () => {
    const gaps = [gap(1, 1_000), gap(2, 5_000), gap(3, 6_000), gap(4, null)];
    expect(visibleGaps(gaps, new Set([3]), 21_000).map((g) => g.id)).toEqual([2]);
    expect(visibleGaps(gaps, new Set(), 20_999).map((g) => g.id)).toEqual([1, 2, 3]);
    expect(visibleGaps(gaps, new Set(), 40_000)).toEqual([]);
  });

  it("words a gap by its hint, or by its length", () => {
    expect(gapBannerText(gap(1, 0))).toEqual({
      tone: "bar-gap",
      head: "⚠ 漏听了一段",
      body: "检测到音频设备切换，刚才约 2.5 秒的提问可能没听到，请让面试官重复一下。",
      sub: "device_changed · 丢失约 2.5s · 采集侧第 1 次重连",
    });
    expect(gapBannerText(gap(1, 0, { hint: "耳机拔了" })).body).toBe("耳机拔了");
  });

  it("ticks only while a counting or expiring banner is shown", () => {
    expect(bannersTick({ kind: "none" }, 0)).toBe(false);
    expect(bannersTick({ kind: "closed", detail: "" }, 0)).toBe(false);
    expect(bannersTick({ kind: "none" }, 1)).toBe(true);
    expect(bannersTick({ kind: "down", attempt: 1, downMs: 0, retryInMs: 0, detail: "" }, 0)).toBe(true);
    expect(bannersTick({ kind: "recovered", epoch: 1, downMs: 0, attempt: 1 }, 0)).toBe(true);
  });
});

describe("toggleButton", () => {
  const open = (capture: string) => sessionControls(st("open"), { recvMs: 0, state: capture }, "text");
  it.each<[string, "pause" | "resume" | null, object]>([
    ["capturing", null, { label: "暂停", disabled: false, requestPaused: true }],
    ["capturing", "pause", { label: "暂停中…", disabled: true }],
    ["paused", null, { label: "恢复", disabled: false, requestPaused: false }],
    ["paused", "resume", { label: "恢复中…", disabled: true }],
    ["failed", null, { label: "暂停", disabled: true }],
  ])("capture %s, pending %s", (capture, pending, expected) => {
    expect(toggleButton(open(capture), pending)).toMatchObject(expected);
  });
});
