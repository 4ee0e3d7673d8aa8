import type { LinkBanner } from "./banners";
import type { CardLookupState } from "./cardLookup";
import type { CaptureMode } from "./liveController";
import type { GwStatus } from "./gwStatus";
import type { LiveModel, Variant } from "./liveModel";
import type { VersionSummary } from "./liveVersion";
import { audioSourceText, type SessionControls, type StatusLine } from "./statusLines";
import {
  chipTooltip,
  diagnosticsLines,
  diagnosticsSummary,
  hintLine,
  lastErrorText,
  linkChipText,
  MODE_OPTIONS,
  profileChip,
  reconnectText,
  reviewPrompt,
  URL_TOOLTIP,
  withHint,
} from "./statusStrip";

export interface StatusStripProps {
  status: GwStatus;
  model: LiveModel;
  variant: Variant;
  mode: CaptureMode;
  reconnect: boolean;
  url: string;
  cards: CardLookupState;
  banner: LinkBanner["kind"];
  controls: SessionControls;
  link: StatusLine;
  version: VersionSummary;
  capture: StatusLine;
  asr: StatusLine | null;
  record: StatusLine | null;
  onMode(mode: CaptureMode): void;
  onReview(id: number): void;
}

function Chip(props: { line: StatusLine; text?: string; attrs: Record<string, string> }) {
  return (
    <span class="chip" title={chipTooltip(props.line)} {...props.attrs}>
      <span class={`tone ${props.line.tone}`} />
      <span class="chip-text">{props.text ?? props.line.label}</span>
    </span>
  );
}

// The band under the header: status chips, the two pop-over panels, the hint line, the last
// gateway error and the review prompt.
export function StatusStrip(props: StatusStripProps) {
  const { status, model, link, version, capture, asr, record } = props;
  const profile = profileChip(version, model.profile);
  const hints = hintLine({ link, banner: props.banner, version, capture, asr, record });
  const lastError = lastErrorText(model);
  const review = reviewPrompt(props.controls.canStart, model.record);
  return (
    <>
      <div class="strip" role="group" aria-label="连接与采集状态">
        <Chip line={link} text={linkChipText(status, link)} attrs={{ "data-link-line": "" }} />
        <span
          class="chip"
          title={profile.tooltip}
          data-profile-line=""
          data-tone={version.tone}
          data-opt={profile.opt}
          data-prefix={profile.prefix}
          data-bank={profile.bank}
        >
          <span class={`tone ${profile.dotTone}`} />
          <span class="chip-text">{profile.text}</span>
        </span>
        <Chip line={capture} attrs={{ "data-capture-line": "" }} />
        {asr && <Chip line={asr} attrs={{ "data-asr-line": "", "data-asr-state": String(model.asr?.state ?? "") }} />}
        {record && (
          <Chip
            line={record}
            attrs={{
              "data-record-line": "",
              "data-record-state": model.record?.state ?? "",
              "data-interview": model.record?.interviewId == null ? "" : String(model.record.interviewId),
            }}
          />
        )}
        <span class="strip-gap" />
        <details class="strip-pop">
          <summary>详情 · 设置</summary>
          <div class="pop-panel" role="group" aria-label="状态详情与连接设置">
            <dl class="pop-list">
              <dt>网关连接</dt>
              <dd>{withHint(link.label, link.hint)}</dd>
              <dt>简历版本</dt>
              <dd>
                {`${version.label} · ${version.bank}`}
                {version.hint && <span data-profile-hint="">{" —— " + version.hint}</span>}
              </dd>
              <dt>采集状态</dt>
              <dd>{withHint(capture.label, capture.hint)}</dd>
              {asr && (
                <>
                  <dt>语音识别</dt>
                  <dd>
                    {asr.label}
                    {asr.hint !== "" && <span data-asr-hint="">{" —— " + asr.hint}</span>}
                  </dd>
                </>
              )}
              <dt>音频来源</dt>
              <dd>{audioSourceText(props.mode)}</dd>
            </dl>
            <input class="pop-url" type="text" readOnly value={props.url} aria-label="网关地址" title={URL_TOOLTIP} />
            <select
              aria-label="采集方式"
              value={props.mode}
              disabled={!props.controls.canStart}
              onChange={(e) => props.onMode((e.currentTarget as HTMLSelectElement).value as CaptureMode)}
            >
              {MODE_OPTIONS.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
            <div class="muted">{reconnectText(props.reconnect)}</div>
          </div>
        </details>
        <details class="strip-pop">
          <summary>{diagnosticsSummary(model)}</summary>
          <div class="pop-panel">
            {diagnosticsLines(status, model, props.variant, props.cards).map((l, i) => (
              <div key={i} class={`${l.bad ? "bad" : ""}${l.mono ? " mono" : ""}`}>
                {l.text}
              </div>
            ))}
          </div>
        </details>
      </div>
      {hints !== null && (
        <div class="strip-hint" role="status">
          {hints}
        </div>
      )}
      {lastError !== null && (
        <div class="gw-error" role="status">
          {lastError}
        </div>
      )}
      {review && (
        <div class={`bar rec-cta ${review.gap ? "bar-gap" : "bar-ok"}`} role="status" data-review-cta={String(review.interviewId)}>
          <b>{review.head}</b>
          <span>{review.text}</span>
          <button type="button" class="primary" data-ctl="review" onClick={() => props.onReview(review.interviewId)}>
            去复盘
          </button>
        </div>
      )}
    </>
  );
}
