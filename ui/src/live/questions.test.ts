import { describe, expect, it } from "vitest";
import { applyLiveMessage, emptyLiveModel, severOpenAnswers, type LiveModel, type Variant } from "./liveModel";
import {
  answerStateText,
  answerViewFor,
  bucketDisplayState,
  followLatest,
  isQuotaCode,
  listQuestions,
  pickQuestion,
  resolveFollow,
  type AnswerView,
  type QuestionEntry,
} from "./questions";

type Msg = Record<string, unknown>;

function run(msgs: Array<Msg | [Msg, number]>, variant: Variant = null, start: LiveModel = emptyLiveModel()): LiveModel {
  return msgs.reduce<LiveModel>((m, x) => {
    const [msg, epoch] = Array.isArray(x) ? x : [x, 0];
    return applyLiveMessage(m, { msg, epoch, recv_ms: 1 }, variant);
  }, start);
}

const final = (seg: number, text = `问题${seg}`): Msg => ({ type: "final", seg, text });
const delta = (seg: number, trigger: number, extra: Msg = {}): Msg => ({
  type: "answer_delta",
  seg,
  trigger_idx: trigger,
  index: 1,
  delta: `答${seg}.${trigger}`,
  ...extra,
});
const adopt = (seg: number, trigger: number): Msg => ({ type: "answer_adopted", seg, trigger_idx: trigger });
const done = (seg: number, trigger: number): Msg => ({ type: "answer_done", seg, trigger_idx: trigger, answer_plain: "" });
const fail = (seg: number, trigger: number, code: string, reason = ""): Msg => ({
  type: "answer_error",
  seg,
  trigger_idx: trigger,
  code,
  reason,
});

function viewOf(model: LiveModel, seg: number, current: boolean, variant: Variant = null, epoch = 0): AnswerView {
  const qs = listQuestions(model, variant);
  const entry = qs.find((q) => q.seg === seg && q.epoch === epoch)!;
  return answerViewFor(model, entry, current, variant, qs);
}

describe("listQuestions", () => {
  it("lists segments by epoch, then segment, and skips blank ones", () => {
    const m = run([
      [final(10), 1],
      final(2),
      { type: "partial", seg: 1, text: "正在说" },
      { type: "partial", seg: 3, text: " \u3000" },
      { type: "partial", seg: 4, text: "说了一半" },
      { type: "final", seg: 4, text: "" },
      final(11),
    ]);
    expect(listQuestions(m, null).map((q) => [q.key, q.text, q.final])).toEqual([
      ["0:1", "正在说", false],
      ["0:2", "问题2", true],
      ["0:11", "问题11", true],
      ["1:10", "问题10", true],
    ]);
  });

  it("lists one entry per revision under dup_revision", () => {
    const msgs = [
      { type: "partial", seg: 1, text: "什么" },
      { type: "final", seg: 1, text: "什么是" },
      { type: "partial", seg: 2, text: "只有一个" },
    ];
    const m = run(msgs, "dup_revision");
    expect(listQuestions(m, "dup_revision").map((q) => [q.key, q.text, q.final])).toEqual([
      ["0:1#0", "什么", false],
      ["0:1#1", "什么是", true],
      ["0:2", "只有一个", false],
    ]);
    const partialOnly = run([{ type: "partial", seg: 1, text: "a" }, { type: "partial", seg: 1, text: "b" }], "dup_revision");
    expect(listQuestions(partialOnly, "dup_revision").map((q) => q.final)).toEqual([false, false]);
  });
});

