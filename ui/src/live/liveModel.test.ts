import { describe, expect, it } from "vitest";
import {
  adoptLinkEpoch,
  applyLiveMessage,
  bucketKey,
  emptyLiveModel,
  isAnswerVisible,
  isOpenBucket,
  questionKey,
  severOpenAnswers,
  uiMutateVariant,
  type LiveModel,
  type Variant,
} from "./liveModel";

type Msg = Record<string, unknown>;

let clock = 1000;
const ev = (msg: Msg, epoch = 0, recv?: number) => ({ msg, epoch, recv_ms: recv ?? (clock += 10) });

function run(msgs: Array<Msg | [Msg, number]>, variant: Variant = null, start: LiveModel = emptyLiveModel()): LiveModel {
  return msgs.reduce<LiveModel>(
    (m, x) => (Array.isArray(x) ? applyLiveMessage(m, ev(x[0], x[1]), variant) : applyLiveMessage(m, ev(x), variant)),
    start,
  );
}

const delta = (extra: Msg = {}): Msg => ({ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1, delta: "x", ...extra });
const ofKind = (type: string, extra: Msg = {}): Msg => ({ type, seg: 1, trigger_idx: 0, ...extra });
const K = bucketKey(0, 1, 0);

describe("keys", () => {
  it("joins epoch, segment and trigger in decimal", () => {
    expect(questionKey(2, 7)).toBe("2:7");
    expect(bucketKey(2, 7, 1)).toBe("2:7:1");
  });

  it.each([
    ["show_provisional", "show_provisional"],
    ["dup_revision", "dup_revision"],
    [" show_provisional", null],
    ["SHOW_PROVISIONAL", null],
    ["", null],
    [null, null],
    [42, null],
  ])("uiMutateVariant(%j) = %j", (v, expected) => {
    expect(uiMutateVariant(v)).toBe(expected);
  });
});

describe("immutability", () => {
  it("never changes the model it was given", () => {
    const before = run([{ type: "partial", seg: 1, text: "问" }, delta({ fallback: true })]);
    const snapshot = {
      segments: [...before.segments],
      buckets: [...before.buckets],
      counts: { ...before.counts },
      retired: [...before.retired],
    };
    const after = run(
      [ofKind("answer_cancelled"), { type: "final", seg: 1, text: "问题" }, { type: "nope" }, { type: "reconnect" }],
      null,
      before,
    );
    expect([...before.segments]).toEqual(snapshot.segments);
    expect([...before.buckets]).toEqual(snapshot.buckets);
    expect(before.counts).toEqual(snapshot.counts);
    expect([...before.retired]).toEqual(snapshot.retired);
    expect(before.gaps).toEqual([]);
    expect(after.buckets.size).toBe(0);
    const severed = severOpenAnswers(before);
    expect(before.buckets.get(K)?.state).toBe("streaming");
    expect(severed.buckets.get(K)?.state).toBe("severed");
  });
});

