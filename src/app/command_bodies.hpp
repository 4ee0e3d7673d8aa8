#pragma once
// The body of every command, one slot each, typed with the command's arguments in the order they
// are taken from the payload. `ws::GwState&` is the managed state and the AppHandle the shell's
// application handle; neither has a key. Spawned bodies are tasks on the thread pool; in-place
// bodies run inside the dispatcher's call and must return quickly. The dispatcher keeps the bodies
// alive until the last task that runs one has ended, so a body's captures stay valid while it runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/command_result.hpp"
#include "json/json.hpp"
#include "platform/app_handle.hpp"
#include "ws/gw_state.hpp"

namespace orv::app {

template <class... A>
using Spawned = std::function<boost::asio::awaitable<CommandResult>(A...)>;
template <class... A>
using InPlace = std::function<CommandResult(A...)>;

struct CommandBodies {
  using Text = std::string;
  using OptText = std::optional<std::string>;
  using OptTextList = std::optional<std::vector<std::string>>;
  using OptI64 = std::optional<std::int64_t>;
  using OptU64 = std::optional<std::uint64_t>;
  using U64 = std::uint64_t;
  using State = ws::GwState&;
  using App = std::shared_ptr<platform::AppHandle>;

  Spawned<Text, Text> auth_login;  // username, password
  Spawned<> auth_logout;
  Spawned<> auth_status;

  InPlace<> gw_startup;
  Spawned<State, Text, OptI64> gw_connect;  // mode, resumeOptId
  InPlace<State, bool> gw_capture;          // paused
  InPlace<State> live_stats;
  InPlace<State, json::Value> gw_note;  // note
  InPlace<State> gw_disconnect;
  Spawned<State, Text, std::uint32_t> gw_card;  // term, seq

  Spawned<> quota_me;

  Spawned<Text, Text, Text> resume_submit;  // filename, jdText, contentB64
  Spawned<Text> resume_poll;                // jobId
  InPlace<json::Value> resume_note;         // note
  Spawned<> resume_versions;
  Spawned<U64> resume_version;  // optId
  Spawned<> resume_disclosure;
  Spawned<U64, Text, OptText> resume_export;         // optId, format, decisionsFp
  InPlace<Text> resume_reveal;                       // path
  Spawned<U64> resume_bank_status;                   // optId
  Spawned<U64> resume_bank_estimate;                 // optId
  Spawned<U64, Text, bool, bool> resume_bank_start;  // optId, mode, confirmPaid, regenerate
  Spawned<U64, OptU64> resume_bank_questions;        // optId, bankId
  Spawned<U64, U64, U64> resume_bank_history;        // optId, bankId, questionId
  // optId, bankId, questionId, identOptId, versionId, textSha256, jdSha256, baseAnswerId, text,
  // ownWords
  Spawned<U64, U64, U64, U64, U64, Text, OptText, OptU64, Text, bool> resume_bank_revise;
  // optId, identOptId, versionId, textSha256, jdSha256, key, tokenSha256, baseDecisionId, action,
  // text
  Spawned<U64, U64, U64, Text, OptText, Text, Text, OptU64, Text, OptText>
      resume_placeholder_decide;

  Spawned<> interview_list;
  Spawned<U64> interview_get;     // interviewId
  Spawned<U64> interview_delete;  // interviewId

  Spawned<> jobchat_list;
  Spawned<U64> jobchat_get;                 // threadId
  Spawned<json::Value> jobchat_create;      // body
  Spawned<U64, json::Value> jobchat_patch;  // threadId, patch
  Spawned<U64> jobchat_delete;              // threadId
  Spawned<U64, Text> jobchat_add_hr;        // threadId, text
  Spawned<U64, Text, Text> jobchat_check;   // threadId, text, purpose
  // threadId, draftId, text, purpose, allowPlaceholders
  Spawned<U64, OptU64, Text, Text, bool> jobchat_sent;
  // reqId, threadId, purpose, variants, replyTo, scenarioOverride; the handle emits its events
  Spawned<App, Text, U64, Text, std::uint8_t, OptU64, OptTextList> jobchat_compose;
  InPlace<Text> jobchat_cancel;  // reqId

  // Every slot answers {code "not_implemented", reason "这个功能还没做好：<command>", status 0}.
  // A development placeholder: each body replaces its slot as it is built.
  static CommandBodies not_built();
};

}  // namespace orv::app