describe("answerViewFor", () => {
  it("shows the newest visible answer, an older one until a newer is visible", () => {
    const base = run([final(1), delta(1, 0, { fallback: true }), done(1, 0), delta(1, 1, { fallback: false })]);
    const v1 = viewOf(base, 1, true);
    expect(v1.kind === "answer" && v1.bucket.trigger).toBe(0);
    const v2 = viewOf(run([adopt(1, 1)], null, base), 1, true);
    expect(v2.kind === "answer" && v2.bucket.trigger).toBe(1);
  });

  it("a confirmed answer that later failed is still the answer", () => {
    const m = run([final(1), delta(1, 0, { fallback: true }), fail(1, 0, "model_error")]);
    const v = viewOf(m, 1, true);
    expect(v.kind).toBe("answer");
    expect(v.kind === "answer" && bucketDisplayState(v.bucket)).toBe("error");
  });

  it.each<[string, Msg[], boolean, AnswerView]>([
    ["no final yet while current", [{ type: "partial", seg: 1, text: "问" }], true, { kind: "waiting", phase: "listening" }],
    ["a final while current", [final(1)], true, { kind: "waiting", phase: "preparing" }],
    ["an unconfirmed stream while current", [final(1), delta(1, 0)], true, { kind: "waiting", phase: "preparing" }],
    ["nothing, not current", [final(1)], false, { kind: "cut", hadAttempt: false }],
    ["an unconfirmed stream, not current", [final(1), delta(1, 0)], false, { kind: "cut", hadAttempt: true }],
    [
      "all buckets failed",
      [final(1), fail(1, 0, "a", "first"), fail(1, 1, "rate_limited", "")],
      true,
      { kind: "failed", reason: "", code: "rate_limited" },
    ],
    [
      "a shown answer cancelled at session close",
      [final(1), delta(1, 0, { fallback: true }), { type: "answer_cancelled", seg: 1, trigger_idx: 0, reason: "session_close" }],
      false,
      { kind: "retracted", reason: "session_close" },
    ],
    [
      "a shown answer cancelled for final_empty",
      [final(1), delta(1, 0, { fallback: true }), { type: "answer_cancelled", seg: 1, trigger_idx: 0, reason: "final_empty" }],
      true,
      { kind: "waiting", phase: "preparing" },
    ],
    [
      "an answer cancelled before it was shown",
      [final(1), delta(1, 0), { type: "answer_cancelled", seg: 1, trigger_idx: 0, reason: "x" }],
      false,
      { kind: "cut", hadAttempt: false },
    ],
  ])("%s", (_name, msgs, current, expected) => {
    expect(viewOf(run(msgs), 1, current)).toEqual(expected);
  });

  it("a retraction gives way to a newer stream of the same question", () => {
    const m = run([
      final(1),
      delta(1, 0, { fallback: true }),
      { type: "answer_cancelled", seg: 1, trigger_idx: 0, reason: "superseded" },
      delta(1, 1),
    ]);
    expect(viewOf(m, 1, true)).toEqual({ kind: "waiting", phase: "preparing" });
  });

  it("cancelled buckets are answers only under keep_cancelled", () => {
    const msgs = [final(1), delta(1, 0, { fallback: true }), { type: "answer_cancelled", seg: 1, trigger_idx: 0 }];
    expect(viewOf(run(msgs, "keep_cancelled"), 1, true, "keep_cancelled").kind).toBe("answer");
    expect(viewOf(run(msgs, "keep_cancelled"), 1, true, null)).toEqual({ kind: "waiting", phase: "preparing" });
  });

  it("stale_answer borrows the nearest earlier answer", () => {
    const m = run([final(1), delta(1, 0, { fallback: true }), final(2), delta(2, 0, { fallback: true }), final(3)], "stale_answer");
    const v = viewOf(m, 3, true, "stale_answer");
    expect(v.kind === "answer" && [v.bucket.seg, v.borrowed]).toEqual([2, true]);
    const lonely = run([final(1), final(2)], "stale_answer");
    expect(viewOf(lonely, 2, true, "stale_answer")).toEqual({ kind: "waiting", phase: "preparing" });
  });

  it("after a link loss every question without a visible answer is cut, also after the reconnect", () => {
    const m = severOpenAnswers(run([final(1), delta(1, 0), final(2)]));
    expect(viewOf(m, 1, false)).toEqual({ kind: "cut", hadAttempt: true });
    expect(viewOf(m, 2, false)).toEqual({ kind: "cut", hadAttempt: false });
  });
});

describe("bucketDisplayState", () => {
  it.each<[Msg[], string]>([
    [[delta(1, 0)], "streaming"],
    [[delta(1, 0), adopt(1, 0)], "streaming"],
    [[delta(1, 0), done(1, 0)], "done"],
    [[delta(1, 0), done(1, 0), adopt(1, 0)], "done"],
    [[delta(1, 0), fail(1, 0, "x")], "error"],
  ])("%j → %s", (msgs, state) => {
    expect(bucketDisplayState(run(msgs).buckets.get("0:1:0")!)).toBe(state);
  });

  it("severed and cancelled", () => {
    expect(bucketDisplayState(severOpenAnswers(run([delta(1, 0)])).buckets.get("0:1:0")!)).toBe("severed");
    const kept = run([delta(1, 0), { type: "answer_cancelled", seg: 1, trigger_idx: 0 }], "keep_cancelled");
    expect(bucketDisplayState(kept.buckets.get("0:1:0")!)).toBe("streaming");
  });
});

