// Knowledge-card lookups: a cache per term, one lookup in flight per term matched by its sequence
// number, the entry the panel shows, the retry policy of each failure kind, the server's failure
// suppression window and the client's retry cooldown. Every operation returns a new state.

import { isRecord } from "./text";

export interface CardObject {
  readonly source?: unknown;
  readonly definition?: unknown;
  readonly why?: unknown;
  readonly followups?: unknown;
  readonly tips?: unknown;
  readonly reviewed?: unknown;
  readonly tier?: unknown;
  readonly [key: string]: unknown;
}

export interface CardFailure {
  readonly status: number;
  readonly kind: string;
  readonly reason: string;
  readonly origin: string;
}

export type RetryPolicy = "none" | "now" | "after_window";

export interface CardFailurePolicy {
  readonly title: string;
  readonly retry: RetryPolicy;
  readonly hint: string;
}

export interface SuppressionWindow {
  readonly until: number;
  readonly exact: boolean;
}

export interface RetryGate {
  readonly allowed: boolean;
  readonly remaining: number;
}

export type CardPanelEntry =
  | { readonly state: "loading"; readonly term: string; readonly seq: number; readonly since: number }
  | {
      readonly state: "ready";
      readonly term: string;
      readonly seq: number;
      readonly card: CardObject;
      readonly cached: boolean;
      readonly took: number;
    }
  | { readonly state: "error"; readonly term: string; readonly seq: number; readonly failure: CardFailure; readonly took: number };

export interface CardLookupState {
  readonly open: CardPanelEntry | null;
  readonly cache: ReadonlyMap<string, CardObject>;
  readonly suppress: ReadonlyMap<string, SuppressionWindow>;
  readonly inflight: ReadonlyMap<string, number>;
  readonly lastRetry: ReadonlyMap<string, number>;
  readonly seq: number;
  readonly clicks: number;
  readonly lookups: number;
  readonly hits: number;
  readonly stale: number;
}

export const SUPPRESSION_WINDOW_MS = 120_000;
export const DEFAULT_RETRY_COOLDOWN_MS = 2_000;
export const GENERATING_AFTER_MS = 1_500;
export const LONG_AFTER_MS = 6_000;

export function emptyCardLookupState(): CardLookupState {
  return {
    open: null,
    cache: new Map(),
    suppress: new Map(),
    inflight: new Map(),
    lastRetry: new Map(),
    seq: 0,
    clicks: 0,
    lookups: 0,
    hits: 0,
    stale: 0,
  };
}

export function normaliseCardFailure(error: unknown): CardFailure {
  if (isRecord(error) && typeof error.kind === "string" && typeof error.reason === "string") {
    return {
      status: typeof error.status === "number" ? error.status : 0,
      kind: error.kind,
      reason: error.reason,
      origin: typeof error.origin === "string" ? error.origin : "",
    };
  }
  return { status: 0, kind: "client", reason: String(error), origin: "" };
}

const SAME_AGAIN = "**这个词没有被记成「查不到」** —— 它只是这一次没成。";

