// The live assist view's state and the rules that change it: the session commands, the two session
// events, the card lookups and the telemetry notes. The view draws the state and hands the page in
// through `PageProbe`; everything here runs on the page's one event thread.

import type { Unlisten } from "../bridge";
import { BANNER_TICK_MS, bannersTick, linkBanner, RECOVERED_BANNER_MS, visibleGaps, type PendingToggle } from "./banners";
import {
  applyCardResponse,
  closeCard,
  DEFAULT_RETRY_COOLDOWN_MS,
  emptyCardLookupState,
  normaliseCardFailure,
  openCard,
  retryCard,
  type CardFailure,
  type CardLookup,
  type CardLookupState,
  type CardObject,
  type LoadingPhase,
} from "./cardLookup";
import { asGwStatus, failedStartStatus, idleStatus, linkChange, type GwStatus } from "./gwStatus";
import {
  adoptLinkEpoch,
  applyLiveMessage,
  bucketKey,
  emptyLiveModel,
  isOpenBucket,
  severOpenAnswers,
  uiMutateVariant,
  type GwMessageEvent,
  type LiveModel,
  type Variant,
} from "./liveModel";
import {
  answerShownNote,
  assemblyCheckNote,
  captureRequestNote,
  cardClickNote,
  cardClosedNote,
  cardPhaseNote,
  cardRetryNote,
  cardShownCacheNote,
  cardShownResponseNote,
  gapBannerNote,
  linkDownSnapshotNote,
  linkLossBannerNote,
  liveVersionRequestedNote,
  profileShownKey,
  profileShownNote,
  qaLatestNote,
  qaPickNote,
  recoveredBannerNote,
  renderCheckNote,
  statusShownNote,
  uiMutateNote,
  type Note,
  type PanelReadings,
  type StatusReadings,
  type TermClick,
} from "./liveNotes";
import { versionSummary, type LiveVersionSelection } from "./liveVersion";
import { followLatest, isQuotaCode, listQuestions, pickQuestion, type FollowState } from "./questions";
import { sessionControls } from "./statusLines";
import type { TermSpan } from "./termSpans";
import { isNonBlank, isRecord, textOf } from "./text";

export const CARD_TARGETS_QUIET_MS = 800;

export type CaptureMode = "text" | "local" | "ws";

// What the controller reads from the page. Every answer body is looked up by its bucket key.
export interface PageProbe {
  // The body's text when it is in the page and not inside a hidden element, else null.
  shownBodyText(key: string): string | null;
  // The drawn text and spans of the body when it is in the page (hidden or not), else null.
  readBody(key: string): { text: string; spans: TermSpan[] } | null;
  statusReadings(): Omit<StatusReadings, "shownMs">;
  qSelected(): string | null;
  panelReadings(): Omit<PanelReadings, "shownMs">;
  retryDisabled(): boolean | null;
  loadingBlock(): { phase: string | null; text: string | null };
  // One card_targets note per answer body in the page, hidden ones included.
  cardTargets(model: LiveModel): Note[];
}

export interface LiveTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface LiveDeps {
  invoke(cmd: string, args: object): Promise<unknown>;
  subscribe(event: string, handler: (payload: unknown) => void): Unlisten;
  getLiveVersion(): LiveVersionSelection | null;
  subscribeLiveVersion(listener: (s: LiveVersionSelection | null) => void): () => void;
  now(): number;
  timers: LiveTimers;
  // Re-renders the view within this task; `after` runs once the new render is in the page.
  renderNow(after?: () => void): void;
  // Re-renders at the next animation frame; requests until then share one render.
  scheduleRender(): void;
  // Runs `fn` two animation frames from now, once the change has been painted.
  later(fn: () => void): void;
  quotaChanged(): void;
  page: PageProbe;
}

export class LiveController {
  url = "";
  mode: CaptureMode = "text";
  reconnect = true;
  status: GwStatus = idleStatus;
  latest: GwStatus = idleStatus;
  selection: LiveVersionSelection | null;
  model: LiveModel = emptyLiveModel();
  variant: Variant = null;
  recoveredUntil = 0;
  dismissed: ReadonlySet<number> = new Set();
  bannerClock: number;
  pending: PendingToggle = null;
  follow: FollowState = followLatest;
  cards: CardLookupState = emptyCardLookupState();
  cooldown = DEFAULT_RETRY_COOLDOWN_MS;

