/*
 * Builds one JSON object from a decoded result, writes it as text, and returns it. The fed-sample
 * count comes from the caller, not from the result.
 */
#include "asr/replay_line.hpp"

#include "json/json.hpp"

namespace orv::asr {

std::string replay_line(std::uint64_t index, std::uint64_t fed_samples, const live::RawResult& r) {
  json::Value timestamps = json::Value::array();
  // Each float timestamp becomes a double element, the JSON array's element type.
  for (float t : r.timestamps) timestamps.push_back(static_cast<double>(t));
  json::Value line = json::Value::object();
  line["fed_samples"] = fed_samples;
  line["i"] = index;
  line["is_endpoint"] = r.is_endpoint;
  line["seg_fed_samples"] = r.seg_fed_samples;
  line["text"] = r.text;
  line["timestamps"] = std::move(timestamps);
  line["tokens"] = r.tokens;
  return json::write(line);
}

}  // namespace orv::asr