describe("answer confirmation", () => {
  it("adoption before any delta confirms the bucket at its creation", () => {
    const m = run([ofKind("answer_adopted"), delta()]);
    const b = m.buckets.get(K)!;
    expect(m.earlyAdopted.has(K)).toBe(true);
    expect(b.state).toBe("streaming");
    expect(b.confirmedBy).toBe("adopted");
    expect(isAnswerVisible(b, null)).toBe(true);
    expect(m.counts.adopted).toBe(1);
  });

  it("adoption without a bucket creates none", () => {
    const m = run([ofKind("answer_adopted")]);
    expect(m.buckets.size).toBe(0);
  });

  it.each<[string, unknown, Variant, boolean, string | undefined]>([
    ["fallback true", true, null, true, "final"],
    ["fallback false", false, null, false, "partial"],
    ["fallback true under fallback_provisional", true, "fallback_provisional", false, "partial"],
    ["a non-boolean fallback", "yes", null, false, undefined],
  ])("first delta with %s", (_name, fallback, variant, visible, basis) => {
    const m = run([delta({ fallback }), delta({ index: 2 }), delta({ index: 3 })], variant);
    const b = m.buckets.get(K)!;
    expect(isAnswerVisible(b, variant)).toBe(visible);
    expect(b.basis).toBe(basis);
    if (visible) expect(b.confirmedBy).toBe("fallback");
  });

  it("a non-boolean fallback leaves the basis open for a later delta", () => {
    const m = run([delta({ fallback: "1" }), delta({ index: 2, fallback: true })]);
    expect(m.buckets.get(K)!.basis).toBe("final");
    expect(m.buckets.get(K)!.confirmedBy).toBe("fallback");
  });

  it("a first fallback false is not overridden by a later true; only adoption confirms", () => {
    const m = run([delta({ fallback: false }), delta({ index: 2, fallback: true })]);
    expect(isAnswerVisible(m.buckets.get(K)!, null)).toBe(false);
    const adopted = run([ofKind("answer_adopted", { edit_ratio: 0.25 })], null, m);
    const b = adopted.buckets.get(K)!;
    expect(b.state).toBe("adopted");
    expect(b.adoptedEditRatio).toBe(0.25);
    expect(isAnswerVisible(b, null)).toBe(true);
  });

  it("keeps the first confirmation time", () => {
    const m1 = applyLiveMessage(emptyLiveModel(), ev(delta({ fallback: true }), 0, 100), null);
    const m2 = applyLiveMessage(m1, ev(ofKind("answer_adopted"), 0, 900), null);
    expect(m2.buckets.get(K)!.confirmedMs).toBe(100);
    expect(m2.buckets.get(K)!.confirmedBy).toBe("fallback");
  });

  it("a confirmation with a receive time that is not finite still confirms", () => {
    const m = applyLiveMessage(emptyLiveModel(), { msg: delta({ fallback: true }), epoch: 0, recv_ms: null }, null);
    expect(m.buckets.get(K)!.confirmedMs).toBeNull();
    expect(isAnswerVisible(m.buckets.get(K)!, null)).toBe(true);
  });

  it.each<[Variant, boolean, boolean]>([
    // variant, visible while streaming, visible after done
    [null, false, false],
    ["show_provisional", true, true],
    ["done_confirms", false, true],
  ])("an unadopted fallback-false answer under %s", (variant, streaming, done) => {
    const m = run([delta({ fallback: false })], variant);
    expect(isAnswerVisible(m.buckets.get(K)!, variant)).toBe(streaming);
    const d = run([ofKind("answer_done", { answer_plain: "x" })], variant, m);
    expect(isAnswerVisible(d.buckets.get(K)!, variant)).toBe(done);
  });

  it("hold_until_done shows a confirmed answer only once its stream closed", () => {
    const m = run([delta({ fallback: true })], "hold_until_done");
    expect(isAnswerVisible(m.buckets.get(K)!, "hold_until_done")).toBe(false);
    const d = run([ofKind("answer_done", { answer_plain: "x" })], "hold_until_done", m);
    expect(isAnswerVisible(d.buckets.get(K)!, "hold_until_done")).toBe(true);
  });
});

