import { describe, expect, it } from "vitest";
import { BRIDGE_CLOSED, hostBridgeUrl, webSocketBridge, type SocketLike } from "./wsBridge";

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: unknown[] = [];
  private fns = new Map<string, Array<(e?: unknown) => void>>();
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  addEventListener(type: string, fn: (e: never) => void) {
    const list = this.fns.get(type) ?? [];
    list.push(fn as (e?: unknown) => void);
    this.fns.set(type, list);
  }
  fire(type: string, e?: unknown) {
    if (type === "open") this.readyState = 1;
    if (type === "close") this.readyState = 3;
    for (const fn of this.fns.get(type) ?? []) fn(e);
  }
  down(msg: object) {
    this.fire("message", { data: JSON.stringify(msg) });
  }
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("webSocketBridge", () => {
  it("holds messages until the socket opens, then matches replies by id in any order", async () => {
    const s = new FakeSocket();
    const b = webSocketBridge(s);
    const first = b.invoke("auth_status", {});
    const second = b.invoke("auth_login", { username: "demo", password: "x" });
    expect(s.sent).toEqual([]);
    s.fire("open");
    expect(s.sent).toEqual([
      { kind: "invoke", cmd: "auth_status", args: {}, id: 1 },
      { kind: "invoke", cmd: "auth_login", args: { username: "demo", password: "x" }, id: 2 },
    ]);
    s.down({ kind: "reply", id: 2, ok: false, value: JSON.stringify({ code: "bad_credentials", reason: "r", status: 401 }) });
    s.down({ kind: "reply", id: 1, ok: true, value: JSON.stringify({ required: true, user: null }) });
    await expect(first).resolves.toEqual({ required: true, user: null });
    await expect(second).rejects.toEqual({ code: "bad_credentials", reason: "r", status: 401 });
  });

  it("delivers events to the listeners of their name until they end", async () => {
    const s = new FakeSocket();
    const b = webSocketBridge(s);
    s.fire("open");
    const seen: unknown[] = [];
    const end = await b.listen("auth-lost", (p) => seen.push(p));
    s.down({ kind: "event", event: "auth-lost", payload: JSON.stringify({ code: "auth_expired" }) });
    s.down({ kind: "event", event: "gw://status", payload: "{}" });
    s.down({ kind: "event", event: "auth-lost", payload: "not json" });
    end();
    s.down({ kind: "event", event: "auth-lost", payload: "{}" });
    expect(seen).toEqual([{ code: "auth_expired" }]);
  });

  it("rejects what is pending and everything after when the socket closes", async () => {
    const s = new FakeSocket();
    const b = webSocketBridge(s);
    s.fire("open");
    const waiting = b.invoke("auth_status", {});
    s.fire("close");
    await expect(waiting).rejects.toBe(BRIDGE_CLOSED);
    await expect(b.invoke("auth_status", {})).rejects.toBe(BRIDGE_CLOSED);
  });

  it("ignores replies it did not ask for and garbage frames", async () => {
    const s = new FakeSocket();
    const b = webSocketBridge(s);
    s.fire("open");
    const p = b.invoke("x", {});
    s.fire("message", { data: "{{" });
    s.down({ kind: "reply", id: 99, ok: true, value: "1" });
    s.down({ kind: "reply", id: 1, ok: true, value: "{bad" });
    await expect(p).rejects.toBe("invalid reply");
  });

  it("asks the window's state and sends window actions and the ready mark", async () => {
    const s = new FakeSocket();
    const b = webSocketBridge(s);
    s.fire("open");
    const max = b.window!.isMaximized();
    b.window!.toggleMaximize();
    b.ready!();
    expect(s.sent).toEqual([
      { kind: "window", op: "isMaximized", id: 1 },
      { kind: "window", op: "toggleMaximize", id: 2 },
      { kind: "ready" },
    ]);
    s.down({ kind: "reply", id: 1, ok: true, value: "true" });
    await expect(max).resolves.toBe(true);
    await settle();
  });
});

describe("hostBridgeUrl", () => {
  it.each([
    [{ protocol: "http:", host: "127.0.0.1:4100" }, "ws://127.0.0.1:4100/bridge"],
    [{ protocol: "https:", host: "h:1" }, "wss://h:1/bridge"],
    [{ protocol: "orvanta:", host: "app" }, null],
  ])("%j", (loc, url) => {
    expect(hostBridgeUrl(loc)).toBe(url);
  });
});