describe("answerStateText", () => {
  it.each<[Exclude<AnswerView, { kind: "answer" }>, string]>([
    [{ kind: "waiting", phase: "listening" }, "正在听题…问题说完、回答确认后会显示在这里。"],
    [{ kind: "waiting", phase: "preparing" }, "正在准备这道题的回答…确认后立即显示。"],
    [{ kind: "failed", code: "quota_exceeded", reason: "" }, "这道题没有生成回答 —— 额度不足。"],
    [{ kind: "failed", code: "quota_unattributed", reason: "账号没有额度" }, "这道题没有生成回答 —— 账号没有额度"],
    [{ kind: "failed", code: "rate_limited", reason: "" }, "这道题没有生成回答 —— 本小时次数已用完。"],
    [{ kind: "failed", code: "rate_limited", reason: "稍后再试" }, "这道题没有生成回答 —— 稍后再试"],
    [{ kind: "failed", code: "llm_error", reason: "" }, "这道题的回答生成失败（模型服务出错，不是额度问题）。"],
    [{ kind: "failed", code: "llm_error", reason: "超时" }, "这道题的回答生成失败（模型服务出错，不是额度问题）：超时。"],
    [{ kind: "cut", hadAttempt: true }, "连接已断开 / 会话已结束，这道题的回答还没确认，没有可显示的内容。"],
    [{ kind: "cut", hadAttempt: false }, "连接已断开 / 会话已结束，没有收到这道题的回答。"],
    [{ kind: "retracted", reason: "session_close" }, "会话已结束，这道题的回答没有生成完，已撤回。"],
    [{ kind: "retracted", reason: "other" }, "这道题的回答已被撤回。"],
    [{ kind: "retracted" }, "这道题的回答已被撤回。"],
  ])("%j", (view, text) => {
    expect(answerStateText(view)).toBe(text);
  });

  it.each([
    ["quota_exceeded", true],
    ["quota_unavailable", true],
    ["quota_unattributed", true],
    ["quota", false],
    ["rate_limited", false],
  ])("isQuotaCode(%s) = %s", (code, q) => {
    expect(isQuotaCode(code)).toBe(q);
  });
});

const entries = (n: number, from = 1): QuestionEntry[] =>
  Array.from({ length: n }, (_, i) => ({ key: `0:${from + i}`, epoch: 0, seg: from + i, text: "q", final: true }));

describe("follow and pick", () => {
  it("follows the newest question and picks an older one", () => {
    const qs = entries(5);
    expect(resolveFollow(followLatest, qs, null)).toEqual({ selected: qs[4], follow: true, newer: 0, latest: qs[4] });
    expect(resolveFollow(followLatest, [], null)).toEqual({ selected: null, follow: true, newer: 0, latest: null });
    const pin = pickQuestion(qs, "0:2");
    expect(pin).toEqual({ follow: false, pinned: "0:2", latestAtPin: "0:5" });
    const grown = entries(8);
    expect(resolveFollow(pin, grown, null)).toEqual({ selected: grown[1], follow: false, newer: 3, latest: grown[7] });
    expect(resolveFollow(pin, grown, "follow_steal")).toEqual({ selected: grown[7], follow: false, newer: 3, latest: grown[7] });
    expect(resolveFollow(pin, qs, "follow_steal")).toEqual({ selected: qs[1], follow: false, newer: 0, latest: qs[4] });
  });

  it.each(["0:5", "9:9"])("picking %s returns to following", (key) => {
    expect(pickQuestion(entries(5), key)).toBe(followLatest);
  });

  it("a pin whose question is gone falls back to following", () => {
    const pin = pickQuestion(entries(5), "0:2");
    expect(resolveFollow(pin, entries(3, 10), null).follow).toBe(true);
  });

  it("counts no newer questions when the latest at pin is no longer listed", () => {
    const pin = { follow: false, pinned: "0:2", latestAtPin: "0:99" };
    expect(resolveFollow(pin, entries(5), null).newer).toBe(0);
  });
});