// The hints are plain text: their asterisks and backquotes are characters, not markup.
const POLICIES: ReadonlyMap<string, CardFailurePolicy> = new Map<string, CardFailurePolicy>([
  [
    "not_found",
    {
      title: "知识库里没有这个词条",
      retry: "none",
      hint: "这是**终局**，不是故障：要么它没通过生成前的形状检查，要么模型确认自己不认识它。点多少次重试都是同一句话，所以这里不给重试按钮。",
    },
  ],
  [
    "rate_limited",
    {
      title: "现在查不了（成本护栏）",
      retry: "none",
      hint: "这不是故障，是花钱的闸。立刻再点大概率还是同一句话，所以这里不给重试按钮 —— 过一会儿再点。已经生成过的术语不占额度，照常秒出。",
    },
  ],
  [
    "unavailable",
    {
      title: "知识卡片现在不可用",
      retry: "now",
      hint: "这是服务端整条路不可用（库连不上，或者 L3 没配全）。它可能一直不会好 —— 但要不要再试一次由你决定。",
    },
  ],
  ["generate_failed", { title: "这次生成没成", retry: "after_window", hint: "服务端调模型出错了。" + SAME_AGAIN }],
  ["generate_timeout", { title: "这次生成超时了", retry: "after_window", hint: "服务端等模型等超了预算。" + SAME_AGAIN }],
  [
    "no_route",
    { title: "这个网关没有知识卡片接口", retry: "now", hint: "换一条起着的网关、或者把它升到 S10.6 之后的版本，再点重试。" },
  ],
  [
    "bad_request",
    {
      title: "请求本身不合法",
      retry: "none",
      hint: "空术语名。这一条**不该出现在界面上** —— 出现了就是客户端的 bug，重试不会让它变好。",
    },
  ],
  [
    "client_timeout",
    {
      title: "客户端这边等超时了",
      retry: "now",
      hint: "服务端那次生成**可能仍在继续**，跑完会自己落库。过一会儿再点同一个词，多半会直接命中缓存秒出。",
    },
  ],
  ["transport", { title: "连不上知识卡片接口", retry: "now", hint: "先确认网关起着。" }],
  ["bad_url", { title: "接口地址不合法", retry: "none", hint: "改 `GW_URL` 再重开，重试没用。" }],
  [
    "insecure_gateway",
    { title: "网关地址不安全，已拒绝", retry: "none", hint: "非本机网关必须用 https:// / wss://。改 `GW_URL` 后重开。" },
  ],
  ["bad_gateway_url", { title: "网关地址不合法", retry: "none", hint: "改 `GW_URL` 后重开。" }],
  ["tls_config", { title: "证书配置读不了", retry: "none", hint: "`GW_TLS_CA_FILE` 指向的文件有问题。改好后重开。" }],
  ["tls_failed", { title: "网关证书不被信任", retry: "now", hint: "连接已拒绝，不会改用明文。等网关证书修好后再点重试。" }],
  [
    "bad_body",
    { title: "响应体读不成", retry: "now", hint: "对端回了东西但不是能认的 JSON —— 多半是中间有代理，或者网关版本对不上。" },
  ],
  ["fixture", { title: "占位夹具读不了", retry: "now", hint: "`GW_CARD_FIXTURE` 指向的文件有问题。这条只出现在验收臂上。" }],
]);

export function failurePolicy(failure: CardFailure): CardFailurePolicy {
  const known = POLICIES.get(failure.kind);
  if (known) return known;
  const s = failure.status;
  const retry: RetryPolicy = s === 400 || s === 404 || s === 429 ? "none" : s === 502 ? "after_window" : "now";
  return {
    title: `查询失败（HTTP ${s === 0 ? "—" : s}）`,
    retry,
    hint: "这是一个客户端还不认识的失败类型，按状态码给的兜底处置。",
  };
}

export function nextSuppression(
  previous: SuppressionWindow | null,
  failure: CardFailure,
  now: number,
): SuppressionWindow | null {
  if (failurePolicy(failure).retry !== "after_window") return previous;
  if (failure.origin === "suppressed") return previous ?? { until: now + SUPPRESSION_WINDOW_MS, exact: false };
  return { until: now + SUPPRESSION_WINDOW_MS, exact: true };
}

export function suppressionRemaining(window: SuppressionWindow | null, now: number): number {
  return window ? Math.max(0, window.until - now) : 0;
}

export function suppressionText(window: SuppressionWindow | null, now: number): string {
  const remaining = suppressionRemaining(window, now);
  if (remaining === 0 || !window) return "服务端的失败抑制窗口应该已经过去了，现在点重试会真的重新生成一次。";
  const r = Math.ceil(remaining / 1000);
  return window.exact
    ? `服务端会在约 ${r} 秒内对这个词直接重放同一个失败（失败抑制窗口），到那之后再点重试才有意义。`
    : `最多还要约 ${r} 秒（这次是服务端重放的旧失败，真实窗口只会更早结束）。`;
}

export type LoadingPhase = "quiet" | "generating" | "long";

export function loadingPhase(elapsed: number): LoadingPhase {
  if (elapsed >= LONG_AFTER_MS) return "long";
  if (elapsed >= GENERATING_AFTER_MS) return "generating";
  return "quiet";
}

export function loadingPhaseText(phase: LoadingPhase): { main: string; second: string | null } {
  switch (phase) {
    case "quiet":
      return { main: "查询中…", second: null };
    case "generating":
      return { main: "正在现场生成…", second: "知识库里没有现成的，正在让模型现写一份。" };
    case "long":
      return { main: "正在现场生成…", second: "仍在生成，可以先接着看答案。" };
  }
}

export function isAutoGenerated(card: CardObject | null | undefined): boolean {
  if (!card) return false;
  if (typeof card.reviewed === "boolean") return !card.reviewed;
  return card.tier === "llm";
}

export function retryGate(last: number | null | undefined, now: number, cooldown = DEFAULT_RETRY_COOLDOWN_MS): RetryGate {
  if (cooldown <= 0 || last === null || last === undefined) return { allowed: true, remaining: 0 };
  const remaining = Math.max(0, last + cooldown - now);
  return { allowed: remaining === 0, remaining };
}

