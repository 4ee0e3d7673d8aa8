// The page's only way to the backend. In the desktop window the shell installs `window.__ORVANTA__`
// before any script runs; a test harness can install another implementation with `installBridge`.

export type Unlisten = () => void;

export interface WindowOps {
  minimize(): void;
  toggleMaximize(): void;
  close(): void;
  startDragging(): void;
  isMaximized(): Promise<boolean>;
}

export interface BridgeImpl {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  window?: WindowOps | null;
  ready?(): void;
}

// The failure of a backend command as views use it. Objects from the backend are taken as they
// come, so the three keys are what a gateway error carries, not a guarantee.
export interface ErrorObject {
  status: number;
  code: string;
  reason: string;
  [key: string]: unknown;
}

export const NO_DESKTOP = "没有桌面端连接";

declare global {
  interface Window {
    __ORVANTA__?: BridgeImpl;
  }
}

let installed: BridgeImpl | null = null;

export function installBridge(impl: BridgeImpl | null): void {
  installed = impl;
}

function current(): BridgeImpl | null {
  if (installed) return installed;
  const injected = (globalThis as { __ORVANTA__?: BridgeImpl }).__ORVANTA__;
  return injected ?? null;
}

export function hasDesktop(): boolean {
  return current() !== null;
}

export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const impl = current();
  if (!impl) return Promise.reject(NO_DESKTOP);
  try {
    return impl.invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const impl = current();
  if (!impl) return Promise.resolve(() => {});
  try {
    return impl.listen(event, handler);
  } catch (e) {
    return Promise.reject(e);
  }
}

// Subscribes and hands back an unsubscribe that can be called at once: a subscription ended while
// it is still being set up is ended as soon as the setting up completes.
export function subscribe(event: string, handler: (payload: unknown) => void): Unlisten {
  let ended = false;
  let unlisten: Unlisten | null = null;
  listen(event, (payload) => {
    if (!ended) handler(payload);
  }).then(
    (u) => {
      if (ended) u();
      else unlisten = u;
    },
    () => {},
  );
  return () => {
    if (ended) return;
    ended = true;
    if (unlisten) {
      const u = unlisten;
      unlisten = null;
      u();
    }
  };
}

// The window of the page, or null outside the desktop (the title bar is then inert).
export function windowOps(): WindowOps | null {
  return current()?.window ?? null;
}

// First-paint mark for the shell.
export function ready(): void {
  current()?.ready?.();
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// Objects stay as they are; anything else (the plain-text failures of the session commands and of
// the shell) becomes an unknown error carrying the text.
export function normalizeError(v: unknown): ErrorObject {
  if (isObject(v)) return v as ErrorObject;
  return { status: 0, code: "unknown", reason: String(v) };
}
