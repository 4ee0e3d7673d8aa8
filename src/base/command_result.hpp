#pragma once
// A command body's answer to the page: the success value or the failure value, each already
// serialised as JSON (a GwError object, or a plain JSON string for the session commands).

#include <string>

#include "base/result.hpp"

namespace orv {

struct JsonText {
  std::string text;
};
using CommandResult = Result<JsonText, JsonText>;

}  // namespace orv
