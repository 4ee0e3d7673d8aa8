#pragma once
// One item of the live adapter's mailbox.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "live/audio_chunk.hpp"
#include "live/pipeline_event.hpp"
#include "live/worker_output.hpp"

namespace orv::live {

// The capture thread's last event.
struct CaptureStopped {
  // Absent when the thread stopped because the stop flag was set; the failure text when capture
  // failed for good.
  std::optional<std::string> reason;
  bool operator==(const CaptureStopped&) const = default;
};

struct LiveEvent {
  using Pipeline = PipelineEvent;
  // A worker output line, tagged with the generation of the worker that wrote it.
  struct Worker {
    std::uint64_t generation = 0;
    WorkerOutput output;
    bool operator==(const Worker&) const = default;
  };
  // Pause (true) or resume (false) from the capture command.
  struct Pause {
    bool paused = false;
    bool operator==(const Pause&) const = default;
  };
  // Pushed by the stopper after it has set the session's stop flag.
  struct Stop {
    bool operator==(const Stop&) const = default;
  };

  std::variant<AudioChunk, Pipeline, CaptureStopped, Worker, Pause, Stop> kind;

  bool is_audio() const noexcept { return std::holds_alternative<AudioChunk>(kind); }
  bool operator==(const LiveEvent&) const = default;
};

}  // namespace orv::live
