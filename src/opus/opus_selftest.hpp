#pragma once
// --opus-selftest: whether the Opus library loads and encodes, as one JSON line.

#include <string>
#include <vector>

#include "platform/env.hpp"

namespace orv::opus {

struct SelftestOutcome {
  std::string line;  // compact JSON, no line break
  int exit_code = 1;
};

// Loads from `candidates` at the bitrate of `env`, encodes one silent frame and releases the encoder.
SelftestOutcome opus_selftest(const platform::Env& env, const std::vector<std::string>& candidates);

// The mode's body: the process environment and executable, the line on standard output.
int opus_selftest_main();

}  // namespace orv::opus
