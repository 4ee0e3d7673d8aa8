// A stand-in for libopus that records how it is called. Built in variants that each fail one step.

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
// Each call appends one line here, and shim_log hands the text to the tests.
std::string g_log;
// Its address is the handle that create returns, so later calls add a bad-handle suffix when given
// anything else.
int g_encoder;  // the address is the handle
void note(const std::string& line) { g_log += line + "\n"; }
}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* shim_log() { return g_log.c_str(); }

__attribute__((visibility("default"))) void* opus_encoder_create(std::int32_t fs, int channels,
                                                                 int application, int* error) {
  // Logs the incoming *error so the test sees what the caller set it to before the call.
  note("create " + std::to_string(fs) + " " + std::to_string(channels) + " " + std::to_string(application) +
       " err=" + std::to_string(*error));
#ifdef SHIM_CREATE_FAILS
  *error = -3;
  return nullptr;
#else
  *error = 0;
  return &g_encoder;
#endif
}

__attribute__((visibility("default"))) int opus_encoder_ctl(void* st, int request, ...) {
  va_list args;
  va_start(args, request);
  // Every setting the loader sends is read as a single int argument.
  int value = va_arg(args, int);
  va_end(args);
  note("ctl " + std::to_string(request) + " " + std::to_string(value) + (st == &g_encoder ? "" : " bad-handle"));
#ifdef SHIM_CTL_FAILS
  // Only the SHIM_CTL_FAILS build fails, and only for request 4024.
  if (request == 4024) return -1;
#endif
  return 0;
}

#ifndef SHIM_NO_ENCODE
// Left out entirely in the SHIM_NO_ENCODE build, so looking up this symbol fails there.
__attribute__((visibility("default"))) std::int32_t opus_encode_float(void* st, const float* pcm, int frame_size,
                                                                      unsigned char* data,
                                                                      std::int32_t max_data_bytes) {
  note("encode " + std::to_string(frame_size) + " " + std::to_string(max_data_bytes) +
       (st == &g_encoder ? "" : " bad-handle"));
#ifdef SHIM_ENCODE_FAILS
  (void)pcm;
  (void)data;
  return -2;
#else
  // Three bytes that show the first samples arrived: 0.5 -> 50, 0.25 -> 25.
  data[0] = static_cast<unsigned char>(pcm[0] * 100);
  data[1] = static_cast<unsigned char>(pcm[1] * 100);
  // The third byte comes from the last sample, index frame_size - 1, so a short frame would show
  // here; the return value 3 is the packet length.
  data[2] = static_cast<unsigned char>(pcm[frame_size - 1] * 100);
  return 3;
#endif
}
#endif

// Only logs, because the handle points at a global and there is nothing to free.
__attribute__((visibility("default"))) void opus_encoder_destroy(void* st) {
  note(std::string("destroy") + (st == &g_encoder ? "" : " bad-handle"));
}

}  // extern "C"
