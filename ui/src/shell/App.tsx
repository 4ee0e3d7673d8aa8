import { Gate } from "./Gate";
import { TitleBar } from "./TitleBar";

// The frame: the title bar at its fixed height above every gate view, the body taking the rest.
export function App() {
  return (
    <div class="frame">
      <TitleBar />
      <main class="frame-body">
        <Gate />
      </main>
    </div>
  );
}
