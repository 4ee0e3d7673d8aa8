#pragma once
// What the worker's standard-input reader makes of the parent's frames, in arrival order.

#include <variant>
#include <vector>

namespace orv::asr {

struct WorkerInput {
  // The samples of one 'P' frame (16 kHz mono), possibly none.
  struct Samples {
    std::vector<float> samples;
    bool operator==(const Samples&) const = default;
  };
  // An 'R' frame: the current recognition segment ends.
  struct Reset {
    bool operator==(const Reset&) const = default;
  };
  // A 'Q' frame, any other byte, the end of the input or a read error.
  struct Quit {
    bool operator==(const Quit&) const = default;
  };

  std::variant<Samples, Reset, Quit> kind;

  bool operator==(const WorkerInput&) const = default;
};

}  // namespace orv::asr