describe("deltas", () => {
  it("joins deltas in arrival order and gathers the streamed spans", () => {
    const m = run([
      delta({ index: 1, delta: "用 ", first: true, terms: [] }),
      delta({ index: 2, delta: "Redis", terms: [{ term: "Redis", start: 2, end: 7 }] }),
      delta({ index: 3, delta: " 和 Kafka", terms: [{ term: "Kafka", start: 10, end: 15 }] }),
    ]);
    const b = m.buckets.get(K)!;
    expect(b.text).toBe("用 Redis 和 Kafka");
    expect(b.chunks).toBe(3);
    expect(b.terms.map((t) => t.term)).toEqual(["Redis", "Kafka"]);
    expect(b.streamedTerms).toBe(b.terms);
    expect(b.firstMs).not.toBeUndefined();
    expect(b.lastMs).toBeGreaterThan(b.firstMs as number);
    expect(m.counts.delta).toBe(3);
  });

  it("reports an index that does not increase and keeps applying", () => {
    const m = run([delta({ index: 1 }), delta({ index: 2 }), delta({ index: 2 }), delta({ index: 1 })]);
    const b = m.buckets.get(K)!;
    expect(b.indexAnomaly).toBe("[index 未递增：2→2][index 未递增：2→1]");
    expect(b.lastIndex).toBe(1);
    expect(b.text).toBe("xxxx");
  });

  it("reports and appends a delta after the stream closed, without changing the state", () => {
    const m = run([delta({ index: 1, delta: "a" }), ofKind("answer_done", { answer_plain: "a" }), delta({ index: 2, delta: "b" })]);
    const b = m.buckets.get(K)!;
    expect(b.indexAnomaly).toBe("[done 之后仍收到 index=2]");
    expect(b.text).toBe("ab");
    expect(b.state).toBe("done");
  });

  it("ignores a delta without text and shows it as unconsumed", () => {
    const m = run([{ type: "answer_delta", seg: 1, trigger_idx: 0, index: 1 }]);
    expect(m.buckets.size).toBe(0);
    expect(m.counts.delta).toBe(0);
    expect(m.unhandled.get("answer_delta")).toBe(1);
  });
});

describe("answer_done", () => {
  it.each([
    ["abc", "abc", "exact", undefined],
    ["abc", "abcd", "mismatch", 3],
    ["a😀c", "a😀d", "mismatch", 2],
  ])("streamed %j, final %j", (streamed, plain, match, diffAt) => {
    const m = run([delta({ delta: streamed }), ofKind("answer_done", { answer_plain: plain, ttft_ms: 321, fallback: false })]);
    const b = m.buckets.get(K)!;
    expect(b.match).toBe(match);
    expect(b.diffAt).toBe(diffAt);
    expect(b.state).toBe("done");
    expect(b.streamClosed).toBe(true);
    expect(b.ttftMs).toBe(321);
    expect(b.fallback).toBe(false);
    expect(m.counts.done).toBe(1);
  });

  it("replaces the streamed spans and records their difference", () => {
    const same = [{ term: "ab", start: 0, end: 2 }];
    const m = run([delta({ delta: "abc", terms: same }), ofKind("answer_done", { answer_plain: "abc", terms: same })]);
    expect(m.buckets.get(K)!.termsDiff).toBeNull();
    const other = run([delta({ delta: "abc", terms: same }), ofKind("answer_done", { answer_plain: "abc" })]);
    expect(other.buckets.get(K)!.termsDiff).toBe("条数不同：1 vs 0");
    expect(other.buckets.get(K)!.terms).toEqual([]);
    expect(other.buckets.get(K)!.streamedTerms).toEqual(same);
  });

  it("creates the bucket when no delta came before", () => {
    const m = run([ofKind("answer_done", { answer_plain: "" })]);
    expect(m.buckets.get(K)!.state).toBe("done");
    expect(m.buckets.get(K)!.match).toBe("exact");
  });
});

