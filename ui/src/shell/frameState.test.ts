import { describe, expect, it } from "vitest";
import { initialFrame, resumeReport, reviewRecord, showTab } from "./frameState";

describe("frame state", () => {
  it("starts on the live tab with nothing requested", () => {
    expect(initialFrame()).toEqual({ tab: "live", openReq: null, resumePage: "versions", resumeCurrent: null });
  });

  it("asks for the same record twice with a growing counter", () => {
    const once = reviewRecord(showTab(initialFrame(), "resume"), 7);
    expect(once.tab).toBe("review");
    expect(once.openReq).toEqual({ id: 7, n: 1 });
    const twice = reviewRecord(showTab(once, "live"), 7);
    expect(twice.openReq).toEqual({ id: 7, n: 2 });
  });

  it("only switches to the records for a request without an id", () => {
    const s = reviewRecord(reviewRecord(initialFrame(), 3), null);
    expect(s.tab).toBe("review");
    expect(s.openReq).toEqual({ id: 3, n: 1 });
  });

  it("keeps what the resume page reports", () => {
    const current = { kind: "saved", opt: 12, label: "版本 #12" };
    expect(resumeReport(initialFrame(), { page: "report", current })).toMatchObject({ resumePage: "report", resumeCurrent: current });
  });
});
