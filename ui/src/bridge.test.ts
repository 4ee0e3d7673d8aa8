import { afterEach, describe, expect, it } from "vitest";
import { NO_DESKTOP, installBridge, invoke, listen, normalizeError, subscribe, type BridgeImpl } from "./bridge";

afterEach(() => installBridge(null));

describe("normalizeError", () => {
  it("keeps an object as it is", () => {
    const gw = { code: "unreachable", reason: "连不上网关", status: 0 };
    expect(normalizeError(gw)).toBe(gw);
    const partial = { detail: "x" };
    expect(normalizeError(partial)).toBe(partial);
  });

  it.each([
    ["没有连接", "没有连接"],
    [42, "42"],
    [null, "null"],
    [undefined, "undefined"],
    [true, "true"],
    [["a", "b"], "a,b"],
  ])("turns %j into an unknown error", (value, reason) => {
    expect(normalizeError(value)).toEqual({ status: 0, code: "unknown", reason });
  });
});

describe("without a desktop", () => {
  it("rejects invoke with the plain text and listens to nothing", async () => {
    await expect(invoke("auth_status", {})).rejects.toBe(NO_DESKTOP);
    const unlisten = await listen("auth-lost", () => {});
    expect(() => unlisten()).not.toThrow();
  });
});

function fakeBridge() {
  const handlers = new Map<string, (p: unknown) => void>();
  const pending: Array<() => void> = [];
  const calls: Array<[string, object]> = [];
  let unlistened = 0;
  const impl: BridgeImpl = {
    invoke(cmd, args) {
      calls.push([cmd, args]);
      return cmd === "fails" ? Promise.reject("没有连接") : Promise.resolve({ cmd });
    },
    listen(event, handler) {
      // Setting up completes only when the test says so.
      return new Promise((resolve) => {
        pending.push(() => {
          handlers.set(event, handler);
          resolve(() => {
            unlistened += 1;
            handlers.delete(event);
          });
        });
      });
    },
  };
  return {
    impl,
    calls,
    emit: (event: string, p: unknown) => handlers.get(event)?.(p),
    finishSetup: async () => {
      pending.splice(0).forEach((f) => f());
      await Promise.resolve();
      await Promise.resolve();
    },
    unlistened: () => unlistened,
  };
}

describe("with an installed bridge", () => {
  it("passes invoke through and rejects with the raw value", async () => {
    const fake = fakeBridge();
    installBridge(fake.impl);
    await expect(invoke("auth_status")).resolves.toEqual({ cmd: "auth_status" });
    await expect(invoke("fails", { a: 1 })).rejects.toBe("没有连接");
    expect(fake.calls).toEqual([
      ["auth_status", {}],
      ["fails", { a: 1 }],
    ]);
  });

  it("ends a subscription that was ended while still being set up", async () => {
    const fake = fakeBridge();
    installBridge(fake.impl);
    const seen: unknown[] = [];
    const end = subscribe("window-resized", (p) => seen.push(p));
    end();
    await fake.finishSetup();
    expect(fake.unlistened()).toBe(1);
    fake.emit("window-resized", { maximized: true });
    expect(seen).toEqual([]);
  });

  it("delivers events until the subscription ends", async () => {
    const fake = fakeBridge();
    installBridge(fake.impl);
    const seen: unknown[] = [];
    const end = subscribe("window-resized", (p) => seen.push(p));
    await fake.finishSetup();
    fake.emit("window-resized", { maximized: true });
    end();
    end();
    expect(fake.unlistened()).toBe(1);
    fake.emit("window-resized", { maximized: false });
    expect(seen).toEqual([{ maximized: true }]);
  });
});
