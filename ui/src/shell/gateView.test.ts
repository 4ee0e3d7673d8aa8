import { describe, expect, it } from "vitest";
import { accountState, authLostNotice, expiryText, gateView, type GateState } from "./gateView";

const user = { username: "demo", expires_at: 1_900_000_000 };
const base: Pick<GateState, "status" | "failure" | "notice"> = { status: null, failure: null, notice: "" };
const fail = (code: string, reason = "") => ({ status: 0, code, reason });

describe("gateView", () => {
  it.each([
    ["no status yet", base, { kind: "checking" }],
    ["a blocked code", { ...base, failure: fail("insecure_gateway", "不安全") }, { kind: "blocked", code: "insecure_gateway", reason: "不安全" }],
    ["each blocked code", { ...base, failure: fail("tls_failed") }, { kind: "blocked", code: "tls_failed", reason: "网关连接不安全，已拒绝。" }],
    ["bad_gateway_url", { ...base, failure: fail("bad_gateway_url", "x") }, { kind: "blocked", code: "bad_gateway_url", reason: "x" }],
    ["tls_config", { ...base, failure: fail("tls_config", "y") }, { kind: "blocked", code: "tls_config", reason: "y" }],
    ["another failure", { ...base, failure: fail("unreachable", "连不上网关 http://127.0.0.1:1。") }, { kind: "unreachable", reason: "连不上网关 http://127.0.0.1:1。" }],
    ["a failure without reason", { ...base, failure: fail("client_timeout") }, { kind: "unreachable", reason: "连不上网关。" }],
    ["a failure object without the usual keys", { ...base, failure: { detail: 1 } as never }, { kind: "unreachable", reason: "连不上网关。" }],
    ["signed in", { ...base, status: { required: true, user } }, { kind: "in", user }],
    ["required, nobody signed in", { ...base, status: { required: true, user: null }, notice: "请先登录。" }, { kind: "login", notice: "请先登录。" }],
    ["required, user without username", { ...base, status: { required: true, user: { username: "" } } }, { kind: "login", notice: "" }],
    ["required as a text is not required", { ...base, status: { required: "true" } }, { kind: "dev" }],
    ["no login required", { ...base, status: { required: false, user: null } }, { kind: "dev" }],
  ])("%s", (_name, state, view) => {
    expect(gateView(state)).toEqual(view);
  });

  it("lets a failure win over a status that would sign the user in", () => {
    const v = gateView({ status: { required: true, user }, failure: fail("unreachable", "r"), notice: "" });
    expect(v).toEqual({ kind: "unreachable", reason: "r" });
  });

  it("hands the frame an unknown account for an unreachable gateway", () => {
    expect(accountState({ kind: "unreachable", reason: "r" })).toEqual({ kind: "unknown", reason: "r" });
    expect(accountState({ kind: "dev" })).toEqual({ kind: "dev" });
    expect(accountState({ kind: "login", notice: "" })).toBeNull();
  });
});

describe("authLostNotice", () => {
  it.each([
    ["auth_logged_out", "任何原因", "已退出登录。"],
    ["auth_expired", "", "登录已失效，请重新登录。"],
    ["auth_expired", "令牌过期了", "令牌过期了"],
    ["auth_required", "网关的原因", "请先登录。"],
    ["auth_revoked", "管理员注销了你的登录", "管理员注销了你的登录"],
    ["auth_revoked", "", "身份校验失败，请重新登录。"],
    [undefined, undefined, "身份校验失败，请重新登录。"],
  ])("%s / %j", (code, reason, notice) => {
    expect(authLostNotice(code, reason)).toBe(notice);
  });
});

describe("expiryText", () => {
  const now = 1_700_000_000_000;
  const at = (ms: number) => (now + ms) / 1000;
  it.each([
    ["no value", undefined, ""],
    ["zero", 0, ""],
    ["a text", "1700000000", ""],
    ["59 min 59 s", at(59 * 60_000 + 59_000), "登录约 59 分后过期"],
    ["2 h 5 min", at(2 * 3_600_000 + 5 * 60_000), "登录约 2 小时 5 分后过期"],
    ["exactly one hour", at(3_600_000), "登录约 1 小时 0 分后过期"],
    ["under a minute", at(30_000), "登录约 0 分后过期"],
    ["now", at(0), "登录已过期"],
    ["a second ago", at(-1000), "登录已过期"],
  ])("%s", (_name, expiresAt, text) => {
    expect(expiryText(expiresAt, now)).toBe(text);
  });
});