  private reported = new Set<string>();
  private lastProfileKey: string | null = null;
  private cardTimer: unknown = null;
  private ticker: unknown = null;
  private ends: Array<() => void> = [];
  private alive = true;

  constructor(private readonly deps: LiveDeps) {
    this.selection = deps.getLiveVersion();
    this.bannerClock = deps.now();
  }

  mount(): void {
    this.ends.push(
      this.deps.subscribeLiveVersion((s) => {
        this.selection = s;
        this.deps.renderNow();
      }),
    );
    this.ends.push(this.deps.subscribe("gw://message", (p) => this.onMessage(p)));
    this.ends.push(this.deps.subscribe("gw://status", (p) => this.onStatus(p)));
    this.deps.invoke("gw_startup", {}).then(
      (reply) => this.onStartup(reply),
      () => {},
    );
  }

  dispose(): void {
    this.alive = false;
    for (const end of this.ends.splice(0)) end();
    this.stopTicker();
    if (this.cardTimer !== null) this.deps.timers.clearTimeout(this.cardTimer);
    this.cardTimer = null;
  }

  private send(note: Note): void {
    this.deps.invoke("gw_note", { note }).then(
      () => {},
      () => {},
    );
  }

  private sendLater(build: () => Note | null): void {
    this.deps.later(() => {
      const note = build();
      if (note) this.send(note);
    });
  }

  private onStartup(reply: unknown): void {
    if (!this.alive) return;
    const r = isRecord(reply) ? reply : {};
    this.variant = uiMutateVariant(r.ui_mutate);
    this.cooldown = typeof r.card_retry_ms === "number" ? r.card_retry_ms : DEFAULT_RETRY_COOLDOWN_MS;
    this.url = textOf(r.url);
    this.mode = r.mode === "ws" ? "ws" : r.mode === "local" ? "local" : "text";
    this.reconnect = typeof r.reconnect === "boolean" ? r.reconnect : true;
    this.deps.renderNow();
    if (r.autoconnect === true) this.start();
  }

  onMessage(payload: unknown): void {
    if (!this.alive) return;
    const ev: GwMessageEvent = isRecord(payload) ? payload : {};
    this.model = applyLiveMessage(this.model, ev, this.variant);
    const m = isRecord(ev.msg) ? ev.msg : {};
    const variant = this.variant;
    if (m.type === "session" && variant !== null) this.send(uiMutateNote(variant, ev));
    switch (m.type) {
      case "answer_done": {
        const key = this.eventBucketKey(ev, m);
        this.deps.renderNow(() => {
          const b = key === null ? undefined : this.model.buckets.get(key);
          if (!b || key === null) return;
          this.send(assemblyCheckNote(b, m));
          this.send(renderCheckNote(b, this.variant, this.deps.page.readBody(key)));
        });
        return;
      }
      case "answer_adopted":
      case "answer_delta": {
        if (m.type === "answer_delta" && m.first !== true) break;
        const key = this.eventBucketKey(ev, m);
        this.deps.renderNow(() => {
          if (m.type !== "answer_adopted" || key === null) return;
          const b = this.model.buckets.get(key);
          if (b && b.streamClosed) this.send(renderCheckNote(b, this.variant, this.deps.page.readBody(key)));
        });
        return;
      }
      case "answer_error":
        this.deps.scheduleRender();
        if (isQuotaCode(m.code)) this.deps.quotaChanged();
        return;
      case "capture_state":
      case "asr_state":
      case "error":
      case "degraded":
        if (m.type === "capture_state" || m.type === "error") this.pending = null;
        this.deps.renderNow(() =>
          this.sendLater(() => statusShownNote(ev, { shownMs: this.deps.now(), ...this.deps.page.statusReadings() })),
        );
        return;
      case "reconnect": {
        const gap = this.model.gaps[this.model.gaps.length - 1];
        this.deps.renderNow(() => this.sendLater(() => gapBannerNote(gap, ev.recv_ms, this.deps.now())));
        return;
      }
    }
    this.deps.scheduleRender();
  }

  // The key of the bucket an answer message names, as the payload gives it.
  private eventBucketKey(ev: GwMessageEvent, m: Record<string, unknown>): string | null {
    if (typeof m.seg !== "number" || typeof m.trigger_idx !== "number") return null;
    return bucketKey(typeof ev.epoch === "number" ? ev.epoch : 0, m.seg, m.trigger_idx);
  }

