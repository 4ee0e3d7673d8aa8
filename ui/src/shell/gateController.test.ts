import { describe, expect, it } from "vitest";
import { GateController, RECHECK_MS } from "./gateController";
import { gateView } from "./gateView";

interface Call {
  cmd: string;
  args: object;
  resolve(v: unknown): void;
  reject(e: unknown): void;
}

function harness() {
  const calls: Call[] = [];
  const handlers = new Map<string, (p: unknown) => void>();
  const intervals = new Map<number, () => void>();
  let nextTimer = 1;
  let unsubscribed = 0;
  let cleared = 0;
  const gate = new GateController(
    {
      invoke: (cmd, args) =>
        new Promise((resolve, reject) => {
          calls.push({ cmd, args, resolve, reject });
        }),
      subscribe: (event, handler) => {
        handlers.set(event, handler);
        return () => {
          unsubscribed += 1;
          handlers.delete(event);
        };
      },
      clearLiveVersion: () => {
        cleared += 1;
      },
      timers: {
        setInterval: (fn, ms) => {
          expect(ms).toBe(RECHECK_MS);
          const id = nextTimer++;
          intervals.set(id, fn);
          return id;
        },
        clearInterval: (id) => void intervals.delete(id as number),
      },
    },
    () => {},
  );
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const pending = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const last = (cmd: string) => {
    const list = pending(cmd);
    return list[list.length - 1];
  };
  return {
    gate,
    calls,
    pending,
    last,
    settle,
    intervals,
    tick: () => [...intervals.values()].forEach((f) => f()),
    emit: (event: string, p: unknown) => handlers.get(event)?.(p),
    unsubscribed: () => unsubscribed,
    cleared: () => cleared,
    view: () => gateView(gate.state),
  };
}

const unreachable = { status: 0, code: "unreachable", reason: "连不上网关 http://127.0.0.1:9。" };
const required = { required: true, user: null };
const demo = { username: "demo", expires_at: 2_000_000_000 };

