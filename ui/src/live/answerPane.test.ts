import { describe, expect, it } from "vitest";
import { answerDiagnostics, currentEpoch, dotClass, epochPrefix, historyBarText, paneState, questionNumberLabel, questionTooltip } from "./answerPane";
import { idleStatus, type GwStatus } from "./gwStatus";
import { applyLiveMessage, emptyLiveModel, severOpenAnswers, type LiveModel, type Variant } from "./liveModel";
import { followLatest, pickQuestion } from "./questions";

type Msg = Record<string, unknown>;
const st = (state: string, extra: Partial<GwStatus> = {}): GwStatus => ({ ...idleStatus, state, ...extra });
function run(msgs: Array<Msg | [Msg, number]>, variant: Variant = null): LiveModel {
  return msgs.reduce<LiveModel>((m, x) => {
    const [msg, epoch] = Array.isArray(x) ? x : [x, 0];
    return applyLiveMessage(m, { msg, epoch, recv_ms: 1 }, variant);
  }, emptyLiveModel());
}
const final = (seg: number): Msg => ({ type: "final", seg, text: `问题${seg}` });
const delta = (seg: number, extra: Msg = {}): Msg => ({ type: "answer_delta", seg, trigger_idx: 0, index: 1, delta: "答", ...extra });

describe("labels", () => {
  it.each<[number, number, string]>([
    [0, 0, "第 1 题"],
    [1, 2, "[2连] 第 3 题"],
    [4, 0, "[5连] 第 1 题"],
  ])("epoch %i, index %i → %s", (epoch, index, label) => {
    expect(questionNumberLabel(epoch, index)).toBe(label);
  });

  it("marks only later connections", () => {
    expect(epochPrefix(0)).toBe("");
    expect(epochPrefix(1)).toBe("[2连] ");
  });

  it("gives the final latency as a tooltip when known", () => {
    const m = run([{ type: "final", seg: 1, text: "q", latency_ms: 311.6 }, { type: "partial", seg: 2, text: "p" }]);
    expect(questionTooltip(m.segments.get("0:1"))).toBe("识别终稿 312ms");
    expect(questionTooltip(m.segments.get("0:2"))).toBeUndefined();
  });

  it("words the history bar", () => {
    expect(historyBarText(1, 3)).toEqual({ text: "正在查看历史第 2 题", newer: " · 有 3 道新问题" });
    expect(historyBarText(0, 0)).toEqual({ text: "正在查看历史第 1 题", newer: null });
  });
});

describe("paneState", () => {
  it("has nothing without questions", () => {
    const p = paneState(emptyLiveModel(), null, st("idle"), followLatest);
    expect(p).toMatchObject({ questions: [], selectedView: null, selectedAnswer: null, renderedAnswers: [], selectedIndex: -1 });
  });

  it("counts only questions of the open connection as current", () => {
    expect(currentEpoch(st("open", { epoch: 2 }))).toBe(2);
    expect(currentEpoch(st("open"))).toBe(0);
    expect(currentEpoch(st("reconnecting", { epoch: 2 }))).toBe(-1);
    const m = run([[final(1), 0], [final(1), 1]]);
    const p = paneState(m, null, st("open", { epoch: 1 }), followLatest);
    expect(p.views.get("0:1")).toEqual({ kind: "cut", hadAttempt: false });
    expect(p.views.get("1:1")).toEqual({ kind: "waiting", phase: "preparing" });
    expect(dotClass(p.views.get("0:1")!)).toBe("cut");
  });

  it("renders every own answer and the selected borrowed one once", () => {
    const m = run([final(1), delta(1, { fallback: true }), final(2), final(3), delta(3, { fallback: false })], "stale_answer");
    const p = paneState(m, "stale_answer", st("open"), followLatest);
    expect(p.selectedIndex).toBe(2);
    expect(p.selectedView).toMatchObject({ kind: "answer", borrowed: true });
    expect(p.renderedAnswers.map((b) => b.key)).toEqual(["0:1:0"]);
    const pinned = paneState(m, "stale_answer", st("open"), pickQuestion(p.questions, "0:2"));
    expect(pinned.selectedAnswer?.key).toBe("0:1:0");
    expect(pinned.renderedAnswers.map((b) => b.key)).toEqual(["0:1:0"]);
  });

  it("keeps hidden answers of other questions rendered", () => {
    const m = run([final(1), delta(1, { fallback: true }), final(2), delta(2, { fallback: true })]);
    const p = paneState(m, null, st("open"), pickQuestion([], "x"));
    expect(p.selectedAnswer?.key).toBe("0:2:0");
    expect(p.renderedAnswers.map((b) => b.key)).toEqual(["0:1:0", "0:2:0"]);
    expect(dotClass(p.views.get("0:2")!)).toBe("streaming");
  });
});

describe("answerDiagnostics", () => {
  it("lists a clean finished answer", () => {
    const m = run([
      [delta(1, { fallback: true, delta: "ab", terms: [{ term: "a", start: 0, end: 1 }] }), 1],
      [{ type: "answer_done", seg: 1, trigger_idx: 0, answer_plain: "ab", ttft_ms: 812.4, fallback: true, terms: [{ term: "a", start: 0, end: 1 }] }, 1],
    ]);
    const d = answerDiagnostics(m.buckets.get("1:1:0")!);
    expect(d.summary).toBe("诊断");
    expect(d.items).toEqual([
      { text: "done · 第 1 句 · 触发 0 · 第 2 次连接" },
      { text: "1 块" },
      { text: "terms 1" },
      { text: "确认依据 fallback（按终稿生成）" },
      { text: "ttft 812ms" },
      { text: "fallback" },
      { text: "与 answer_plain 逐字一致", tone: "ok" },
    ]);
  });

  it("flags differences and anomalies", () => {
    const m = run([
      delta(1, { index: 2, terms: [{ term: "答", start: 0, end: 1 }] }),
      delta(1, { index: 2 }),
      { type: "answer_adopted", seg: 1, trigger_idx: 0, edit_ratio: 0.12 },
      { type: "answer_done", seg: 1, trigger_idx: 0, answer_plain: "答答!" },
    ]);
    const d = answerDiagnostics(m.buckets.get("0:1:0")!);
    expect(d.summary).toBe("诊断 ⚠ 有异常");
    expect(d.items).toEqual([
      { text: "done · 第 1 句 · 触发 0" },
      { text: "2 块" },
      { text: "terms 0" },
      { text: "确认依据 answer_adopted" },
      { text: "增量/全量对不上：条数不同：1 vs 0", tone: "bad" },
      { text: "编辑距离 0.12" },
      { text: "与 answer_plain 不一致（首处差异 cp#2）", tone: "bad" },
      { text: "index 异常 [index 未递增：2→2]", tone: "bad" },
    ]);
  });

  it("a streaming answer has no match yet and is not flagged for it", () => {
    const cut = severOpenAnswers(run([delta(1)]));
    const d = answerDiagnostics(cut.buckets.get("0:1:0")!);
    expect(d.summary).toBe("诊断");
    expect(d.items[0].text).toBe("severed · 第 1 句 · 触发 0");
  });
});
