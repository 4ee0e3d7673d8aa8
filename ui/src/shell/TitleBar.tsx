import { useEffect, useState } from "preact/hooks";
import { subscribe, windowOps, type WindowOps } from "../bridge";
import { pressStartsDrag, type DragNode } from "./dragRegion";

const PRODUCT = "Orvanta";

// Window operations fail silently: a window that cannot be minimised has nothing to tell the page.
function run(op: (w: WindowOps) => void): void {
  const w = windowOps();
  if (!w) return;
  try {
    op(w);
  } catch {
    /* ignored */
  }
}

function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    const w = windowOps();
    if (!w) return;
    let alive = true;
    const ask = () => {
      let answer: Promise<boolean>;
      try {
        answer = w.isMaximized();
      } catch {
        return;
      }
      answer.then(
        (m) => {
          if (alive) setMaximized(m === true);
        },
        () => {},
      );
    };
    ask();
    const end = subscribe("window-resized", ask);
    return () => {
      alive = false;
      end();
    };
  }, []);
  return maximized;
}

function onBarPress(e: MouseEvent): void {
  if (e.button !== 0 || !pressStartsDrag(e.target as DragNode | null)) return;
  e.preventDefault();
  if (e.detail === 2) run((w) => w.toggleMaximize());
  else run((w) => w.startDragging());
}

function Icon({ d, smooth }: { d: string; smooth?: boolean }) {
  return (
    <svg
      class="win-icon"
      width="10"
      height="10"
      viewBox="0 0 10 10"
      aria-hidden="true"
      shape-rendering={smooth ? "geometricPrecision" : "crispEdges"}
    >
      <path d={d} fill="none" stroke="currentColor" stroke-width="1" />
    </svg>
  );
}

export function TitleBar() {
  const maximized = useMaximized();
  const maxLabel = maximized ? "向下还原" : "最大化";
  return (
    <header class="titlebar" data-titlebar="1" data-drag-region onMouseDown={onBarPress}>
      <span class="titlebar-logo" aria-hidden="true">
        {PRODUCT[0]}
      </span>
      <span class="titlebar-title">{PRODUCT}</span>
      <span class="titlebar-gap" />
      <div class="win-buttons" data-no-drag>
        <button
          type="button"
          class="win-btn"
          data-win="min"
          tabIndex={-1}
          title="最小化"
          aria-label="最小化"
          onClick={() => run((w) => w.minimize())}
        >
          <Icon d="M0 5.5h10" />
        </button>
        <button
          type="button"
          class="win-btn"
          data-win="max"
          tabIndex={-1}
          title={maxLabel}
          aria-label={maxLabel}
          onClick={() => run((w) => w.toggleMaximize())}
        >
          <Icon d={maximized ? "M2.5 2.5V.5h7v7h-2M.5 2.5h7v7h-7z" : "M.5 .5h9v9h-9z"} />
        </button>
        <button
          type="button"
          class="win-btn win-close"
          data-win="close"
          tabIndex={-1}
          title="关闭"
          aria-label="关闭"
          onClick={() => run((w) => w.close())}
        >
          <Icon d="M.5 .5l9 9M9.5 .5l-9 9" smooth />
        </button>
      </div>
    </header>
  );
}
