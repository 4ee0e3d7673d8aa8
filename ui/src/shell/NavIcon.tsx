import type { ComponentChildren } from "preact";

// A line drawing on the 24 by 24 grid of the navigation, in the current text colour.
export function NavIcon({ d, children }: { d?: string; children?: ComponentChildren }) {
  return (
    <svg
      class="nav-icon"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {d && <path d={d} />}
      {children}
    </svg>
  );
}
