import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";
import { invoke, subscribe } from "../bridge";
import { gapBannerText, linkBanner, linkBannerText, PHASE_TEXT, toggleButton, visibleGaps } from "./banners";
import { CardPanel } from "./CardPanel";
import { domProbe } from "./domProbe";
import { LiveController } from "./liveController";
import { getLiveVersion, subscribeLiveVersion, versionSummary } from "./liveVersion";
import { paneState } from "./answerPane";
import { QaArea } from "./QaArea";
import { asrLine, captureLine, linkLine, recordLine, sessionControls } from "./statusLines";
import { StatusStrip } from "./StatusStrip";
import { showsRecordLine } from "./statusStrip";
import "./live.css";

export interface LiveViewProps {
  // Opens an interview record in the records tab.
  onReview(interviewId: number): void;
}

const timers = {
  setTimeout: (fn: () => void, ms: number) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h: unknown) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn: () => void, ms: number) => globalThis.setInterval(fn, ms),
  clearInterval: (h: unknown) => globalThis.clearInterval(h as ReturnType<typeof setInterval>),
};

// The live assist tab: header and controls, status strip, banners, questions and answers, and the
// knowledge card floating above them.
export function LiveView(props: LiveViewProps) {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const rootRef = useRef<HTMLDivElement>(null);
  const bodies = useRef(new Map<string, HTMLElement>()).current;
  const afterRender = useRef<Array<() => void>>([]).current;
  const frame = useRef<number | null>(null);
  const [ctl] = useState(
    () =>
      new LiveController({
        invoke,
        subscribe,
        getLiveVersion,
        subscribeLiveVersion,
        now: () => Date.now(),
        timers,
        renderNow(after) {
          if (after) afterRender.push(after);
          bump(0);
        },
        scheduleRender() {
          if (frame.current !== null) return;
          frame.current = requestAnimationFrame(() => {
            frame.current = null;
            bump(0);
          });
        },
        later(fn) {
          requestAnimationFrame(() => requestAnimationFrame(fn));
        },
        quotaChanged() {
          window.dispatchEvent(new Event("quota-changed"));
        },
        page: domProbe(bodies, () => rootRef.current),
      }),
  );

  useEffect(() => {
    ctl.mount();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") ctl.closeCard("esc");
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      ctl.dispose();
    };
  }, [ctl]);

  // Runs after every render: the notes that read what was just drawn.
  useLayoutEffect(() => {
    const pending = afterRender.splice(0);
    for (const f of pending) f();
    ctl.rendered();
  });

  const registerBody = useCallback((key: string, el: HTMLElement | null) => {
    if (el) bodies.set(key, el);
    else bodies.delete(key);
  }, []);

  const onAnswerClick = useCallback((e: MouseEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    const span = target?.closest("[data-term]");
    if (!span) return;
    const term = span.textContent ?? "";
    if (term === "") return;
    ctl.termClick({
      term,
      attrTerm: span.getAttribute("data-term"),
      spanAttr: span.getAttribute("data-span"),
      bucket: span.closest("[data-bucket]")?.getAttribute("data-bucket") ?? null,
      isTrusted: e.isTrusted,
      clientX: e.clientX,
      clientY: e.clientY,
    });
  }, []);

  const { model, status, mode } = ctl;
  const controls = sessionControls(status, model.capture, mode);
  const banner = linkBanner(status, ctl.bannerClock, ctl.recoveredUntil);
  const bannerText = linkBannerText(banner);
  const gaps = visibleGaps(model.gaps, ctl.dismissed, ctl.bannerClock);
  const pane = paneState(model, ctl.variant, status, ctl.follow);
  const link = linkLine(status, model.sessionId);
  const version = versionSummary(ctl.selection, model.profile);
  const capture = captureLine(status, model.capture, mode);
  const asr = asrLine(status, model.asr, mode);
  const record = showsRecordLine(model) ? recordLine(model.record) : null;
  const toggle = toggleButton(controls, ctl.pending);
  const open = ctl.cards.open;

  return (
    <div class="live-view" ref={rootRef}>
      <div class="live-head">
        <h2>实时辅助</h2>
        <div class="live-controls">
          <span class="phase" data-phase={controls.phase}>
            {PHASE_TEXT[controls.phase]}
          </span>
          <button type="button" class="primary" data-ctl="start" disabled={!controls.canStart} onClick={() => ctl.start()}>
            开始辅助
          </button>
          <button type="button" data-ctl="toggle" disabled={toggle.disabled} onClick={() => ctl.toggle()}>
            {toggle.label}
          </button>
          <button type="button" data-ctl="end" disabled={!controls.canEnd} onClick={() => ctl.end()}>
            结束辅助
          </button>
        </div>
      </div>
      <StatusStrip
        status={status}
        model={model}
        variant={ctl.variant}
        mode={mode}
        reconnect={ctl.reconnect}
        url={ctl.url}
        cards={ctl.cards}
        banner={banner.kind}
        controls={controls}
        link={link}
        version={version}
        capture={capture}
        asr={asr}
        record={record}
        onMode={(m) => ctl.setMode(m)}
        onReview={props.onReview}
      />
      {bannerText && (
        <div
          class={`bar ${bannerText.tone}`}
          role={banner.kind === "down" ? "alert" : banner.kind === "recovered" ? "status" : undefined}
          data-banner={banner.kind}
        >
          {bannerText.head !== "" && <b>{bannerText.head}</b>}
          <span>{bannerText.body}</span>
          {bannerText.sub !== "" && <div class="bar-sub">{bannerText.sub}</div>}
        </div>
      )}
      {gaps.map((g) => {
        const t = gapBannerText(g);
        return (
          <div key={g.id} class="bar bar-gap" role="alert" data-gap={String(g.id)}>
            <b>{t.head}</b>
            <span>{t.body}</span>
            <div class="bar-sub">{t.sub}</div>
            <button type="button" class="bar-close" title="关掉这条提示" aria-label="关掉这条提示" onClick={() => ctl.dismissGap(g.id)}>
              ✕
            </button>
          </div>
        );
      })}
      <QaArea
        model={model}
        pane={pane}
        onPick={(key) => ctl.pick(key)}
        onLatest={() => ctl.backToLatest()}
        onAnswerClick={onAnswerClick}
        registerBody={registerBody}
      />
      {open && (
        <CardPanel
          entry={open}
          window={ctl.cards.suppress.get(open.term) ?? null}
          lastRetry={ctl.cards.lastRetry.get(open.term) ?? null}
          cooldown={ctl.cooldown}
          onClose={() => ctl.closeCard("button")}
          onRetry={() => ctl.retryCard()}
          onPhase={(term, seq, phase, elapsed) => ctl.cardPhase(term, seq, phase, elapsed)}
        />
      )}
    </div>
  );
}