  onStatus(payload: unknown): void {
    if (!this.alive) return;
    const next = asGwStatus(payload);
    const prev = this.latest;
    this.latest = next;
    this.status = next;
    if (next.state !== prev.state) this.pending = null;
    const change = linkChange(prev, next);
    const afters: Array<() => void> = [];
    if (change.lost) {
      const open = [...this.model.buckets.values()].filter(isOpenBucket);
      const frozen = this.model.buckets.size;
      this.model = severOpenAnswers(this.model);
      const lost = change.lost;
      afters.push(() => {
        this.send(linkDownSnapshotNote(next, open, frozen, this.deps.now()));
        this.sendLater(() => linkLossBannerNote(lost, next, this.deps.now()));
      });
    }
    if (change.recoveredEpoch !== null) {
      this.model = adoptLinkEpoch(this.model, change.recoveredEpoch);
      this.recoveredUntil = this.deps.now() + RECOVERED_BANNER_MS;
      afters.push(() => this.sendLater(() => recoveredBannerNote(next, this.deps.now())));
    }
    this.deps.renderNow(() => afters.forEach((f) => f()));
  }

  start(): void {
    if (!this.alive) return;
    const url = this.url;
    const mode = this.mode;
    this.model = emptyLiveModel();
    this.reported = new Set();
    this.cards = emptyCardLookupState();
    this.dismissed = new Set();
    this.recoveredUntil = 0;
    this.deps.scheduleRender();
    const selection = this.deps.getLiveVersion();
    this.deps.invoke("gw_connect", { mode, resumeOptId: selection ? selection.opt_id : null }).then(
      () => {
        if (this.alive) this.send(liveVersionRequestedNote(selection, this.deps.now()));
      },
      (e: unknown) => {
        if (!this.alive) return;
        const failed = failedStartStatus(String(e), url, this.latest, this.deps.now());
        this.latest = failed;
        this.status = failed;
        this.deps.renderNow();
      },
    );
  }

  toggle(): void {
    if (!this.alive || this.pending !== null) return;
    const controls = sessionControls(this.status, this.model.capture, this.mode);
    const paused = !controls.canResume;
    this.pending = paused ? "pause" : "resume";
    this.deps.renderNow();
    this.deps.invoke("gw_capture", { paused }).then(
      (sent) => {
        if (!this.alive) return;
        this.send(captureRequestNote(paused, sent, this.deps.now()));
        // Only a true answer means a pause or resume is on its way; the pending mark then waits
        // for the capture state that follows.
        if (sent !== true) {
          this.pending = null;
          this.deps.renderNow();
        }
      },
      (e: unknown) => {
        if (!this.alive) return;
        this.pending = null;
        this.status = { ...this.status, detail: String(e) };
        this.deps.renderNow();
      },
    );
  }

  end(): void {
    if (!this.alive) return;
    this.deps.invoke("gw_disconnect", {}).then(
      () => {},
      (e: unknown) => {
        if (!this.alive) return;
        this.status = { ...this.status, detail: String(e) };
        this.deps.renderNow();
      },
    );
  }

  setMode(mode: CaptureMode): void {
    this.mode = mode;
    this.deps.renderNow();
  }

  dismissGap(id: number): void {
    const next = new Set(this.dismissed);
    next.add(id);
    this.dismissed = next;
    this.deps.renderNow();
  }

  pick(key: string): void {
    const questions = listQuestions(this.model, this.variant);
    const latest = questions.length > 0 ? questions[questions.length - 1].key : null;
    this.follow = pickQuestion(questions, key);
    const follow = this.follow.follow;
    this.deps.renderNow(() => this.send(qaPickNote(key, follow, latest, this.deps.now())));
  }

  backToLatest(): void {
    const questions = listQuestions(this.model, this.variant);
    const latest = questions.length > 0 ? questions[questions.length - 1].key : null;
    this.follow = followLatest;
    this.deps.renderNow(() => this.send(qaLatestNote(latest, this.deps.now())));
  }

