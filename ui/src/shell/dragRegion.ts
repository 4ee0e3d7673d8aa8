// Which presses inside the title bar move the window. The bar is marked `data-drag-region`; parts
// of it marked `data-no-drag` never move it, and interactive elements inside the region only move it
// when they carry the drag mark themselves.

export interface DragNode {
  readonly tagName: string;
  readonly parentElement: DragNode | null;
  hasAttribute(name: string): boolean;
  getAttribute(name: string): string | null;
}

const INTERACTIVE_TAGS = new Set(["A", "BUTTON", "INPUT", "LABEL", "SELECT", "TEXTAREA"]);
const INTERACTIVE_ROLES = new Set([
  "button", "checkbox", "link", "menuitem", "option", "radio", "slider", "switch", "tab", "textbox",
]);

function isInteractive(el: DragNode): boolean {
  if (INTERACTIVE_TAGS.has(el.tagName.toUpperCase())) return true;
  const role = el.getAttribute("role");
  if (role && INTERACTIVE_ROLES.has(role)) return true;
  const tab = el.getAttribute("tabindex");
  return tab !== null && Number(tab) >= 0;
}

export function pressStartsDrag(target: DragNode | null): boolean {
  for (let el = target; el; el = el.parentElement) {
    if (el.hasAttribute("data-no-drag")) return false;
    if (el.hasAttribute("data-drag-region")) return true;
    if (isInteractive(el)) return false;
  }
  return false;
}
