import { afterEach, describe, expect, it } from "vitest";
import {
  getLiveVersion,
  setLiveVersion,
  subscribeLiveVersion,
  versionLabel,
  versionPickHint,
  versionSummary,
  type LiveVersionSelection,
} from "./liveVersion";

afterEach(() => setLiveVersion(null));

const sel = (extra: Partial<LiveVersionSelection> = {}): LiveVersionSelection => ({
  opt_id: 12,
  version_id: "v-12",
  jd_sha256: "jd",
  text_sha256: "tx",
  label: "l",
  created_at: "2024",
  placeholders: 0,
  ...extra,
});

const profile = (extra: Record<string, unknown> = {}) => ({
  kind: "version",
  opt_id: 12,
  version_id: "v-12",
  jd_sha256: "jd",
  resume_chars: 1800,
  jd_chars: 600,
  placeholders_removed: 0,
  bank: { source: "version", bank_id: 3, usable_answers: 20 },
  ...extra,
});

describe("the selection store", () => {
  it("stores the value and tells every subscriber at once, in order, until unsubscribed", () => {
    const seen: string[] = [];
    const offA = subscribeLiveVersion((s) => seen.push(`a:${s?.opt_id ?? "null"}`));
    subscribeLiveVersion((s) => seen.push(`b:${s?.opt_id ?? "null"}`));
    setLiveVersion(sel());
    expect(getLiveVersion()?.opt_id).toBe(12);
    offA();
    setLiveVersion(null);
    expect(seen).toEqual(["a:12", "b:12", "b:null"]);
    expect(getLiveVersion()).toBeNull();
  });
});

describe("versionLabel", () => {
  it.each<[Partial<LiveVersionSelection>, string]>([
    [{ title: "后端岗" }, "「后端岗」"],
    [{ title: "" }, "版本 #12"],
    [{}, "版本 #12"],
  ])("%j → %s", (extra, label) => {
    expect(versionLabel(sel(extra))).toBe(label);
  });
});

describe("versionSummary", () => {
  it.each<[string, LiveVersionSelection | null, Record<string, unknown> | null, object]>([
    ["no profile, no selection", null, null, { tone: "idle", label: "未选择简历版本", bank: "—", hint: versionPickHint }],
    [
      "no profile, a selection",
      sel({ title: "后端" }),
      null,
      { tone: "idle", label: "已选「后端」", bank: "—", hint: "开始辅助后由网关确认实际装载的是哪一版" },
    ],
    [
      "nothing loaded, nothing chosen",
      null,
      { kind: "none", bank: null, bank_note: "未登录" },
      { tone: "warn", label: "未带入简历版本：回答不含你的简历与 JD", bank: "不检索题库：未登录", hint: versionPickHint },
    ],
    [
      "nothing loaded though chosen",
      sel(),
      { kind: "none", bank: { source: "default", bank_id: 1 } },
      {
        tone: "bad",
        label: "已选版本 #12，但网关没有装载任何版本",
        bank: "网关默认题库 #1（与任何简历版本无关）",
        hint: "结束辅助后重新开始；若仍如此，网关可能是旧版本。",
      },
    ],
    [
      "loaded without a choice",
      null,
      profile({ opt_id: 5 }),
      { tone: "bad", label: "网关装载的是版本 #5，与所选（未选）不一致", hint: "结束辅助，重新选择版本后再开始。" },
    ],
    ["another version id", sel(), profile({ version_id: "v-13" }), { tone: "bad", label: "网关装载的是版本 #12，与所选 #12不一致" }],
    ["another JD", sel(), profile({ jd_sha256: "other" }), { tone: "bad" }],
    ["same number of another type", sel(), profile({ opt_id: "12" }), { tone: "bad" }],
    [
      "the chosen one with a title",
      sel({ title: "后端" }),
      profile(),
      { tone: "ok", label: "已带入「后端」（版本 #12）（简历 1800 字 + JD 600 字）", bank: "题库 #3（仅本版本，20 条可直出）" },
    ],
    [
      "the chosen one without a title and with placeholders",
      sel(),
      profile({ placeholders_removed: 2, bank: { source: "version", bank_id: 3 } }),
      {
        tone: "ok",
        label: "已带入版本 #12（简历 1800 字 + JD 600 字）",
        bank: "题库 #3（仅本版本，? 条可直出）",
        hint: "导出正文还有 2 处【待补充】：实时回答不会使用它们（不当作你的经历），面试前请在简历里补全或删除。",
      },
    ],
  ])("%s", (_name, selection, prof, expected) => {
    expect(versionSummary(selection, prof)).toMatchObject(expected);
  });

  it("gives no hint when nothing was removed", () => {
    expect(versionSummary(sel(), profile()).hint).toBeUndefined();
    expect(versionSummary(sel(), profile({ placeholders_removed: undefined })).hint).toBeUndefined();
  });
});