describe("cancellation and retraction", () => {
  it("drops late messages of a cancelled answer and counts them", () => {
    const m = run([delta(), ofKind("answer_cancelled", { reason: "superseded", wasted_chars: 9 }), delta({ index: 2 })]);
    expect(m.buckets.has(K)).toBe(false);
    expect(m.retired.has(K)).toBe(true);
    expect(m.counts.late).toBe(1);
    expect(m.counts.delta).toBe(1);
    expect(m.discarded).toHaveLength(1);
    expect(m.discarded[0]).toMatchObject({ key: K, state: "cancelled", wastedChars: 9, text: "x" });
  });

  it.each(["answer_delta", "answer_done", "answer_adopted", "answer_error", "answer_cancelled"])(
    "drops a late %s",
    (type) => {
      const m = run([ofKind("answer_cancelled"), type === "answer_delta" ? delta() : ofKind(type)]);
      expect(m.counts.late).toBe(1);
      expect(m.counts.cancelled).toBe(1);
      expect(m.buckets.size).toBe(0);
      expect(m.earlyAdopted.size).toBe(0);
    },
  );

  it("late_revive brings a cancelled answer back as a fresh bucket", () => {
    const m = run([delta({ delta: "old" }), ofKind("answer_cancelled"), delta({ index: 5, delta: "new" })], "late_revive");
    const b = m.buckets.get(K)!;
    expect(b.state).toBe("streaming");
    expect(b.text).toBe("new");
    expect(b.chunks).toBe(1);
    expect(m.counts.late).toBe(0);
  });

  it("keep_cancelled keeps the bucket with state cancelled", () => {
    const m = run([delta(), ofKind("answer_cancelled")], "keep_cancelled");
    expect(m.buckets.get(K)!.state).toBe("cancelled");
    expect(m.retired.has(K)).toBe(true);
  });

  it.each<[string, Msg, Msg[], boolean, string | undefined]>([
    ["a shown answer", { reason: "session_close" }, [delta({ fallback: true })], true, "session_close"],
    ["a shown answer without reason", {}, [delta({ fallback: true })], true, undefined],
    ["an unshown answer", { reason: "session_close" }, [delta({ fallback: false })], false, undefined],
    ["a blank shown answer", { reason: "x" }, [delta({ fallback: true, delta: " \u3000" })], false, undefined],
    ["an unknown bucket", { reason: "x" }, [], false, undefined],
  ])("cancelling %s", (_name, extra, before, retracted, reason) => {
    const m = run([...before, ofKind("answer_cancelled", extra)]);
    expect(m.retractions.has(questionKey(0, 1))).toBe(retracted);
    if (retracted) expect(m.retractions.get(questionKey(0, 1))!.reason).toBe(reason);
  });

  it("an unknown bucket still retires its key and leaves an empty discarded entry", () => {
    const m = run([ofKind("answer_cancelled", { wasted_chars: 0 })]);
    expect(m.retired.has(K)).toBe(true);
    expect(m.discarded[0]).toMatchObject({ key: K, text: "", chunks: 0, terms: [], state: "cancelled" });
  });
});

describe("bucket order", () => {
  it("keeps an entry's place on update and puts a re-created one at the end", () => {
    const t = (trigger: number, extra: Msg = {}) => delta({ trigger_idx: trigger, ...extra });
    const m = run([t(0), t(1), t(0, { index: 2 })]);
    expect([...m.buckets.keys()]).toEqual(["0:1:0", "0:1:1"]);
    const revived = run([ofKind("answer_cancelled"), t(0)], "late_revive", m);
    expect([...revived.buckets.keys()]).toEqual(["0:1:1", "0:1:0"]);
  });
});

describe("segments", () => {
  it("keeps the first receive time, takes the final and empties the partial", () => {
    const m1 = applyLiveMessage(emptyLiveModel(), ev({ type: "partial", seg: 3, text: "什么" }, 0, 50), null);
    const m2 = applyLiveMessage(m1, ev({ type: "final", seg: 3, text: "什么是 Redis", latency_ms: 120.4 }, 0, 90), null);
    expect(m2.segments.get("0:3")).toEqual({
      epoch: 0,
      seg: 3,
      partial: "",
      firstMs: 50,
      final: "什么是 Redis",
      finalLatencyMs: 120.4,
      revisions: [],
    });
  });

  it("a blank final replaces the partial and keeps the segment", () => {
    const m = run([{ type: "partial", seg: 1, text: "嗯" }, { type: "final", seg: 1, text: "  " }]);
    expect(m.segments.get("0:1")).toMatchObject({ partial: "", final: "  " });
  });

  it("dup_revision keeps every distinct non-blank text", () => {
    const msgs = [
      { type: "partial", seg: 1, text: "什么" },
      { type: "partial", seg: 1, text: "什么" },
      { type: "partial", seg: 1, text: " " },
      { type: "final", seg: 1, text: "什么是" },
    ];
    expect(run(msgs, "dup_revision").segments.get("0:1")!.revisions).toEqual(["什么", "什么是"]);
    expect(run(msgs).segments.get("0:1")!.revisions).toEqual([]);
  });

  it("keys segments of different connections apart, except under seg_only_key", () => {
    const msgs: Array<[Msg, number]> = [
      [{ type: "final", seg: 1, text: "a" }, 0],
      [{ type: "final", seg: 1, text: "b" }, 1],
    ];
    expect([...run(msgs).segments.keys()]).toEqual(["0:1", "1:1"]);
    const collided = run(msgs, "seg_only_key");
    expect([...collided.segments.keys()]).toEqual(["0:1"]);
    expect(collided.segments.get("0:1")!.final).toBe("b");
  });
});

