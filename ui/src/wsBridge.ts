// The bridge over a local WebSocket, for the page served by the test host in a plain browser. It
// speaks the desktop shell's messages: {kind:"invoke"|"window", id, ...} and {kind:"ready"} up;
// {kind:"reply", id, ok, value} and {kind:"event", event, payload} down, where value and payload
// are JSON texts that the page parses itself.

import type { BridgeImpl, Unlisten, WindowOps } from "./bridge";

export const BRIDGE_CLOSED = "桌面端连接已断开";

// The part of the browser's WebSocket this bridge uses.
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  addEventListener(type: "open" | "close" | "error", fn: () => void): void;
  addEventListener(type: "message", fn: (e: { data: unknown }) => void): void;
}

const OPEN = 1;
const CLOSED = 3;

interface Pending {
  resolve(v: unknown): void;
  reject(e: unknown): void;
}

export function webSocketBridge(socket: SocketLike): BridgeImpl {
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const outbox: string[] = [];
  let nextId = 1;
  let closed = false;

  const post = (msg: object) => {
    const text = JSON.stringify(msg);
    if (socket.readyState === OPEN) socket.send(text);
    else outbox.push(text);
  };

  socket.addEventListener("open", () => {
    for (const text of outbox.splice(0)) socket.send(text);
  });

  const shutDown = () => {
    if (closed) return;
    closed = true;
    outbox.length = 0;
    for (const p of pending.values()) p.reject(BRIDGE_CLOSED);
    pending.clear();
  };
  socket.addEventListener("close", shutDown);
  socket.addEventListener("error", shutDown);

  const parse = (text: unknown): { ok: true; value: unknown } | { ok: false } => {
    if (typeof text !== "string") return { ok: false };
    try {
      return { ok: true, value: JSON.parse(text) };
    } catch {
      return { ok: false };
    }
  };

  socket.addEventListener("message", (e) => {
    const outer = parse(e.data);
    if (!outer.ok || typeof outer.value !== "object" || outer.value === null) return;
    const m = outer.value as Record<string, unknown>;
    if (m.kind === "reply" && typeof m.id === "number") {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      const inner = parse(m.value);
      if (!inner.ok) p.reject("invalid reply");
      else (m.ok === true ? p.resolve : p.reject)(inner.value);
    } else if (m.kind === "event" && typeof m.event === "string") {
      const set = listeners.get(m.event);
      if (!set || set.size === 0) return;
      const inner = parse(m.payload);
      if (!inner.ok) return;
      for (const handler of Array.from(set)) {
        try {
          handler(inner.value);
        } catch (err) {
          setTimeout(() => {
            throw err;
          }, 0);
        }
      }
    }
  });

  const request = (msg: object): Promise<unknown> => {
    if (closed || socket.readyState === CLOSED) return Promise.reject(BRIDGE_CLOSED);
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post({ ...msg, id });
    });
  };

  // Window actions answer too, but callers ignore them.
  const action = (op: string) => {
    request({ kind: "window", op }).catch(() => {});
  };
  const window: WindowOps = {
    minimize: () => action("minimize"),
    toggleMaximize: () => action("toggleMaximize"),
    close: () => action("close"),
    startDragging: () => action("startDragging"),
    isMaximized: () => request({ kind: "window", op: "isMaximized" }).then((v) => v === true),
  };

  return {
    invoke: (cmd, args) => request({ kind: "invoke", cmd, args }),
    listen: (event, handler): Promise<Unlisten> => {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      const entry = (p: unknown) => handler(p);
      set.add(entry);
      return Promise.resolve(() => {
        listeners.get(event)?.delete(entry);
      });
    },
    window,
    ready: () => {
      if (!closed) post({ kind: "ready" });
    },
  };
}

// The test host's bridge address for a page served over HTTP, or null for any other page (the
// desktop window injects its own bridge).
export function hostBridgeUrl(location: { protocol: string; host: string }): string | null {
  if (location.protocol === "http:") return `ws://${location.host}/bridge`;
  if (location.protocol === "https:") return `wss://${location.host}/bridge`;
  return null;
}
