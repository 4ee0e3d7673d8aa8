#pragma once
// The texts with which capture reports its failures; they reach the user as reasons.

#include <cstdint>
#include <string>

#include "platform/loopback_device.hpp"

namespace orv::audio {

inline constexpr const char* kStreamNotOpen = "采集流未打开";
inline constexpr const char* kDefaultDeviceSwitched = "默认输出设备已切换";

// The system's message (trailing white space removed), a blank and the code in parentheses as
// "0x%08X"; the code alone when there is no message.
std::string error_display(const std::string& message, std::uint32_t code);

// The step's prefix followed by the error's display.
std::string loopback_error_text(const platform::LoopbackError& e);

// "不支持的混音格式：tag={} bits={}"
std::string unsupported_mix_text(std::uint16_t tag, std::uint16_t bits);
// A rate the resampler cannot take.
std::string unsupported_rate_text(std::uint32_t rate);
// "打不开采集设备：{}"
std::string open_failed_text(const std::string& reason);
// "重连耗尽：{}"
std::string reopen_exhausted_text(const std::string& reason);

}  // namespace orv::audio
