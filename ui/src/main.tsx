import { render } from "preact";
import { hasDesktop, installBridge, ready } from "./bridge";
import { App } from "./shell/App";
import { applyGlass, pageStorage, readStoredGlass } from "./shell/glass";
import { hostBridgeUrl, webSocketBridge } from "./wsBridge";
import "./shell/tokens.css";
import "./shell/base.css";
import "./shell/shell.css";

// The user's transparency is in place before anything is drawn, so the first frame already has it.
applyGlass(document.documentElement, readStoredGlass(pageStorage()));

// Outside the desktop window the page is served by the test host, which carries the bridge over a
// WebSocket on the same origin.
if (!hasDesktop()) {
  const url = hostBridgeUrl(window.location);
  if (url) installBridge(webSocketBridge(new WebSocket(url)));
}

const root = document.getElementById("root");
if (root) {
  render(<App />, root);
  // Two frames after the first render the page has been painted once.
  requestAnimationFrame(() => requestAnimationFrame(() => ready()));
}