export function retryLabel(gate: RetryGate): string {
  return gate.allowed ? "重试" : `重试（${Math.ceil(gate.remaining / 1000)}s）`;
}

export function cooldownText(gate: RetryGate, cooldown = DEFAULT_RETRY_COOLDOWN_MS): string {
  if (gate.allowed) return "";
  return `刚点过 —— 客户端按 ${(cooldown / 1000).toFixed(1)} 秒的冷却拦下了这一下，没有发出请求（防连点用，与服务端那个失败抑制窗口是两回事）。`;
}

export interface CardLookup {
  readonly term: string;
  readonly seq: number;
}

export type OpenRoute = "cache" | "inflight" | "fetch";

export interface OpenResult {
  readonly state: CardLookupState;
  readonly lookup: CardLookup | null;
  readonly route: OpenRoute;
}

function withEntry<K, V>(map: ReadonlyMap<K, V>, key: K, value: V): Map<K, V> {
  const next = new Map(map);
  next.set(key, value);
  return next;
}

function withoutEntry<K, V>(map: ReadonlyMap<K, V>, key: K): ReadonlyMap<K, V> {
  if (!map.has(key)) return map;
  const next = new Map(map);
  next.delete(key);
  return next;
}

export function openCard(state: CardLookupState, term: string, now: number): OpenResult {
  const clicked: CardLookupState = { ...state, clicks: state.clicks + 1 };
  const card = state.cache.get(term);
  if (card !== undefined) {
    return {
      state: {
        ...clicked,
        open: { state: "ready", term, seq: state.seq, card, cached: true, took: 0 },
        hits: state.hits + 1,
      },
      lookup: null,
      route: "cache",
    };
  }
  const inflight = state.inflight.get(term);
  if (inflight !== undefined) {
    return {
      state: { ...clicked, open: { state: "loading", term, seq: inflight, since: now } },
      lookup: null,
      route: "inflight",
    };
  }
  const seq = state.seq + 1;
  return {
    state: {
      ...clicked,
      seq,
      inflight: withEntry(state.inflight, term, seq),
      lookups: state.lookups + 1,
      open: { state: "loading", term, seq, since: now },
    },
    lookup: { term, seq },
    route: "fetch",
  };
}

export interface ResponseResult {
  readonly state: CardLookupState;
  readonly applied: boolean;
  readonly reason: string;
}

export function applyCardResponse(
  state: CardLookupState,
  term: string,
  seq: number,
  card: CardObject | null,
  failure: CardFailure | null,
  took: number,
  now: number,
): ResponseResult {
  if (state.inflight.get(term) !== seq) return { state, applied: false, reason: "重复或过期的响应" };
  let next: CardLookupState = { ...state, inflight: withoutEntry(state.inflight, term) };
  if (card) {
    next = { ...next, cache: withEntry(next.cache, term, card), suppress: withoutEntry(next.suppress, term) };
  } else if (failure) {
    const window = nextSuppression(next.suppress.get(term) ?? null, failure, now);
    next = { ...next, suppress: window ? withEntry(next.suppress, term, window) : withoutEntry(next.suppress, term) };
  }
  const open = next.open;
  if (!open || open.term !== term) {
    const reason = open ? `面板已经换成「${open.term}」` : "面板已关闭";
    return { state: { ...next, stale: next.stale + 1 }, applied: false, reason };
  }
  if (card) {
    return { state: { ...next, open: { state: "ready", term, seq, card, cached: false, took } }, applied: true, reason: "已上屏" };
  }
  const shown = failure ?? { status: 0, kind: "client", reason: "未知失败", origin: "" };
  return { state: { ...next, open: { state: "error", term, seq, failure: shown, took } }, applied: true, reason: "已上屏（错误态）" };
}

export function closeCard(state: CardLookupState): CardLookupState {
  return { ...state, open: null };
}

export interface RetryResult {
  readonly state: CardLookupState;
  readonly lookup: CardLookup | null;
  readonly route: "throttled" | "fetch";
  readonly gate: RetryGate;
}

export function retryCard(
  state: CardLookupState,
  term: string,
  now: number,
  cooldown = DEFAULT_RETRY_COOLDOWN_MS,
): RetryResult {
  const gate = retryGate(state.lastRetry.get(term), now, cooldown);
  if (!gate.allowed) return { state, lookup: null, route: "throttled", gate };
  const cleared: CardLookupState = {
    ...state,
    cache: withoutEntry(state.cache, term),
    inflight: withoutEntry(state.inflight, term),
    lastRetry: withEntry(state.lastRetry, term, now),
  };
  const opened = openCard(cleared, term, now);
  return { state: opened.state, lookup: opened.lookup, route: "fetch", gate };
}
