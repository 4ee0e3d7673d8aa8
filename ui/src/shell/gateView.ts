// What the login gate shows, derived from its state at every draw. A failure always wins over the
// status: after a failed check the old status is kept but not looked at.

import type { ErrorObject } from "../bridge";

export interface GateUser {
  username: string;
  expires_at?: unknown;
  [key: string]: unknown;
}

// The last successful `auth_status` result; the gate reads only `required` and `user`.
export type GateStatus = Record<string, unknown>;

export interface GateState {
  status: GateStatus | null;
  failure: ErrorObject | null;
  notice: string;
  generation: number;
}

export type GateView =
  | { kind: "checking" }
  | { kind: "blocked"; code: string; reason: string }
  | { kind: "unreachable"; reason: string }
  | { kind: "in"; user: GateUser }
  | { kind: "login"; notice: string }
  | { kind: "dev" };

export type AccountState =
  | { kind: "in"; user: GateUser }
  | { kind: "dev" }
  | { kind: "unknown"; reason: string };

const BLOCKED_CODES = new Set(["insecure_gateway", "bad_gateway_url", "tls_config", "tls_failed"]);

export function isBlockedCode(code: unknown): boolean {
  return typeof code === "string" && BLOCKED_CODES.has(code);
}

export function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" && value !== "" ? value : fallback;
}

export function signedInUser(value: unknown): GateUser | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const username = (value as Record<string, unknown>).username;
  return typeof username === "string" && username !== "" ? (value as GateUser) : null;
}

export function gateView(state: Pick<GateState, "status" | "failure" | "notice">): GateView {
  const { status, failure } = state;
  if (failure) {
    if (isBlockedCode(failure.code)) {
      return { kind: "blocked", code: failure.code, reason: textOr(failure.reason, "网关连接不安全，已拒绝。") };
    }
    return { kind: "unreachable", reason: textOr(failure.reason, "连不上网关。") };
  }
  if (!status) return { kind: "checking" };
  if (status.required === true) {
    const user = signedInUser(status.user);
    return user ? { kind: "in", user } : { kind: "login", notice: state.notice };
  }
  return { kind: "dev" };
}

// The account box of the main frame; null for the views that draw no frame.
export function accountState(view: GateView): AccountState | null {
  switch (view.kind) {
    case "in":
      return { kind: "in", user: view.user };
    case "dev":
      return { kind: "dev" };
    case "unreachable":
      return { kind: "unknown", reason: view.reason };
    default:
      return null;
  }
}

// The login screen's notice after the backend reported a lost login.
export function authLostNotice(code: unknown, reason: unknown): string {
  switch (code) {
    case "auth_logged_out":
      return "已退出登录。";
    case "auth_expired":
      return textOr(reason, "登录已失效，请重新登录。");
    case "auth_required":
      return "请先登录。";
    default:
      return textOr(reason, "身份校验失败，请重新登录。");
  }
}

const HOUR_MS = 3_600_000;
const MINUTE_MS = 60_000;

// The account box's expiry line for `expiresAt` (Unix seconds) at `nowMs`.
export function expiryText(expiresAt: unknown, nowMs: number): string {
  if (typeof expiresAt !== "number" || !Number.isFinite(expiresAt) || expiresAt === 0) return "";
  const remaining = expiresAt * 1000 - nowMs;
  if (remaining <= 0) return "登录已过期";
  const hours = Math.floor(remaining / HOUR_MS);
  const minutes = Math.floor((remaining % HOUR_MS) / MINUTE_MS);
  return hours > 0 ? `登录约 ${hours} 小时 ${minutes} 分后过期` : `登录约 ${minutes} 分后过期`;
}
