import { useEffect, useState } from "preact/hooks";
import { invoke, subscribe } from "../bridge";
import { setLiveVersion } from "../live/liveVersion";
import { GateController } from "./gateController";
import { accountState, gateView, type GateState } from "./gateView";
import { LoginScreen } from "./LoginScreen";
import { MainFrame } from "./MainFrame";

const browserTimers = {
  setInterval: (fn: () => void, ms: number) => globalThis.setInterval(fn, ms),
  clearInterval: (handle: unknown) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

// Decides between the waiting, refusal and login screens and the main frame.
export function Gate() {
  const [state, setState] = useState<GateState | null>(null);
  const [gate] = useState(
    () =>
      new GateController(
        { invoke, subscribe, clearLiveVersion: () => setLiveVersion(null), timers: browserTimers },
        setState,
      ),
  );
  useEffect(() => {
    gate.start();
    return () => gate.dispose();
  }, [gate]);

  const current = state ?? gate.state;
  const view = gateView(current);
  switch (view.kind) {
    case "checking":
      return (
        <div class="gate-screen" data-gate="checking">
          <p class="gate-wait">正在连接网关…</p>
        </div>
      );
    case "blocked":
      return (
        <div class="gate-screen" data-gate="blocked">
          <div class="gate-card" role="alert" data-code={view.code}>
            <h1 class="gate-title">无法安全连接网关</h1>
            <p class="gate-error">{view.reason}</p>
            <button type="button" onClick={() => gate.check()}>
              重试
            </button>
          </div>
        </div>
      );
    case "login":
      return <LoginScreen notice={view.notice} onDone={(user) => gate.loginDone(user)} />;
    default: {
      const account = accountState(view);
      if (!account) return null;
      return (
        <MainFrame
          key={current.generation}
          account={account}
          onLogout={() => void gate.logout()}
          onRetry={() => gate.check()}
        />
      );
    }
  }
}