  termClick(click: TermClick): void {
    if (!this.alive || click.term === "") return;
    const r = openCard(this.cards, click.term, this.deps.now());
    this.cards = r.state;
    const after = r.state;
    this.deps.renderNow(() => {
      this.send(cardClickNote(click, r.route, after));
      const open = after.open;
      if (r.route === "cache" && open && open.state === "ready") {
        this.sendLater(() => cardShownCacheNote({ shownMs: this.deps.now(), ...this.deps.page.panelReadings() }, open, after));
      }
      if (r.lookup) this.lookup(r.lookup);
    });
  }

  closeCard(how: "esc" | "button"): void {
    const open = this.cards.open;
    if (!open) return;
    this.cards = closeCard(this.cards);
    this.deps.renderNow(() => this.send(cardClosedNote(open.term, how)));
  }

  retryCard(): void {
    const open = this.cards.open;
    if (!this.alive || !open) return;
    const r = retryCard(this.cards, open.term, this.deps.now(), this.cooldown);
    this.cards = r.state;
    this.deps.renderNow(() => {
      this.send(cardRetryNote(open.term, r.route, r.state, r.gate.remaining, this.cooldown, this.deps.page.retryDisabled()));
      if (r.lookup) this.lookup(r.lookup);
    });
  }

  cardPhase(term: string, seq: number, phase: LoadingPhase, elapsed: number): void {
    this.sendLater(() => {
      const block = this.deps.page.loadingBlock();
      return cardPhaseNote(term, seq, phase, elapsed, this.deps.now(), block.phase, block.text);
    });
  }

  private lookup({ term, seq }: CardLookup): void {
    const began = this.deps.now();
    const answer = (card: CardObject | null, failure: CardFailure | null) => {
      if (!this.alive) return;
      const took = this.deps.now() - began;
      const r = applyCardResponse(this.cards, term, seq, card, failure, took, this.deps.now());
      this.cards = r.state;
      const after = r.state;
      this.deps.renderNow(() =>
        this.sendLater(() =>
          cardShownResponseNote(
            { shownMs: this.deps.now(), ...this.deps.page.panelReadings() },
            { term, seq, card, failure, took, applied: r.applied, reason: r.reason },
            after,
            after.suppress.get(term) ?? null,
          ),
        ),
      );
    };
    this.deps.invoke("gw_card", { term, seq }).then(
      (card) => answer(isRecord(card) ? card : null, null),
      (e: unknown) => answer(null, normaliseCardFailure(e)),
    );
  }

  // Runs after every render of the view.
  rendered(): void {
    if (!this.alive) return;
    this.detectShownAnswers();
    if (this.cardTimer !== null) this.deps.timers.clearTimeout(this.cardTimer);
    this.cardTimer = this.deps.timers.setTimeout(() => {
      this.cardTimer = null;
      if (!this.alive) return;
      for (const note of this.deps.page.cardTargets(this.model)) this.send(note);
    }, CARD_TARGETS_QUIET_MS);
    this.noteProfile();
    this.updateTicker();
  }

  private detectShownAnswers(): void {
    const page = this.deps.page;
    for (const b of this.model.buckets.values()) {
      if (this.reported.has(b.key)) continue;
      const text = page.shownBodyText(b.key);
      if (text === null || !isNonBlank(text)) continue;
      this.reported.add(b.key);
      const detected = { state: b.state, domText: text };
      this.sendLater(() => {
        const now = page.shownBodyText(b.key);
        return answerShownNote(b, detected, now !== null && isNonBlank(now), page.qSelected(), this.deps.now());
      });
    }
  }

  private noteProfile(): void {
    if (this.model.sessionId === "") return;
    const summary = versionSummary(this.selection, this.model.profile);
    const key = profileShownKey(this.model, this.selection, summary);
    if (key === this.lastProfileKey) return;
    this.lastProfileKey = key;
    this.send(profileShownNote(this.model, this.selection, summary, this.deps.now()));
  }

  private updateTicker(): void {
    const banner = linkBanner(this.status, this.bannerClock, this.recoveredUntil);
    const gaps = visibleGaps(this.model.gaps, this.dismissed, this.bannerClock).length;
    if (bannersTick(banner, gaps)) {
      if (this.ticker === null) {
        this.ticker = this.deps.timers.setInterval(() => {
          this.bannerClock = this.deps.now();
          this.deps.renderNow();
        }, BANNER_TICK_MS);
      }
    } else {
      this.stopTicker();
    }
  }

  private stopTicker(): void {
    if (this.ticker !== null) this.deps.timers.clearInterval(this.ticker);
    this.ticker = null;
  }
}
