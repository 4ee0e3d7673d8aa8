#pragma once
// The recognition worker process (`--asr-worker`): reads audio frames on standard input, writes
// JSON lines on standard output, with the local (sherpa-onnx) or the cloud engine.

#include <span>
#include <string>

#include "platform/env.hpp"

namespace orv::asr {

// The mode entry; `args` are the arguments after --asr-worker. Returns the exit code.
int asr_worker_main(std::span<const std::string> args);

int asr_worker_run(std::span<const std::string> args, const platform::Env& env);

}  // namespace orv::asr