describe("session and record", () => {
  it("takes the session id, epoch and profile", () => {
    const profile = { kind: "version", opt_id: 3 };
    const m = run([[{ type: "session", session_id: "abc", profile }, 2]]);
    expect(m).toMatchObject({ sessionId: "abc", epoch: 2, profile });
    expect(run([[{ type: "session", session_id: "abc" }, 2]], "seg_only_key").epoch).toBe(0);
    expect(run([{ type: "session", session_id: 5 }]).sessionId).toBe("5");
  });

  it.each<[string, Msg[], object | null]>([
    ["session without record keeps none", [{ type: "session" }], null],
    ["record on", [{ type: "session", record: { state: "on" } }], { state: "on", reason: "", interviewId: null, lost: false }],
    [
      "record off with a reason",
      [{ type: "session", record: { state: "off", reason: "disabled" } }],
      { state: "off", reason: "disabled", interviewId: null, lost: false },
    ],
    [
      "saving then failed then saving",
      [
        { type: "interview_record", state: "saving", interview_id: 7 },
        { type: "interview_record", state: "failed", reason: "queue_full" },
        { type: "interview_record", state: "saving", reason: "" },
      ],
      { state: "saving", reason: "", interviewId: 7, lost: true },
    ],
    [
      "record on after a failure keeps the failure",
      [
        { type: "interview_record", state: "failed", reason: "db_unavailable", interview_id: 4 },
        { type: "session", record: { state: "on" } },
      ],
      { state: "failed", reason: "db_unavailable", interviewId: 4, lost: true },
    ],
    [
      "session without record after saving keeps it",
      [{ type: "interview_record", state: "saving", interview_id: 9 }, { type: "session", session_id: "s" }],
      { state: "saving", reason: "", interviewId: 9, lost: false },
    ],
  ])("%s", (_name, msgs, record) => {
    expect(run(msgs).record).toEqual(record);
  });
});

describe("state messages", () => {
  it("counts gaps and numbers them from 1", () => {
    const m = run([
      [{ type: "reconnect", gap_ms: 1500, reason: "device_changed", hint: "", attempt: 2, ts_ms: 77 }, 1],
      { type: "reconnect" },
    ]);
    expect(m.gaps.map((g) => [g.id, g.epoch, g.gapMs, g.reason, g.attempt, g.serverTsMs])).toEqual([
      [1, 1, 1500, "device_changed", 2, 77],
      [2, 0, 0, "", 0, 0],
    ]);
    expect(m.counts.gap).toBe(2);
  });

  it.each<[Msg, object]>([
    [{ type: "asr_state", state: "reconnecting", reason: "net", hint: "h", ts_ms: 5 }, { state: "restarting", location: "cloud", code: "net", hint: "h", engine: "fun-asr-realtime(cloud)", pid: 0, ts_ms: 5 }],
    [{ type: "asr_state", state: "connecting" }, { state: "loading", location: "cloud", code: "" }],
    [{ type: "asr_state", state: "ready" }, { state: "ready" }],
    [{ type: "asr_state", state: "weird" }, { state: "failed" }],
    [{ type: "asr_state", state: "constructor" }, { state: "failed" }],
    [{ type: "asr_state" }, { state: "failed" }],
    [{ type: "asr_state", location: "local", state: "ready", pid: 42 }, { state: "ready", location: "local", pid: 42 }],
  ])("asr_state %j", (msg, expected) => {
    const asr = run([msg]).asr!;
    expect(asr).toMatchObject(expected);
    expect(asr.recvMs).toBeTypeOf("number");
  });

  it("keeps the last error, degraded entries and unconsumed types", () => {
    const m = run([
      { type: "error", reason: "boom", fatal: true },
      { type: "degraded", stage: "asr", reason: "slow", action: "retry" },
      { type: "mystery" },
      { type: "mystery" },
      { text: "no type" },
    ]);
    expect(m.lastError).toMatchObject({ reason: "boom", fatal: true });
    expect(m.degraded).toMatchObject([{ stage: "asr", reason: "slow", action: "retry" }]);
    expect([...m.unhandled]).toEqual([
      ["mystery", 2],
      ["(无 type)", 1],
    ]);
    expect(run([{ type: "error", reason: "x" }]).lastError!.fatal).toBe(false);
  });

  it("tolerates a payload whose message is not an object", () => {
    const m = applyLiveMessage(emptyLiveModel(), { msg: "garbage" }, null);
    expect([...m.unhandled]).toEqual([["(无 type)", 1]]);
  });
});

