import { useEffect, useLayoutEffect, useMemo, useRef } from "preact/hooks";
import {
  answerDiagnostics,
  DISPLAY_PILLS,
  dotClass,
  historyBarText,
  NO_ANSWER_LINE,
  NO_QUESTION_HEADER,
  NO_QUESTIONS_LINE,
  questionListMode,
  questionNumberLabel,
  questionTooltip,
  segmentOf,
  SEVERED_LINE,
  spanAnomalyLine,
  type PaneState,
} from "./answerPane";
import type { AnswerBucket, LiveModel } from "./liveModel";
import { answerStateText, bucketDisplayState } from "./questions";
import { splitTermSpans } from "./termSpans";

export interface QaAreaProps {
  model: LiveModel;
  pane: PaneState;
  onPick(key: string): void;
  onLatest(): void;
  onAnswerClick(e: MouseEvent): void;
  registerBody(key: string, el: HTMLElement | null): void;
}

function AnswerBlock(props: { bucket: AnswerBucket; shown: boolean; registerBody: QaAreaProps["registerBody"] }) {
  const { bucket, registerBody } = props;
  // Recomputed only when the text or the span list changes.
  const split = useMemo(() => splitTermSpans(bucket.text, bucket.terms), [bucket.text, bucket.terms]);
  const diag = answerDiagnostics(bucket);
  const anomalies = spanAnomalyLine(split.anomalies);
  const key = bucket.key;
  const ref = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    registerBody(key, ref.current);
    return () => registerBody(key, null);
  }, [key, registerBody]);
  return (
    <div class={`answer ${bucketDisplayState(bucket)}`} data-bucket={key} hidden={!props.shown}>
      <pre class="answer-body" data-role="answer-body" ref={ref}>
        {split.pieces.map((p, i) =>
          p.term === null ? (
            p.text
          ) : (
            <span key={i} class="term" data-term={p.term} data-span={String(p.spanIdx)}>
              {p.text}
            </span>
          ),
        )}
      </pre>
      {anomalies !== null && <div class="bad answer-note">{anomalies}</div>}
      {bucket.state === "severed" && <div class="bad answer-note">{SEVERED_LINE}</div>}
      {bucket.reason !== undefined && bucket.reason !== "" && <div class="bad answer-note">{bucket.reason}</div>}
      <details class="answer-diag">
        <summary>{diag.summary}</summary>
        <ul>
          {diag.items.map((item, i) => (
            <li key={i} class={item.tone}>
              {item.text}
            </li>
          ))}
        </ul>
      </details>
    </div>
  );
}

// The interviewer's questions on the left, the selected question and its answer on the right.
export function QaArea(props: QaAreaProps) {
  const { pane, model } = props;
  const { questions, followView, selectedIndex } = pane;
  const selected = followView.selected;
  const follow = followView.follow;
  const listRef = useRef<HTMLElement>(null);
  const areaRef = useRef<HTMLElement>(null);
  const selectedKey = selected?.key ?? "";

  // While following, the selected question stays in view as the list grows or changes size.
  useEffect(() => {
    const list = listRef.current;
    if (!follow || !selected || !list) return;
    const scroll = () => {
      const item = list.querySelector(`[data-q="${CSS.escape(selected.key)}"]`);
      item?.scrollIntoView({ block: "nearest" });
    };
    scroll();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(scroll);
    observer.observe(list);
    return () => observer.disconnect();
  }, [selectedKey, follow, questions.length, selected?.text]);

  useEffect(() => {
    if (areaRef.current) areaRef.current.scrollTop = 0;
  }, [selectedKey]);

  const selectedView = pane.selectedView;
  const selectedAnswer = pane.selectedAnswer;
  const hist = historyBarText(selectedIndex, followView.newer);
  return (
    <div class="qa">
      <nav class="q-list" aria-label="面试官的问题" data-follow={follow ? "1" : "0"} ref={listRef}>
        <div class="q-head">
          问题 <span class="muted">{`${questions.length} 道${questionListMode(follow)}`}</span>
        </div>
        {questions.length === 0 && <div class="q-empty muted">{NO_QUESTIONS_LINE}</div>}
        {questions.map((q, i) => {
          const on = selected !== null && q.key === selected.key;
          const view = pane.views.get(q.key);
          const isNew = !follow && i >= questions.length - followView.newer;
          return (
            <button
              key={q.key}
              type="button"
              class={`q-item${on ? " on" : ""}${q.final ? "" : " partial"}`}
              data-q={q.key}
              aria-current={on ? "true" : undefined}
              title={questionTooltip(segmentOf(model, q))}
              onClick={() => props.onPick(q.key)}
            >
              <div class="q-meta">
                <span>{questionNumberLabel(q.epoch, i)}</span>
                {i === questions.length - 1 && <span class="tag">最新</span>}
                {isNew && <span class="tag tag-new">新</span>}
                <span class={`dot ${view ? dotClass(view) : "waiting"}`} />
              </div>
              <div class="q-text">{q.text}</div>
            </button>
          );
        })}
      </nav>
      <div class="qa-pane" data-q-selected={selectedKey} data-follow={follow ? "1" : "0"}>
        {!follow && (
          <div class="hist-bar" role="status" data-hist-bar="">
            <span>
              {hist.text}
              {hist.newer !== null && <b>{hist.newer}</b>}
            </span>
            <button type="button" class="primary" data-ctl-qa="latest" onClick={props.onLatest}>
              回到最新 ↓
            </button>
          </div>
        )}
        <div class="q-header">
          {selected ? (
            <>
              <div class="q-header-meta">
                <span>{questionNumberLabel(selected.epoch, selectedIndex)}</span>
                <span class={`pill ${selected.final ? "pill-info" : "pill-muted"}`}>{selected.final ? "已识别" : "识别中"}</span>
                {selectedAnswer && (
                  <span class={`pill ${DISPLAY_PILLS[bucketDisplayState(selectedAnswer)].cls}`}>
                    {DISPLAY_PILLS[bucketDisplayState(selectedAnswer)].text}
                  </span>
                )}
              </div>
              <div class={`q-header-text${selected.final ? "" : " partial"}`} data-q-text="">
                {selected.text}
              </div>
            </>
          ) : (
            <div class="q-header-text muted">{NO_QUESTION_HEADER}</div>
          )}
        </div>
        <section class="answer-area" aria-label="回答" ref={areaRef} onClick={props.onAnswerClick}>
          {!selected && <div class="answer-state">{NO_ANSWER_LINE}</div>}
          {selectedView && selectedView.kind !== "answer" && (
            <div
              class={`answer-state ${selectedView.kind}`}
              data-answer-state={selectedView.kind}
              data-fail-code={selectedView.kind === "failed" ? selectedView.code : undefined}
            >
              {answerStateText(selectedView)}
            </div>
          )}
          {pane.renderedAnswers.map((b) => (
            <AnswerBlock key={b.key} bucket={b} shown={selectedAnswer !== null && selectedAnswer.key === b.key} registerBody={props.registerBody} />
          ))}
        </section>
      </div>
    </div>
  );
}
