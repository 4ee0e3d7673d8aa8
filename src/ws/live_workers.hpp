#pragma once
// The live side of a session in mode "text": the capture and adapter threads with what they
// share, and their stopping. Nobody on the main thread or the runtime ever waits for them: the
// joins run on a detached stopper thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "live/live_queue.hpp"
#include "live/live_snapshot.hpp"

namespace orv::ws {

struct LiveWorkers {
  std::vector<std::thread> threads;  // "desktop-capture", then "desktop-asr-adapter"
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<live::LiveQueue> queue;
  std::shared_ptr<live::LiveSnapshot> snapshot;

  LiveWorkers() = default;
  LiveWorkers(LiveWorkers&&) noexcept = default;
  LiveWorkers& operator=(LiveWorkers&& o) noexcept;
  // Threads still running here are handed to a stopper thread, never left joinable.
  ~LiveWorkers();
};

// The session's shared slot of the live workers.
struct WorkersSlot {
  std::mutex mu;
  std::optional<LiveWorkers> workers;
};

// Takes the workers out of the slot (if any) and stops them on a new detached thread. Returns at
// once; an empty slot is no error.
void live_workers_stop(WorkersSlot& slot);

// Sets the stop flag, queues Stop, joins capture then adapter.
void live_workers_join(LiveWorkers workers);

}  // namespace orv::ws
