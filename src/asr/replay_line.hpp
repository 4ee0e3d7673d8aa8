#pragma once
// One output line of the replay tool, keys in ascending order.

#include <cstdint>
#include <string>

#include "live/raw_result.hpp"

namespace orv::asr {

// fed_samples, i, is_endpoint, seg_fed_samples, text, timestamps (widened to double), tokens.
std::string replay_line(std::uint64_t index, std::uint64_t fed_samples, const live::RawResult& r);

}  // namespace orv::asr
