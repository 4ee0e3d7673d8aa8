// The login screen's error line for a failed `auth_login`, chosen by the error's code.

import type { ErrorObject } from "../bridge";
import { textOr } from "./gateView";

// The backend's reason is already a sentence for the user for these.
const REASON_AS_IS = new Set([
  "unreachable",
  "client_timeout",
  "insecure_gateway",
  "bad_gateway_url",
  "tls_config",
  "tls_failed",
]);

export function loginErrorText(error: ErrorObject): string {
  const code = error.code;
  const reason = typeof error.reason === "string" ? error.reason : "";
  switch (code) {
    case "bad_credentials":
      return "用户名或口令不对。";
    case "account_disabled":
      return textOr(reason, "这个账号已被管理员停用，请联系管理员。");
    case "too_many_attempts":
      return textOr(reason, "尝试太频繁，请稍后再试。");
    case "auth_unavailable":
      return "服务器的账号服务暂时不可用，请稍后重试；如果一直这样，请联系管理员。";
  }
  if (typeof code === "string" && REASON_AS_IS.has(code)) return reason;
  return textOr(reason, `登录失败（${String(code)}）。`);
}
