/*
 * Builds the reason texts for capture failures. Each loopback step has its own prefix, which is
 * followed by the system message and the error code in hex.
 */
#include "audio/capture_errors.hpp"

#include <cstdio>

namespace orv::audio {

namespace {

// A step value not listed in the switch gets an empty prefix.
const char* step_prefix(platform::LoopbackStep step) {
  using S = platform::LoopbackStep;
  switch (step) {
    case S::enumerator: return "创建 IMMDeviceEnumerator 失败：";
    case S::default_output: return "没有可用的默认输出设备：";
    case S::activate: return "激活 IAudioClient 失败：";
    case S::mix_format: return "GetMixFormat 失败：";
    case S::initialize: return "loopback 初始化失败：";
    case S::get_service: return "GetService 失败：";
    case S::start: return "Start 失败：";
    case S::packet_size: return "GetNextPacketSize：";
    case S::get_buffer: return "GetBuffer：";
    case S::release_buffer: return "ReleaseBuffer：";
  }
  return "";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string error_display(const std::string& message, std::uint32_t code) {
  char hex[16];
  // 16 bytes hold "0x", eight hex digits and the terminator; code 31 prints as "0x0000001F".
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  std::size_t end = message.size();
  while (end > 0 && is_space(message[end - 1])) --end;
  if (end == 0) return hex;
  return message.substr(0, end) + " (" + hex + ")";
}

std::string loopback_error_text(const platform::LoopbackError& e) {
  return step_prefix(e.step) + error_display(e.message, e.code);
}

std::string unsupported_mix_text(std::uint16_t tag, std::uint16_t bits) {
  return "不支持的混音格式：tag=" + std::to_string(tag) + " bits=" + std::to_string(bits);
}

std::string unsupported_rate_text(std::uint32_t rate) {
  return "不支持的采样率：" + std::to_string(rate) + " Hz";
}

std::string open_failed_text(const std::string& reason) { return "打不开采集设备：" + reason; }

std::string reopen_exhausted_text(const std::string& reason) { return "重连耗尽：" + reason; }

}  // namespace orv::audio
