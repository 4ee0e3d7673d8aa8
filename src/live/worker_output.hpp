#pragma once
// One parsed line of a recognition worker's standard output, or the end of that output.

#include <string>
#include <variant>

#include "json/json.hpp"
#include "live/raw_result.hpp"

namespace orv::live {

struct WorkerOutput {
  // A line whose object has the key `ready`, whatever its value.
  struct Ready {
    json::Value line;
    bool operator==(const Ready&) const = default;
  };
  // A line whose object has the key `error` (and not `ready`).
  struct Error {
    std::string code;     // `code` when it is a string, else "error"
    std::string message;  // `error` when it is a string, else empty
    json::Value line;
    bool operator==(const Error&) const = default;
  };
  // Any other line that reads as a result record.
  struct Result {
    RawResult result;
    bool operator==(const Result&) const = default;
  };
  // The output ended, however that came about; always the last of its worker.
  struct Exited {
    bool operator==(const Exited&) const = default;
  };

  std::variant<Ready, Error, Result, Exited> kind;

  bool operator==(const WorkerOutput&) const = default;
};

}  // namespace orv::live
