import { render } from "preact";
import { ready } from "./bridge";
import { App } from "./shell/App";
import "./shell/tokens.css";
import "./shell/shell.css";

const root = document.getElementById("root");
if (root) {
  render(<App />, root);
  // Two frames after the first render the page has been painted once.
  requestAnimationFrame(() => requestAnimationFrame(() => ready()));
}
