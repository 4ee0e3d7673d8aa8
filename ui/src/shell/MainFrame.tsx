import { useEffect, useState } from "preact/hooks";
import { getLiveVersion, subscribeLiveVersion, versionLabel, type LiveVersionSelection } from "../live/liveVersion";
import { GlassControl } from "./GlassControl";
import { pageStorage, readStoredGlass } from "./glass";
import { TABS, initialFrame, showTab, type FrameState, type ResumeCurrent } from "./frameState";
import { expiryText, type AccountState } from "./gateView";
import { NavIcon } from "./NavIcon";

const PRODUCT = "Orvanta";

export interface MainFrameProps {
  account: AccountState;
  onLogout(): void;
  onRetry(): void;
}

function optText(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function VersionBox({ current, live }: { current: ResumeCurrent | null; live: LiveVersionSelection | null }) {
  const currentLabel = current ? optText(current.label) : "";
  return (
    <div class="sb-box version-box" role="group" aria-label="当前简历版本">
      <div class="sb-row" data-opt={current ? optText(current.opt) : ""}>
        <div class="sb-key">简历优化 · 正在查看</div>
        {current ? <div class="sb-val">{currentLabel}</div> : <div class="sb-val none">未打开版本</div>}
      </div>
      <div class="sb-row" data-opt={live ? optText(live.opt_id) : ""}>
        <div class="sb-key">实时辅助 · 选用</div>
        {live ? <div class="sb-val">{versionLabel(live)}</div> : <div class="sb-val none">未选版本</div>}
      </div>
    </div>
  );
}

function AccountBox({ account, onLogout, onRetry }: MainFrameProps) {
  switch (account.kind) {
    case "in":
      return (
        <div class="sb-box account-box" data-user={account.user.username}>
          <div class="account-texts">
            <div class="sb-key">已登录</div>
            <div class="sb-val">{account.user.username}</div>
            <div class="account-expiry">{expiryText(account.user.expires_at, Date.now())}</div>
          </div>
          <button type="button" class="account-btn" title="退出登录" onClick={onLogout}>
            退出
          </button>
        </div>
      );
    case "dev":
      return (
        <div class="sb-box account-box warn" role="status" data-dev="1">
          <div class="account-texts">
            <div class="sb-val">网关未启用身份认证</div>
            <div class="account-sub">本机开发模式（GW_AUTH=0）：只在本机可用，不要对外提供服务</div>
          </div>
        </div>
      );
    case "unknown":
      return (
        <div class="sb-box account-box warn" role="status" data-unknown="1">
          <div class="account-texts">
            <div class="sb-val">登录状态未知</div>
            <div class="account-sub">{account.reason}</div>
          </div>
          <button type="button" class="account-btn" title="重新检查网关" onClick={onRetry}>
            重试
          </button>
        </div>
      );
  }
}

// The sidebar and the four panes. Built anew for every frame generation; the panes stay mounted
// and are only hidden, so each view keeps its state while another tab is shown.
export function MainFrame(props: MainFrameProps) {
  const [frame, setFrame] = useState<FrameState>(initialFrame);
  const [glass, setGlass] = useState(() => readStoredGlass(pageStorage()));
  const [live, setLive] = useState(getLiveVersion);
  useEffect(() => subscribeLiveVersion(setLive), []);

  return (
    <div class="main-frame" data-gate="frame">
      <aside class="sidebar" aria-label="主导航">
        <div class="brand">
          <span class="logo-tile" aria-hidden="true">
            {PRODUCT[0]}
          </span>
          <div class="brand-texts">
            <div class="brand-name">{PRODUCT}</div>
            <div class="brand-caption">桌面端</div>
          </div>
        </div>
        <nav class="nav" aria-label="页面">
          <div class="nav-group">工作台</div>
          {TABS.map((t) => {
            const on = frame.tab === t.tab;
            return (
              <button
                key={t.tab}
                type="button"
                class={on ? "nav-item on" : "nav-item"}
                aria-current={on ? "page" : undefined}
                title={t.tooltip}
                data-tab={t.tab}
                onClick={() => setFrame((f) => showTab(f, t.tab))}
              >
                <NavIcon d={t.icon} />
                <span class="nav-text">{t.text}</span>
              </button>
            );
          })}
        </nav>
        <div class="sidebar-tools">
          <GlassControl value={glass} onChange={setGlass} />
        </div>
        <VersionBox current={frame.resumeCurrent} live={live} />
        {/* The quota box joins here, for a signed-in account only. */}
        <AccountBox {...props} />
      </aside>
      <div class="content">
        {TABS.map((t) => (
          <section key={t.tab} class="pane" data-pane={t.tab} aria-label={t.text} hidden={frame.tab !== t.tab} />
        ))}
      </div>
    </div>
  );
}
