/*
 * Implements the Opus self-test. It loads an encoder from the given candidates at the
 * environment's bitrate and encodes one frame of silence. The result is reported as a compact JSON
 * object, with exit code 0 on success and 1 on any load or encode failure. opus_selftest_main
 * supplies the process environment and the executable-based candidates, and writes the line to
 * standard output.
 */
#include "opus/opus_selftest.hpp"

#include <array>
#include <cstdio>

#include "json/json.hpp"
#include "opus/opus_bitrate.hpp"
#include "opus/opus_candidates.hpp"
#include "opus/opus_encoder.hpp"

namespace orv::opus {

namespace {

SelftestOutcome failed(const std::string& text) {
  json::Value v = json::Value::object();
  v["error"] = text;
  v["ok"] = false;
  return {json::write(v), 1};
}

}  // namespace

SelftestOutcome opus_selftest(const platform::Env& env, const std::vector<std::string>& candidates) {
  auto encoder = opus_load_from(candidates, opus_bitrate(env));
  if (!encoder) return failed(encoder.error());
  // Value-initialised, so all kFrameSamples samples are 0.0f, the exact length that encode_frame
  // requires.
  const std::array<float, kFrameSamples> silence{};
  auto packet = encoder->encode_frame(silence);
  if (!packet) return failed(packet.error());
  json::Value v = json::Value::object();
  // The bitrate is read from env again, so it matches the one used for loading only while the
  // variable is unchanged.
  v["bitrate"] = opus_bitrate(env);
  v["ok"] = true;
  v["packet_bytes"] = packet->size();
  // The encoder is released when `encoder` leaves scope as this function returns.
  return {json::write(v), 0};
}

int opus_selftest_main() {
  const platform::Env& env = platform::process_env();
  SelftestOutcome out = opus_selftest(env, opus_candidates(env, executable_dir()));
  out.line += '\n';
  std::fwrite(out.line.data(), 1, out.line.size(), stdout);
  std::fflush(stdout);
  return out.exit_code;
}

}  // namespace orv::opus
