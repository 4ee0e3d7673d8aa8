#pragma once
// Where the recognizer tests find the built executable, the sherpa-onnx libraries beside it and
// the generated test model.

#include <string>

#include <gtest/gtest.h>

namespace orv::asr::test {

// The built orvanta executable and its folder.
const std::string& orvanta_exe();
const std::string& orvanta_dir();

// Whether the build copied the sherpa-onnx libraries next to the executable.
bool sherpa_installed();

// A hard link (or copy) of the executable in `dir`, so that /proc/self/exe names `dir`, with
// ONNX Runtime beside it or not and never the C API library. Returns the new executable's path.
std::string place_executable_alone(const std::string& dir, bool with_onnx_runtime);

// The tiny generated transducer (made on first use by tests/asr/make_test_model.py); empty and a
// failed expectation when it cannot be made.
const std::string& test_model_dir();

}  // namespace orv::asr::test

// Skips a test that needs the real recognizer library while it is not installed.
#define ORV_REQUIRE_SHERPA()                                                                           \
  do {                                                                                                 \
    if (!::orv::asr::test::sherpa_installed()) {                                                       \
      GTEST_SKIP() << "sherpa-onnx libraries are not beside " << ::orv::asr::test::orvanta_exe()       \
                   << ": run `npm ci` in third_party/sherpa and build again";                          \
    }                                                                                                  \
    ASSERT_FALSE(::orv::asr::test::test_model_dir().empty());                                          \
  } while (false)
