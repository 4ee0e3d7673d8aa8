import { useEffect, useState } from "preact/hooks";
import { invoke, normalizeError } from "../bridge";

type Probe =
  | { state: "pending" }
  | { state: "ok"; text: string }
  | { state: "error"; code: string; text: string };

function describeFailure(raw: unknown): { code: string; text: string } {
  const e = normalizeError(raw);
  const code = typeof e.code === "string" ? e.code : "";
  if (typeof raw === "string") return { code, text: raw };
  const reason = typeof e.reason === "string" ? e.reason : "";
  return { code, text: `${code}: ${reason}` };
}

// One `auth_status` call, shown as it came back.
export function AuthStatusProbe() {
  const [probe, setProbe] = useState<Probe>({ state: "pending" });
  useEffect(() => {
    let alive = true;
    invoke("auth_status", {}).then(
      (value) => {
        if (alive) setProbe({ state: "ok", text: JSON.stringify(value, null, 2) ?? "null" });
      },
      (raw: unknown) => {
        if (alive) setProbe({ state: "error", ...describeFailure(raw) });
      },
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <pre
      id="auth-status"
      class="auth-status"
      data-state={probe.state}
      data-code={probe.state === "error" ? probe.code : undefined}
    >
      {probe.state === "pending" ? "正在连接网关…" : probe.text}
    </pre>
  );
}
