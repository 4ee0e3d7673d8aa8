import { useEffect, useRef, useState } from "preact/hooks";
import {
  GLASS_PRESETS,
  GLASS_WARN_ABOVE,
  applyGlass,
  glassPopupPosition,
  normalizeGlass,
  pageStorage,
  storeGlass,
} from "./glass";
import { NavIcon } from "./NavIcon";

export interface GlassControlProps {
  value: number;
  onChange(value: number): void;
}

// The sidebar's transparency button and its pop-up with the slider and the presets.
export function GlassControl({ value, onChange }: GlassControlProps) {
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState({ left: 0, bottom: 8 });
  const button = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const slider = useRef<HTMLInputElement>(null);

  const set = (raw: unknown) => {
    const t = normalizeGlass(raw);
    applyGlass(document.documentElement, t);
    storeGlass(pageStorage(), t);
    onChange(t);
  };

  const toggle = () => {
    if (!open && button.current) {
      setPos(glassPopupPosition(button.current.getBoundingClientRect(), window.innerHeight));
    }
    setOpen(!open);
  };

  useEffect(() => {
    if (!open) return;
    slider.current?.focus();
    const onPress = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (popup.current?.contains(target) || button.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      button.current?.focus();
    };
    document.addEventListener("mousedown", onPress, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <>
      <button
        ref={button}
        type="button"
        class={open ? "nav-item glass-btn on" : "nav-item glass-btn"}
        aria-haspopup="dialog"
        aria-expanded={open}
        title={`透明度 ${value}%`}
        onClick={toggle}
      >
        <NavIcon>
          <circle cx="12" cy="12" r="9" />
          <path d="M12 3a9 9 0 0 1 0 18z" fill="currentColor" />
        </NavIcon>
        <span class="nav-text">透明度</span>
        <span class="glass-value">{value}%</span>
      </button>
      {open && (
        <div
          ref={popup}
          class="glass-pop"
          role="dialog"
          aria-label="窗口透明度"
          style={{ left: `${pos.left}px`, bottom: `${pos.bottom}px` }}
        >
          <div class="glass-head">
            <strong>窗口透明度</strong>
            <span class="glass-value">{value}%</span>
          </div>
          <input
            ref={slider}
            type="range"
            min={0}
            max={100}
            step={1}
            aria-label="透明度"
            value={value}
            onInput={(e) => set(e.currentTarget.valueAsNumber)}
          />
          <div class="glass-presets">
            {GLASS_PRESETS.map((p) => (
              <button key={p.label} type="button" data-glass-preset={p.value} onClick={() => set(p.value)}>
                {p.label}
              </button>
            ))}
          </div>
          <p class="glass-hint">
            只调背景，文字不变淡。问题、答案、按钮和各种卡片的底色随之变透明，拉满只剩文字（会加浅色描边）；弹出的知识卡片和面板保留底色。
          </p>
          {value > GLASS_WARN_ABOVE && (
            <p class="glass-warn" role="status">
              {`超过 ${GLASS_WARN_ABOVE}%：背后是深色或文字很多的窗口时，文字会难认（拉过一半后自动加浅色描边）。`}
            </p>
          )}
        </div>
      )}
    </>
  );
}
