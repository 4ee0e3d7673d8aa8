// Taking typed arguments out of an invocation's payload, with the shell's exact failure texts.

#include "app/args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orv::app {
namespace {

// Each kind names one getter of Args; take maps it to that getter and turns the result into one
// comparable string.
enum class Kind { Text, U64, U32, U8, Bool, Json, OptI64, OptU64, OptText, OptTextList };

// "ok <value as JSON>", "none", or "err <text>": one comparable form for every getter.
template <class T>
std::string outcome(const ArgResult<T>& r) {
  // A failing getter yields its error text unchanged after "err ". A value is written through
  // json::write, so text comes out quoted and a JSON value comes out in the writer's key order:
  // the note row with keys b then a expects a then b.
  if (!r) return "err " + r.error();
  return "ok " + json::write(json::Value(r.value()));
}
template <class T>
std::string outcome(const ArgResult<std::optional<T>>& r) {
  // For optional results this overload is chosen over the general template because it is more
  // specialized. It keeps "none" (key missing or null) apart from a present value, which is
  // written as JSON like the plain case.
  if (!r) return "err " + r.error();
  if (!r.value()) return "none";
  return "ok " + json::write(json::Value(*r.value()));
}
// This non-template overload wins for u8 results. The value is widened to unsigned before
// std::to_string, so 255 prints as "ok 255" as the U8 rows expect.
std::string outcome(const ArgResult<std::uint8_t>& r) {
  if (!r) return "err " + r.error();
  return "ok " + std::to_string(unsigned{r.value()});
}

// The returned string is what each table row compares against, so a getter's value and its exact
// error text are checked by the same comparison.
std::string take(const Args& a, Kind kind, std::string_view key) {
  switch (kind) {
    case Kind::Text:
      return outcome(a.text(key));
    case Kind::U64:
      return outcome(a.u64(key));
    case Kind::U32:
      return outcome(a.u32(key));
    case Kind::U8:
      return outcome(a.u8(key));
    case Kind::Bool:
      return outcome(a.boolean(key));
    case Kind::Json:
      return outcome(a.json(key));
    case Kind::OptI64:
      return outcome(a.opt_i64(key));
    case Kind::OptU64:
      return outcome(a.opt_u64(key));
    case Kind::OptText:
      return outcome(a.opt_text(key));
    case Kind::OptTextList:
      return outcome(a.opt_text_list(key));
  }
  // This is reached only if kind holds a value outside the listed enumerators. The string then
  // fails every comparison instead of the function ending without a return.
  return "unreachable";
}

// One table row: the command name that appears in error texts, the payload as JSON text (it may be
// malformed or not an object), the getter to call, the key, and the expected outcome string.
struct Case {
  const char* command;
  const char* payload;  // JSON text of the payload
  Kind kind;
  const char* key;
  std::string expected;
};

// Builds the expected text for a key that is present but has the wrong type or range. For example,
// invalid("seq", "gw_card", "invalid value: ...") gives "err invalid args `seq` for command
// `gw_card`: invalid value: ...". A missing key uses the different "missing required key" form.
std::string invalid(const char* key, const char* command, const std::string& description) {
  return std::string("err invalid args `") + key + "` for command `" + command +
         "`: " + description;
}

// The table is built once, on the first call, and reused by every later call.
const std::vector<Case>& cases() {
  // Rows to note: a payload that is an array, null, a bare string or truncated JSON reports a
  // missing key for a required getter, while opt_text on [] gives none. 18446744073709551616
  // exceeds u64, so it is reported as the floating point `1.8446744073709552e19`. Floats are
  // rejected even when they are whole numbers, such as 3.0. The i64 bounds are accepted exactly at
  // their limits.
  static const std::vector<Case> table = {
      // Present and fitting.
      {"auth_login", R"({"username":"a","password":"中文"})", Kind::Text, "password",
       R"(ok "中文")"},
      {"resume_version", R"({"optId":18446744073709551615})", Kind::U64, "optId",
       "ok 18446744073709551615"},
      {"resume_version", R"({"optId":0})", Kind::U64, "optId", "ok 0"},
      {"gw_card", R"({"seq":4294967295})", Kind::U32, "seq", "ok 4294967295"},
      {"jobchat_compose", R"({"variants":255})", Kind::U8, "variants", "ok 255"},
      {"gw_capture", R"({"paused":false})", Kind::Bool, "paused", "ok false"},
      {"gw_note", R"({"note":null})", Kind::Json, "note", "ok null"},
      {"gw_note", R"({"note":{"b":[1,2.5],"a":"x"}})", Kind::Json, "note",
       R"(ok {"a":"x","b":[1,2.5]})"},

      // Missing keys, and payloads that are not JSON objects.
      {"auth_login", R"({"username":"a"})", Kind::Text, "password",
       "err command auth_login missing required key password"},
      {"gw_note", R"({})", Kind::Json, "note", "err command gw_note missing required key note"},
      {"resume_poll", R"(["jobId"])", Kind::Text, "jobId",
       "err command resume_poll missing required key jobId"},
      {"resume_poll", R"(null)", Kind::Text, "jobId",
       "err command resume_poll missing required key jobId"},
      {"resume_poll", R"("jobId")", Kind::Text, "jobId",
       "err command resume_poll missing required key jobId"},
      {"resume_poll", R"({"jobId":)", Kind::Text, "jobId",
       "err command resume_poll missing required key jobId"},
      {"resume_poll", R"([])", Kind::OptText, "jobId", "none"},

      // Wrong kinds for text and boolean.
      {"auth_login", R"({"username":null})", Kind::Text, "username",
       invalid("username", "auth_login", "invalid type: null, expected a string")},
      {"auth_login", R"({"username":true})", Kind::Text, "username",
       invalid("username", "auth_login", "invalid type: boolean `true`, expected a string")},
      {"auth_login", R"({"username":7})", Kind::Text, "username",
       invalid("username", "auth_login", "invalid type: integer `7`, expected a string")},
      {"auth_login", R"({"username":{"a":1}})", Kind::Text, "username",
       invalid("username", "auth_login", "invalid type: map, expected a string")},
      {"auth_login", R"({"username":["a"]})", Kind::Text, "username",
       invalid("username", "auth_login", "invalid type: sequence, expected a string")},
      {"gw_capture", R"({"paused":[]})", Kind::Bool, "paused",
       invalid("paused", "gw_capture", "invalid type: sequence, expected a boolean")},
      {"gw_capture", R"({"paused":"true"})", Kind::Bool, "paused",
       invalid("paused", "gw_capture", "invalid type: string \"true\", expected a boolean")},
      {"gw_capture", R"({"paused":0})", Kind::Bool, "paused",
       invalid("paused", "gw_capture", "invalid type: integer `0`, expected a boolean")},
      {"gw_capture", R"({"paused":null})", Kind::Bool, "paused",
       invalid("paused", "gw_capture", "invalid type: null, expected a boolean")},

      // Integers: floats never pass, ranges are checked per width.
      {"resume_version", R"({"optId":3.0})", Kind::U64, "optId",
       invalid("optId", "resume_version", "invalid type: floating point `3.0`, expected u64")},
      {"resume_version", R"({"optId":1.5})", Kind::U64, "optId",
       invalid("optId", "resume_version", "invalid type: floating point `1.5`, expected u64")},
      {"resume_version", R"({"optId":-5})", Kind::U64, "optId",
       invalid("optId", "resume_version", "invalid value: integer `-5`, expected u64")},
      {"resume_version", R"({"optId":"abc"})", Kind::U64, "optId",
       invalid("optId", "resume_version", "invalid type: string \"abc\", expected u64")},
      {"resume_version", R"({"optId":18446744073709551616})", Kind::U64, "optId",
       invalid("optId", "resume_version",
               "invalid type: floating point `1.8446744073709552e19`, expected u64")},
      {"gw_card", R"({"seq":4294967296})", Kind::U32, "seq",
       invalid("seq", "gw_card", "invalid value: integer `4294967296`, expected u32")},
      {"gw_card", R"({"seq":-1})", Kind::U32, "seq",
       invalid("seq", "gw_card", "invalid value: integer `-1`, expected u32")},
      {"jobchat_compose", R"({"variants":300})", Kind::U8, "variants",
       invalid("variants", "jobchat_compose", "invalid value: integer `300`, expected u8")},
      {"jobchat_compose", R"({"variants":3.0})", Kind::U8, "variants",
       invalid("variants", "jobchat_compose", "invalid type: floating point `3.0`, expected u8")},
      {"jobchat_compose", R"({"variants":null})", Kind::U8, "variants",
       invalid("variants", "jobchat_compose", "invalid type: null, expected u8")},

      // Optional values: missing or null is none, anything else must fit.
      {"gw_connect", R"({"mode":"m"})", Kind::OptI64, "resumeOptId", "none"},
      {"gw_connect", R"({"resumeOptId":null})", Kind::OptI64, "resumeOptId", "none"},
      {"gw_connect", R"({"resumeOptId":-5})", Kind::OptI64, "resumeOptId", "ok -5"},
      {"gw_connect", R"({"resumeOptId":-9223372036854775808})", Kind::OptI64, "resumeOptId",
       "ok -9223372036854775808"},
      {"gw_connect", R"({"resumeOptId":9223372036854775807})", Kind::OptI64, "resumeOptId",
       "ok 9223372036854775807"},
      {"gw_connect", R"({"resumeOptId":9223372036854775808})", Kind::OptI64, "resumeOptId",
       invalid("resumeOptId", "gw_connect",
               "invalid value: integer `9223372036854775808`, expected i64")},
      {"gw_connect", R"({"resumeOptId":2.5})", Kind::OptI64, "resumeOptId",
       invalid("resumeOptId", "gw_connect", "invalid type: floating point `2.5`, expected i64")},
      {"gw_connect", R"({"resumeOptId":"7"})", Kind::OptI64, "resumeOptId",
       invalid("resumeOptId", "gw_connect", "invalid type: string \"7\", expected i64")},
      {"resume_bank_questions", R"({"bankId":null})", Kind::OptU64, "bankId", "none"},
      {"resume_bank_questions", R"({"bankId":12})", Kind::OptU64, "bankId", "ok 12"},
      {"resume_bank_questions", R"({"bankId":-1})", Kind::OptU64, "bankId",
       invalid("bankId", "resume_bank_questions", "invalid value: integer `-1`, expected u64")},
      {"resume_export", R"({})", Kind::OptText, "decisionsFp", "none"},
      {"resume_export", R"({"decisionsFp":"fp"})", Kind::OptText, "decisionsFp", R"(ok "fp")"},
      {"resume_export", R"({"decisionsFp":5})", Kind::OptText, "decisionsFp",
       invalid("decisionsFp", "resume_export", "invalid type: integer `5`, expected a string")},
      {"jobchat_compose", R"({"scenarioOverride":null})", Kind::OptTextList, "scenarioOverride",
       "none"},
      {"jobchat_compose", R"({"scenarioOverride":[]})", Kind::OptTextList, "scenarioOverride",
       "ok []"},
      {"jobchat_compose", R"({"scenarioOverride":["a","b"]})", Kind::OptTextList,
       "scenarioOverride", R"(ok ["a","b"])"},
      {"jobchat_compose", R"({"scenarioOverride":["a",1]})", Kind::OptTextList, "scenarioOverride",
       invalid("scenarioOverride", "jobchat_compose",
               "invalid type: integer `1`, expected a string")},
      {"jobchat_compose", R"({"scenarioOverride":"a"})", Kind::OptTextList, "scenarioOverride",
       invalid("scenarioOverride", "jobchat_compose",
               "invalid type: string \"a\", expected a sequence")},
      {"jobchat_compose", R"({"scenarioOverride":{}})", Kind::OptTextList, "scenarioOverride",
       invalid("scenarioOverride", "jobchat_compose", "invalid type: map, expected a sequence")},

      // A string in a description is shown with Rust's Debug escapes.
      {"resume_version", R"({"optId":"a\"b\\c\n\r\t\u0000\u001b\u007f\u0085é中'"})", Kind::U64,
       "optId",
       invalid("optId", "resume_version",
               R"(invalid type: string "a\"b\\c\n\r\t\0\u{1b}\u{7f}\u{85}é中'", expected u64)")},
  };
  return table;
}