describe("link loss", () => {
  it("severs open buckets only and drops the session's facts", () => {
    const t = (trigger: number, extra: Msg = {}) => delta({ trigger_idx: trigger, ...extra });
    const m = run([
      { type: "session", session_id: "s1", profile: { kind: "none" } },
      { type: "capture_state", state: "capturing", source: "gateway" },
      { type: "degraded", stage: "a", reason: "b", action: "c" },
      { type: "final", seg: 1, text: "问" },
      t(0),
      t(1),
      { type: "answer_adopted", seg: 1, trigger_idx: 1 },
      t(2),
      { type: "answer_done", seg: 1, trigger_idx: 2, answer_plain: "x" },
    ]);
    const cut = severOpenAnswers(m);
    expect([...cut.buckets.values()].map((b) => b.state)).toEqual(["severed", "severed", "done"]);
    expect(cut.severed.map((b) => b.key)).toEqual(["0:1:0", "0:1:1"]);
    expect(cut.severed[1].text).toBe("x");
    expect(cut).toMatchObject({ sessionId: "", capture: null, profile: null, degraded: [] });
    expect(cut.segments).toBe(m.segments);
    expect(cut.counts).toEqual(m.counts);
    expect([...cut.buckets.values()].some(isOpenBucket)).toBe(false);
  });

  it("keeps the desktop's own capture across a loss", () => {
    const m = run([{ type: "capture_state", state: "capturing", source: "desktop_wasapi_loopback" }]);
    expect(severOpenAnswers(m).capture).toBe(m.capture);
  });

  it("a severed confirmed answer stays visible", () => {
    const cut = severOpenAnswers(run([delta({ fallback: true })]));
    expect(isAnswerVisible(cut.buckets.get(K)!, null)).toBe(true);
  });

  it("answers of a new connection never merge with the old ones", () => {
    const m = run([[delta({ delta: "old" }), 0]]);
    const next = adoptLinkEpoch(severOpenAnswers(m), 1);
    expect(next.epoch).toBe(1);
    const after = run([[delta({ delta: "new" }), 1]], null, next);
    expect(after.buckets.get("0:1:0")!.text).toBe("old");
    expect(after.buckets.get("1:1:0")!.text).toBe("new");
    expect(after.buckets.get("1:1:0")!.state).toBe("streaming");
  });
});

describe("isOpenBucket", () => {
  it.each<[Msg[], boolean]>([
    [[delta()], true],
    [[delta(), ofKind("answer_adopted")], true],
    [[delta(), ofKind("answer_done", { answer_plain: "x" })], false],
    [[delta(), ofKind("answer_done", { answer_plain: "x" }), ofKind("answer_adopted")], false],
    [[delta(), ofKind("answer_error", { reason: "r", code: "c" })], false],
  ])("%j → %s", (msgs, open) => {
    expect(isOpenBucket(run(msgs).buckets.get(K)!)).toBe(open);
  });
});