describe("GateController", () => {
  it("checks once at start and shows the result", async () => {
    const h = harness();
    h.gate.start();
    expect(h.view()).toEqual({ kind: "checking" });
    expect(h.calls.map((c) => [c.cmd, c.args])).toEqual([["auth_status", {}]]);
    h.last("auth_status").resolve({ required: false, user: null });
    await h.settle();
    expect(h.view()).toEqual({ kind: "dev" });
    expect(h.intervals.size).toBe(0);
  });

  it("re-checks every 3 s while unreachable and stops when the gateway answers", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").reject(unreachable);
    await h.settle();
    expect(h.view()).toEqual({ kind: "unreachable", reason: unreachable.reason });
    expect(h.intervals.size).toBe(1);
    h.tick();
    expect(h.pending("auth_status")).toHaveLength(2);
    h.last("auth_status").reject(unreachable);
    await h.settle();
    // A new failure starts a fresh timer instead of adding a second one.
    expect(h.intervals.size).toBe(1);
    h.tick();
    h.last("auth_status").resolve(required);
    await h.settle();
    expect(h.view()).toEqual({ kind: "login", notice: "" });
    expect(h.intervals.size).toBe(0);
  });

  it("starts no timer for a blocked code and checks again only when asked", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").reject({ status: 0, code: "insecure_gateway", reason: "明文连接被拒绝" });
    await h.settle();
    expect(h.view()).toEqual({ kind: "blocked", code: "insecure_gateway", reason: "明文连接被拒绝" });
    expect(h.intervals.size).toBe(0);
    h.gate.check();
    expect(h.pending("auth_status")).toHaveLength(2);
  });

  it("stops the timer when an unreachable gateway turns into a blocked one", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").reject(unreachable);
    await h.settle();
    h.tick();
    h.last("auth_status").reject({ status: 0, code: "tls_failed", reason: "" });
    await h.settle();
    expect(h.intervals.size).toBe(0);
    expect(h.view()).toEqual({ kind: "blocked", code: "tls_failed", reason: "网关连接不安全，已拒绝。" });
  });

  it("keeps the old status under a failure and lets the last completed check decide", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").resolve({ required: true, user: demo, extra: 1 });
    await h.settle();
    h.gate.check();
    h.gate.check();
    const [, first, second] = h.pending("auth_status");
    second.reject("没有连接");
    await h.settle();
    expect(h.view()).toEqual({ kind: "unreachable", reason: "没有连接" });
    expect(h.gate.state.status).toEqual({ required: true, user: demo, extra: 1 });
    first.resolve({ required: true, user: demo });
    await h.settle();
    expect(h.view()).toEqual({ kind: "in", user: demo });
  });

  it("patches the user in on login without asking auth_status again", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").resolve({ required: true, user: null, version: "x" });
    await h.settle();
    h.emit("auth-lost", { code: "auth_required", reason: "", had_session: false });
    h.last("auth_status").resolve({ required: true, user: null, version: "x" });
    await h.settle();
    expect(h.view()).toEqual({ kind: "login", notice: "请先登录。" });
    const checks = h.pending("auth_status").length;
    const gen = h.gate.state.generation;
    h.gate.loginDone(demo);
    expect(h.pending("auth_status")).toHaveLength(checks);
    expect(h.gate.state).toMatchObject({ notice: "", generation: gen + 1, status: { required: true, user: demo, version: "x" } });
    expect(h.view()).toEqual({ kind: "in", user: demo });
  });

  it("stays on the login screen for a login reply without a user name, notice emptied", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").resolve(required);
    await h.settle();
    h.emit("auth-lost", { code: "auth_expired", reason: "" });
    expect(h.view()).toEqual({ kind: "login", notice: "登录已失效，请重新登录。" });
    h.gate.loginDone({ display_name: "x" });
    expect(h.view()).toEqual({ kind: "login", notice: "" });
  });

  it("runs a lost login's steps in order, then checks again", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").resolve({ required: true, user: demo });
    await h.settle();
    const gen = h.gate.state.generation;
    h.emit("auth-lost", { code: "auth_revoked", reason: "管理员注销了登录", had_session: true });
    expect(h.calls.slice(1).map((c) => c.cmd)).toEqual(["gw_disconnect", "auth_status"]);
    expect(h.cleared()).toBe(1);
    expect(h.gate.state.generation).toBe(gen + 1);
    expect(h.view()).toEqual({ kind: "login", notice: "管理员注销了登录" });
    // gw_disconnect fails without a live session; nothing comes of it.
    h.last("gw_disconnect").reject("没有连接");
    h.last("auth_status").reject(unreachable);
    await h.settle();
    expect(h.view()).toEqual({ kind: "unreachable", reason: unreachable.reason });
  });

  it("rebuilds the frame in development mode without leaving it", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").resolve({ required: false, user: null });
    await h.settle();
    h.emit("auth-lost", { code: "auth_required", reason: "" });
    expect(h.gate.state.generation).toBe(1);
    expect(h.view()).toEqual({ kind: "dev" });
  });

  it("logs out after gw_disconnect and auth_logout have answered, whatever they answered", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").resolve({ required: true, user: demo });
    await h.settle();
    const done = h.gate.logout();
    expect(h.calls.slice(1).map((c) => c.cmd)).toEqual(["gw_disconnect"]);
    h.last("gw_disconnect").reject("没有连接");
    await h.settle();
    expect(h.calls.slice(1).map((c) => c.cmd)).toEqual(["gw_disconnect", "auth_logout"]);
    expect(h.view()).toEqual({ kind: "in", user: demo });
    h.last("auth_logout").resolve({ revoked: false });
    await done;
    expect(h.view()).toEqual({ kind: "login", notice: "已退出登录。" });
    expect(h.gate.state.generation).toBe(1);
    expect(h.cleared()).toBe(1);
    // No new check: the status without a user already means the login screen.
    expect(h.pending("auth_status")).toHaveLength(1);
  });

  it("ends its subscription and timer and ignores late answers once disposed", async () => {
    const h = harness();
    h.gate.start();
    h.last("auth_status").reject(unreachable);
    await h.settle();
    h.tick();
    h.gate.dispose();
    expect(h.unsubscribed()).toBe(1);
    expect(h.intervals.size).toBe(0);
    h.last("auth_status").resolve(required);
    await h.settle();
    expect(h.view()).toEqual({ kind: "unreachable", reason: unreachable.reason });
  });
});
