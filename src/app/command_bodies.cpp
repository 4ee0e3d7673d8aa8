/*
 * Builds the placeholder table of command bodies. Each slot gets a body that ignores its arguments
 * and returns the same not_implemented failure, naming its command. A single template helper
 * serves both slot shapes by checking the std::function's return type. In-place slots return the
 * failure directly; spawned slots return it through a coroutine that finishes as soon as it is
 * resumed.
 */
#include "app/command_bodies.hpp"

#include <string_view>
#include <type_traits>

#include "gateway/gw_error.hpp"

namespace orv::app {
namespace {

// r is taken by value, so it lives in the coroutine frame and does not depend on the lambda that
// made the call.
boost::asio::awaitable<CommandResult> ready(CommandResult r) { co_return r; }

template <class R, class... A>
void not_built_slot(std::function<R(A...)>& slot, std::string_view command) {
  std::string reason = "这个功能还没做好：";
  reason += command;
  // Built once per slot and captured by copy, so each call returns a fresh copy of the same
  // answer, with status 0.
  CommandResult answer = gateway::fail(gateway::GwError{"not_implemented", std::move(reason), 0});
  if constexpr (std::is_same_v<R, CommandResult>) {
    // The A... parameter list lets the lambda match the slot's exact signature, including the
    // GwState reference, and drop every argument.
    slot = [answer](A...) { return answer; };
  } else {
    // The coroutine gets its own copy: it must not refer to the lambda across a suspension.
    slot = [answer](A...) { return ready(answer); };
  }
}

}  // namespace

// Sets all 39 slots. A slot added to CommandBodies needs a line here too; otherwise it stays an
// empty std::function, which throws std::bad_function_call when invoked.
CommandBodies CommandBodies::not_built() {
  CommandBodies b;
  not_built_slot(b.auth_login, "auth_login");
  not_built_slot(b.auth_logout, "auth_logout");
  not_built_slot(b.auth_status, "auth_status");
  not_built_slot(b.gw_startup, "gw_startup");
  not_built_slot(b.gw_connect, "gw_connect");
  not_built_slot(b.gw_capture, "gw_capture");
  not_built_slot(b.live_stats, "live_stats");
  not_built_slot(b.gw_note, "gw_note");
  not_built_slot(b.gw_disconnect, "gw_disconnect");
  not_built_slot(b.gw_card, "gw_card");
  not_built_slot(b.quota_me, "quota_me");
  not_built_slot(b.resume_submit, "resume_submit");
  not_built_slot(b.resume_poll, "resume_poll");
  not_built_slot(b.resume_note, "resume_note");
  not_built_slot(b.resume_versions, "resume_versions");
  not_built_slot(b.resume_version, "resume_version");
  not_built_slot(b.resume_disclosure, "resume_disclosure");
  not_built_slot(b.resume_export, "resume_export");
  not_built_slot(b.resume_reveal, "resume_reveal");
  not_built_slot(b.resume_bank_status, "resume_bank_status");
  not_built_slot(b.resume_bank_estimate, "resume_bank_estimate");
  not_built_slot(b.resume_bank_start, "resume_bank_start");
  not_built_slot(b.resume_bank_questions, "resume_bank_questions");
  not_built_slot(b.resume_bank_history, "resume_bank_history");
  not_built_slot(b.resume_bank_revise, "resume_bank_revise");
  not_built_slot(b.resume_placeholder_decide, "resume_placeholder_decide");
  not_built_slot(b.interview_list, "interview_list");
  not_built_slot(b.interview_get, "interview_get");
  not_built_slot(b.interview_delete, "interview_delete");
  not_built_slot(b.jobchat_list, "jobchat_list");
  not_built_slot(b.jobchat_get, "jobchat_get");
  not_built_slot(b.jobchat_create, "jobchat_create");
  not_built_slot(b.jobchat_patch, "jobchat_patch");
  not_built_slot(b.jobchat_delete, "jobchat_delete");
  not_built_slot(b.jobchat_add_hr, "jobchat_add_hr");
  not_built_slot(b.jobchat_check, "jobchat_check");
  not_built_slot(b.jobchat_sent, "jobchat_sent");
  not_built_slot(b.jobchat_compose, "jobchat_compose");
  not_built_slot(b.jobchat_cancel, "jobchat_cancel");
  return b;
}

}  // namespace orv::app
