// The login gate's state and the rules that change it: checks, the re-check timer while the
// gateway cannot be reached, login completion, lost logins and logout. The view draws whatever
// `gateView` makes of the state; everything here runs on the page's one event thread.

import { normalizeError, type Unlisten } from "../bridge";
import { authLostNotice, isBlockedCode, type GateState, type GateStatus } from "./gateView";

export const RECHECK_MS = 3000;

export interface GateTimers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface GateDeps {
  invoke(cmd: string, args: object): Promise<unknown>;
  subscribe(event: string, handler: (payload: unknown) => void): Unlisten;
  // Clears the resume version chosen for live assistance.
  clearLiveVersion(): void;
  timers: GateTimers;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export class GateController {
  private current: GateState = { status: null, failure: null, notice: "", generation: 0 };
  private timer: unknown = null;
  private endAuthLost: Unlisten | null = null;
  private alive = true;

  constructor(
    private readonly deps: GateDeps,
    private readonly onChange: (state: GateState) => void,
  ) {}

  get state(): GateState {
    return this.current;
  }

  start(): void {
    this.endAuthLost = this.deps.subscribe("auth-lost", (payload) => this.onAuthLost(payload));
    this.check();
  }

  dispose(): void {
    this.alive = false;
    this.stopTimer();
    this.endAuthLost?.();
    this.endAuthLost = null;
  }

  // Not serialised: when two checks overlap, the one that completes last decides.
  check(): void {
    if (!this.alive) return;
    this.deps.invoke("auth_status", {}).then(
      (result) => {
        if (!this.alive) return;
        this.stopTimer();
        // A null body already counts as an empty object in the backend; anything else that is not
        // an object cannot say that a login is required.
        const status: GateStatus = isObject(result) ? result : {};
        this.update({ status, failure: null });
      },
      (raw: unknown) => {
        if (!this.alive) return;
        const failure = normalizeError(raw);
        this.update({ failure });
        // Every failed check is a new failure value, so the timer starts afresh.
        this.stopTimer();
        if (!isBlockedCode(failure.code)) {
          this.timer = this.deps.timers.setInterval(() => this.check(), RECHECK_MS);
        }
      },
    );
  }

  loginDone(user: unknown): void {
    if (!this.alive) return;
    const status = this.current.status;
    this.update({
      notice: "",
      status: status ? { ...status, user } : status,
      generation: this.current.generation + 1,
    });
  }

  // Waits for the live session to end and the gateway to forget the login; a logout always ends
  // on the login screen, whatever either answered.
  async logout(): Promise<void> {
    await this.deps.invoke("gw_disconnect", {}).catch(() => {});
    await this.deps.invoke("auth_logout", {}).catch(() => {});
    if (this.alive) this.loseLogin("已退出登录。");
  }

  private onAuthLost(payload: unknown): void {
    if (!this.alive) return;
    const p = isObject(payload) ? payload : {};
    this.loseLogin(authLostNotice(p.code, p.reason));
    this.check();
  }

  private loseLogin(notice: string): void {
    this.deps.invoke("gw_disconnect", {}).catch(() => {});
    this.deps.clearLiveVersion();
    const status = this.current.status;
    this.update({
      notice,
      status: status ? { ...status, user: null } : status,
      generation: this.current.generation + 1,
    });
  }

  private stopTimer(): void {
    if (this.timer !== null) this.deps.timers.clearInterval(this.timer);
    this.timer = null;
  }

  private update(patch: Partial<GateState>): void {
    this.current = { ...this.current, ...patch };
    this.onChange(this.current);
  }
}
