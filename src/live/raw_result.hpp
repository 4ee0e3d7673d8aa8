#pragma once
// One result record of the recognition worker, fields in the order the worker writes them.

#include <cstdint>
#include <string>
#include <vector>

namespace orv::live {

struct RawResult {
  std::string text;
  std::vector<std::string> tokens;
  std::vector<float> timestamps;  // seconds
  bool is_endpoint = false;
  std::uint64_t fed_samples = 0;
  std::uint64_t seg_fed_samples = 0;
  double decode_ms = 0.0;

  bool operator==(const RawResult&) const = default;
};

}  // namespace orv::live
