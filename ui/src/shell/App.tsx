import { AuthStatusProbe } from "./AuthStatusProbe";
import { TitleBar } from "./TitleBar";

// The frame: the title bar at its fixed height and the body below it taking the rest.
export function App() {
  return (
    <div class="frame">
      <TitleBar />
      <main class="frame-body">
        <AuthStatusProbe />
      </main>
    </div>
  );
}
