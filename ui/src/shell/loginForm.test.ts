import { describe, expect, it } from "vitest";
import { LoginForm, canSubmit, EMPTY_LOGIN_FORM } from "./loginForm";
import { loginErrorText } from "./loginErrorText";

function harness() {
  const calls: Array<{ args: object; resolve(v: unknown): void; reject(e: unknown): void }> = [];
  const done: unknown[] = [];
  const form = new LoginForm(
    {
      invoke: (cmd, args) => {
        expect(cmd).toBe("auth_login");
        return new Promise((resolve, reject) => calls.push({ args, resolve, reject }));
      },
      onDone: (user) => done.push(user),
    },
    () => {},
  );
  return { form, calls, done, settle: () => new Promise((r) => setTimeout(r, 0)) };
}

describe("canSubmit", () => {
  it.each([
    ["empty", EMPTY_LOGIN_FORM, false],
    ["blanks only as user name", { ...EMPTY_LOGIN_FORM, username: "  \t", password: "x" }, false],
    ["no password", { ...EMPTY_LOGIN_FORM, username: "demo" }, false],
    ["a password of blanks", { ...EMPTY_LOGIN_FORM, username: "demo", password: "  " }, true],
    ["busy", { username: "demo", password: "x", busy: true, error: "" }, false],
  ])("%s", (_name, state, ok) => {
    expect(canSubmit(state)).toBe(ok);
  });
});

describe("LoginForm", () => {
  it("sends the trimmed user name and the password as typed, and clears the password at once", async () => {
    const h = harness();
    h.form.setUsername("  demo ");
    h.form.setPassword(" demo123 ");
    h.form.submit();
    expect(h.calls.map((c) => c.args)).toEqual([{ username: "demo", password: " demo123 " }]);
    expect(h.form.state).toEqual({ username: "  demo ", password: "", busy: true, error: "" });
    h.calls[0].resolve({ user: { username: "demo" }, expires_at: 1 });
    await h.settle();
    expect(h.done).toEqual([{ username: "demo" }]);
    expect(h.form.state.busy).toBe(false);
  });

  it("sends one request for two submits in a row", () => {
    const h = harness();
    h.form.setUsername("demo");
    h.form.setPassword("demo123");
    h.form.submit();
    h.form.setPassword("typed while busy");
    h.form.submit();
    expect(h.calls).toHaveLength(1);
  });

  it("keeps the user name and shows the fixed sentence after a wrong password", async () => {
    const h = harness();
    h.form.setUsername("demo");
    h.form.setPassword("wrong");
    h.form.submit();
    h.calls[0].reject({ status: 401, code: "bad_credentials", reason: "用户名或密码不对。" });
    await h.settle();
    expect(h.form.state).toEqual({ username: "demo", password: "", busy: false, error: "用户名或口令不对。" });
    expect(h.done).toEqual([]);
    // The next attempt empties the old error first.
    h.form.setPassword("demo123");
    h.form.submit();
    expect(h.form.state.error).toBe("");
  });

  it("shows a plain-text failure as its text", async () => {
    const h = harness();
    h.form.setUsername("demo");
    h.form.setPassword("x");
    h.form.submit();
    h.calls[0].reject("invalid args `password` for command `auth_login`: expected a string");
    await h.settle();
    expect(h.form.state.error).toBe("invalid args `password` for command `auth_login`: expected a string");
  });
});

describe("loginErrorText", () => {
  const e = (code: unknown, reason: unknown = "") => ({ status: 0, code, reason }) as never;
  it.each([
    [e("bad_credentials", "网关自己的话"), "用户名或口令不对。"],
    [e("account_disabled"), "这个账号已被管理员停用，请联系管理员。"],
    [e("account_disabled", "账号已停用至 5 月"), "账号已停用至 5 月"],
    [e("too_many_attempts"), "尝试太频繁，请稍后再试。"],
    [e("too_many_attempts", "请 30 秒后再试"), "请 30 秒后再试"],
    [e("auth_unavailable", "db down"), "服务器的账号服务暂时不可用，请稍后重试；如果一直这样，请联系管理员。"],
    [e("unreachable", "连不上网关 http://127.0.0.1:8000。先启动网关"), "连不上网关 http://127.0.0.1:8000。先启动网关"],
    [e("client_timeout", "等了 15s 网关没有回应。"), "等了 15s 网关没有回应。"],
    [e("insecure_gateway", "r1"), "r1"],
    [e("bad_gateway_url", "r2"), "r2"],
    [e("tls_config", "r3"), "r3"],
    [e("tls_failed", "r4"), "r4"],
    [e("http_error", "网关回了 HTTP 500，没有可读的原因。"), "网关回了 HTTP 500，没有可读的原因。"],
    [e("weird_code"), "登录失败（weird_code）。"],
    [e("unknown", "没有连接"), "没有连接"],
  ])("%j", (error, text) => {
    expect(loginErrorText(error)).toBe(text);
  });
});
