#pragma once
// One recognised text for the uplink, as the adapter makes it from a recognizer result (legacy
// text mode). Times are epoch milliseconds.

#include <cstdint>
#include <optional>
#include <string>

namespace orv::live {

struct Transcript {
  std::optional<double> last_audio_ms;  // capture time of the audio of the last token
  std::optional<double> feed_ms;        // when that audio was written to the recognizer
  std::string text;
  std::uint64_t seg = 0;
  std::optional<std::string> reason;  // "endpoint", "gap" or "cancel"; absent on partials
  double asr_ms = 0.0;                // when the adapter received the result
  double decode_ms = 0.0;             // recognizer's decoding time; 0 for "gap" and "cancel"
  bool final = false;

  bool operator==(const Transcript&) const = default;
};

}  // namespace orv::live
