// The link status of the live session as the view holds it, and what a change of it means.

import { isRecord, numberOr, textOf } from "./text";

export interface GwStatus {
  readonly state: string;
  readonly detail: string;
  readonly url: string;
  readonly evidence: string;
  readonly ts_ms: number;
  readonly epoch?: number;
  readonly attempt?: number;
  readonly next_retry_ms?: number;
  readonly down_ms?: number;
  readonly hint?: string;
}

export const idleStatus: GwStatus = { state: "idle", detail: "", url: "", evidence: "", ts_ms: 0 };

function optionalNumber(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

// A "gw://status" payload in the view's form; fields of the wrong type count as absent.
export function asGwStatus(payload: unknown): GwStatus {
  const p = isRecord(payload) ? payload : {};
  const status: { -readonly [K in keyof GwStatus]: GwStatus[K] } = {
    state: textOf(p.state),
    detail: textOf(p.detail),
    url: textOf(p.url),
    evidence: textOf(p.evidence),
    ts_ms: numberOr(p.ts_ms, 0),
  };
  const epoch = optionalNumber(p.epoch);
  if (epoch !== undefined) status.epoch = epoch;
  const attempt = optionalNumber(p.attempt);
  if (attempt !== undefined) status.attempt = attempt;
  const retry = optionalNumber(p.next_retry_ms);
  if (retry !== undefined) status.next_retry_ms = retry;
  const down = optionalNumber(p.down_ms);
  if (down !== undefined) status.down_ms = down;
  if (typeof p.hint === "string") status.hint = p.hint;
  return status;
}

export function statusEpoch(status: GwStatus): number {
  return status.epoch ?? 0;
}

export interface LinkChange {
  // The link was lost: "link_down" while it retries, "link_closed" when it ended from "open".
  readonly lost: "link_down" | "link_closed" | null;
  // The link came back on a newer connection: its epoch.
  readonly recoveredEpoch: number | null;
}

export function linkChange(prev: GwStatus, next: GwStatus): LinkChange {
  let lost: LinkChange["lost"] = null;
  if (next.state === "reconnecting" && prev.state !== "reconnecting") lost = "link_down";
  else if ((next.state === "closed" || next.state === "error") && prev.state === "open") lost = "link_closed";
  const recovered = next.state === "open" && statusEpoch(next) > statusEpoch(prev);
  return { lost, recoveredEpoch: recovered ? statusEpoch(next) : null };
}

// The status shown after `gw_connect` failed. The backend reports a failed first dial with an
// "error" status carrying a hint before the command answers; that hint is kept.
export function failedStartStatus(errorText: string, url: string, latest: GwStatus, now: number): GwStatus {
  const base: GwStatus = { state: "error", detail: errorText, url, evidence: "", ts_ms: now };
  return latest.state === "error" && latest.hint !== undefined ? { ...base, hint: latest.hint } : base;
}
