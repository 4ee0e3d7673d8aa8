import { describe, expect, it } from "vitest";
import { asGwStatus, failedStartStatus, idleStatus, linkChange, type GwStatus } from "./gwStatus";

const st = (state: string, extra: Partial<GwStatus> = {}): GwStatus => ({ ...idleStatus, state, ...extra });

describe("linkChange", () => {
  it.each<[string, string, number, number, string | null, number | null]>([
    ["idle", "connecting", 0, 0, null, null],
    ["connecting", "open", 0, 0, null, null],
    ["connecting", "error", 0, 0, null, null], // a failed first dial severs nothing
    ["open", "reconnecting", 0, 0, "link_down", null],
    ["reconnecting", "reconnecting", 0, 0, null, null], // attempts after the first are no new loss
    ["reconnecting", "open", 0, 1, null, 1],
    ["reconnecting", "closed", 0, 0, null, null],
    ["open", "closed", 0, 0, "link_closed", null],
    ["open", "error", 0, 0, "link_closed", null],
    ["open", "open", 1, 1, null, null],
    ["open", "open", 1, 2, null, 2],
  ])("%s → %s (epochs %i → %i)", (from, to, e1, e2, lost, recovered) => {
    expect(linkChange(st(from, { epoch: e1 }), st(to, { epoch: e2 }))).toEqual({ lost, recoveredEpoch: recovered });
  });

  it("counts an absent epoch as 0", () => {
    expect(linkChange(st("reconnecting"), st("open", { epoch: 1 })).recoveredEpoch).toBe(1);
    expect(linkChange(st("reconnecting", { epoch: 0 }), st("open")).recoveredEpoch).toBeNull();
  });
});

describe("asGwStatus", () => {
  it("takes a payload's fields and drops those of the wrong type", () => {
    expect(
      asGwStatus({ state: "reconnecting", detail: "eof", url: "u", evidence: "e", ts_ms: 5, epoch: 1, attempt: 2, next_retry_ms: 500, down_ms: 10, hint: "" }),
    ).toEqual({ state: "reconnecting", detail: "eof", url: "u", evidence: "e", ts_ms: 5, epoch: 1, attempt: 2, next_retry_ms: 500, down_ms: 10, hint: "" });
    expect(asGwStatus({ state: "open", epoch: "1", hint: 3 })).toEqual({ state: "open", detail: "", url: "", evidence: "", ts_ms: 0 });
    expect(asGwStatus(null).state).toBe("");
  });
});

describe("failedStartStatus", () => {
  it("keeps the hint of an error status that came before the failure", () => {
    const latest = st("error", { detail: "dial", hint: "先启动网关" });
    expect(failedStartStatus("连不上", "ws://g", latest, 99)).toEqual({
      state: "error",
      detail: "连不上",
      url: "ws://g",
      evidence: "",
      ts_ms: 99,
      hint: "先启动网关",
    });
  });

  it("has no hint otherwise", () => {
    expect(failedStartStatus("已有进行中的会话，先结束辅助", "u", st("open", { hint: "x" }), 1)).not.toHaveProperty("hint");
  });
});