// Each row gets a fresh Args. On a mismatch the command, payload and key are streamed so the
// failing row can be identified.
TEST(Args, TakesOrRejectsEachCaseWithTheShellsText) {
  for (const Case& c : cases()) {
    // The command name passed here is the one that appears inside every error text for this row.
    const Args args(c.command, platform::JsonPayload{c.payload});
    EXPECT_EQ(take(args, c.kind, c.key), c.expected)
        << c.command << " " << c.payload << " " << c.key;
  }
}

// A bytes payload cannot be read by key at all. Every getter, optional or not, fails with the
// bytes-payload text rather than reporting a missing key or none.
TEST(Args, BytesPayloadFailsForEveryKeyOptionalOrNot) {
  const platform::Payload bytes = platform::BytesPayload{{0x7B, 0x7D}};
  const Args args("resume_export", bytes);
  // The four keys cover a plain integer, text, optional text and raw JSON. The key name appears in
  // the error text, so each expectation is built from it.
  for (const auto& [kind, key] :
       std::vector<std::pair<Kind, std::string>>{{Kind::U64, "optId"},
                                                 {Kind::Text, "format"},
                                                 {Kind::OptText, "decisionsFp"},
                                                 {Kind::Json, "x"}}) {
    // The command name comes from the Args constructor, and the key from the getter call.
    EXPECT_EQ(take(args, kind, key), "err command resume_export expected a value for key " + key +
                                         " but the IPC call used a bytes payload");
  }
}

}  // namespace
}  // namespace orv::app
