/*
 * Turns each command name into a route that takes typed arguments out of the payload and calls the
 * matching CommandBodies slot. The constructor fills the map in DispatchCore through
 * RouteTable::add, whose overload is chosen by the slot's type. In-place routes take the arguments
 * and answer inside dispatch; spawned routes start run_spawned on the pool. take_all reads keys in
 * parameter order into a tuple, supplying GwState and the app handle instead of reading them, and
 * call unpacks that tuple into the body. DispatchCore is shared by pointer, so routes and bodies
 * live while any task holds it; the GwState it refers to is not owned.
 */
#include "app/dispatcher.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>

#include "app/args.hpp"
#include "json/json.hpp"

namespace orv::app {

namespace asio = boost::asio;

namespace detail {

using Route = std::function<void(const std::shared_ptr<const DispatchCore>&, platform::Payload,
                                 platform::Responder)>;

// Not changed after construction. The route keys are views of the string literals given to
// add_routes, so they stay valid. std::less<> lets find take a string_view directly.
struct DispatchCore {
  asio::any_io_executor pool;
  ws::GwState& state;
  CommandBodies bodies;
  std::map<std::string_view, Route, std::less<>> routes;
};

}  // namespace detail

namespace {

using detail::DispatchCore;
using detail::Route;
using platform::Payload;
using platform::Reply;
using platform::Responder;

// Parameters the shell supplies itself; every other parameter is taken from the payload by key.
template <class A>
inline constexpr bool kSupplied =
    std::is_same_v<A, ws::GwState&> || std::is_same_v<A, std::shared_ptr<platform::AppHandle>>;

// Counts the parameters read from the payload. For (GwState&, bool) it is 1, matching the single
// key "paused" for gw_capture.
template <class... A>
inline constexpr std::size_t kKeyCount = (std::size_t{0} + ... + (kSupplied<A> ? 0 : 1));

// Where a taken argument waits for the call: references as pointers, values as themselves.
template <class A>
using Slot = std::conditional_t<std::is_reference_v<A>, std::remove_reference_t<A>*, A>;

// Default-constructed at the start of take_all, so every payload type must be
// default-constructible; a GwState& slot starts as a null pointer.
template <class... A>
using Taken = std::tuple<Slot<A>...>;

// Takes the arguments in parameter order; the first one that fails stops the rest.
template <class... A, std::size_t N>
ArgResult<Taken<A...>> take_all(const Args& args, const std::array<std::string_view, N>& keys,
                                ws::GwState& state) {
  // A mismatch between the keys listed in add_routes and a slot's parameters fails to compile
  // here, not at run time.
  static_assert(N == kKeyCount<A...>, "one key per argument taken from the payload");
  Taken<A...> values;
  std::optional<std::string> failure;
  std::size_t next_key = 0;
  // next_key advances only for payload parameters, so supplied parameters do not shift the keys.
  // For gw_card (GwState&, string, uint32_t), "term" and "seq" fill positions 1 and 2.
  auto take_one = [&]<class A1>(Slot<A1>& slot) -> bool {
    if constexpr (std::is_same_v<A1, ws::GwState&>) {
      slot = &state;
    } else if constexpr (std::is_same_v<A1, std::shared_ptr<platform::AppHandle>>) {
      slot = platform::global_app_handle();
    } else {
      auto r = args.get<A1>(keys[next_key++]);
      if (!r) {
        // Only the first error is kept; slots after it stay default-constructed.
        failure = std::move(r).error();
        return false;
      }
      slot = std::move(r).value();
    }
    return true;
  };
  using Params = std::tuple<A...>;
  const auto take_in_order = [&]<std::size_t... I>(std::index_sequence<I...>) {
    // && stops at the first failure and runs left to right.
    (void)(take_one.template operator()<std::tuple_element_t<I, Params>>(std::get<I>(values)) &&
           ...);
  };
  take_in_order(std::index_sequence_for<A...>{});
  // The partly filled tuple is dropped, and the caller gets only the error text.
  if (failure) return err(std::move(*failure));
  return values;
}

// Pointer slots are dereferenced back to references, and value slots are moved out. Calling twice
// with the same tuple would therefore pass moved-from values.
template <class A>
decltype(auto) pass(Slot<A>& slot) {
  if constexpr (std::is_reference_v<A>) {
    return *slot;
  } else {
    return std::move(slot);
  }
}

// The return type follows the body: a CommandResult for in-place slots, an awaitable for spawned
// ones.
template <class... A, class F>
auto call(const F& body, Taken<A...>& values) {
  const auto call_with = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return body(pass<A>(std::get<I>(values))...);
  };
  return call_with(std::index_sequence_for<A...>{});
}

// An argument error is serialised as a JSON string, quoted and escaped. A body's result text is
// passed through unchanged.
Reply argument_failure(const std::string& text) {
  return Reply{false, json::write(json::Value(text))};
}

Reply to_reply(CommandResult r) {
  if (r.ok()) return Reply{true, std::move(r).value().text};
  return Reply{false, std::move(r).error().text};
}

// core, keys and payload are held by value in the coroutine frame, so they outlive the route
// lambda that started the task.
template <class... A, std::size_t N>
asio::awaitable<void> run_spawned(std::shared_ptr<const DispatchCore> core,
                                  Spawned<A...> CommandBodies::*body, std::string_view command,
                                  std::array<std::string_view, N> keys, Payload payload,
                                  Responder respond) {
  // values is an optional because the tuple exists only once taking has succeeded. The inner block
  // destroys Args and the ArgResult before the body is awaited.
  std::optional<Taken<A...>> values;
  {
    const Args args(command, payload);
    auto taken = take_all<A...>(args, keys, core->state);
    if (!taken) {
      respond(argument_failure(taken.error()));
      co_return;
    }
    values.emplace(std::move(taken).value());
  }
  // The core pointer held in this frame keeps the selected std::function alive across the
  // suspension.
  CommandResult result = co_await call<A...>(core->bodies.*body, *values);
  // respond is called once on each path: here, or above on an argument failure.
  respond(to_reply(std::move(result)));
}

// An exception escaping a body is a broken invariant, never an answer.
void end_of_task(std::exception_ptr e) {
  // A task that finished normally passes a null exception_ptr.
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (...) {
    std::terminate();  // reports the exception before aborting
  }
}

// Writes into the core's map by reference. It is used only while the Dispatcher constructor runs.
class RouteTable {
 public:
  explicit RouteTable(std::map<std::string_view, Route, std::less<>>& routes) : routes_(routes) {}

  template <class... A, class... K>
  void add(std::string_view command, InPlace<A...> CommandBodies::*body, K... key) {
    // Each key becomes a view of its literal, and the array is captured by value into the route.
    const auto keys = std::array<std::string_view, sizeof...(K)>{std::string_view(key)...};
    // noexcept: an exception from a body ends the process here, never unwinds into the shell.
    routes_.emplace(command, [body, command, keys](const std::shared_ptr<const DispatchCore>& core,
                                                   Payload payload, Responder respond) noexcept {
      const Args args(command, payload);
      auto taken = take_all<A...>(args, keys, core->state);
      if (!taken) {
        respond(argument_failure(taken.error()));
        return;
      }
      // This runs on the thread that called dispatch, so respond has been called before dispatch
      // returns.
      respond(to_reply(call<A...>(core->bodies.*body, *taken)));
    });
  }

  template <class... A, class... K>
  void add(std::string_view command, Spawned<A...> CommandBodies::*body, K... key) {
    const auto keys = std::array<std::string_view, sizeof...(K)>{std::string_view(key)...};
    // The route only starts the task. payload and respond move into run_spawned, and dispatch
    // returns before the body runs.
    routes_.emplace(command, [body, command, keys](const std::shared_ptr<const DispatchCore>& core,
                                                   Payload payload, Responder respond) {
      // end_of_task receives any exception that left the coroutine.
      asio::co_spawn(core->pool,
                     run_spawned(core, body, command, keys, std::move(payload), std::move(respond)),
                     end_of_task);
    });
  }

 private:
  std::map<std::string_view, Route, std::less<>>& routes_;
};

// Keys follow the slot's parameter order, leaving out supplied parameters. map::emplace keeps the
// first entry for a name, so a repeated name would silently keep the earlier route.
void add_routes(RouteTable& t) {
  using B = CommandBodies;
  t.add("auth_login", &B::auth_login, "username", "password");
  t.add("auth_logout", &B::auth_logout);
  t.add("auth_status", &B::auth_status);
  t.add("gw_startup", &B::gw_startup);
  t.add("gw_connect", &B::gw_connect, "mode", "resumeOptId");
  t.add("gw_capture", &B::gw_capture, "paused");
  t.add("live_stats", &B::live_stats);
  t.add("gw_note", &B::gw_note, "note");
  t.add("gw_disconnect", &B::gw_disconnect);
  t.add("gw_card", &B::gw_card, "term", "seq");
  t.add("quota_me", &B::quota_me);
  t.add("resume_submit", &B::resume_submit, "filename", "jdText", "contentB64");
  t.add("resume_poll", &B::resume_poll, "jobId");
  t.add("resume_note", &B::resume_note, "note");
  t.add("resume_versions", &B::resume_versions);
  t.add("resume_version", &B::resume_version, "optId");
  t.add("resume_disclosure", &B::resume_disclosure);
  t.add("resume_export", &B::resume_export, "optId", "format", "decisionsFp");
  t.add("resume_reveal", &B::resume_reveal, "path");
  t.add("resume_bank_status", &B::resume_bank_status, "optId");
  t.add("resume_bank_estimate", &B::resume_bank_estimate, "optId");
  t.add("resume_bank_start", &B::resume_bank_start, "optId", "mode", "confirmPaid", "regenerate");
  t.add("resume_bank_questions", &B::resume_bank_questions, "optId", "bankId");
  t.add("resume_bank_history", &B::resume_bank_history, "optId", "bankId", "questionId");
  t.add("resume_bank_revise", &B::resume_bank_revise, "optId", "bankId", "questionId", "identOptId",
        "versionId", "textSha256", "jdSha256", "baseAnswerId", "text", "ownWords");
  t.add("resume_placeholder_decide", &B::resume_placeholder_decide, "optId", "identOptId",
        "versionId", "textSha256", "jdSha256", "key", "tokenSha256", "baseDecisionId", "action",
        "text");
  t.add("interview_list", &B::interview_list);
  t.add("interview_get", &B::interview_get, "interviewId");
  t.add("interview_delete", &B::interview_delete, "interviewId");
  t.add("jobchat_list", &B::jobchat_list);
  t.add("jobchat_get", &B::jobchat_get, "threadId");
  t.add("jobchat_create", &B::jobchat_create, "body");
  t.add("jobchat_patch", &B::jobchat_patch, "threadId", "patch");
  t.add("jobchat_delete", &B::jobchat_delete, "threadId");
  t.add("jobchat_add_hr", &B::jobchat_add_hr, "threadId", "text");
  t.add("jobchat_check", &B::jobchat_check, "threadId", "text", "purpose");
  t.add("jobchat_sent", &B::jobchat_sent, "threadId", "draftId", "text", "purpose",
        "allowPlaceholders");
  t.add("jobchat_compose", &B::jobchat_compose, "reqId", "threadId", "purpose", "variants",
        "replyTo", "scenarioOverride");
  t.add("jobchat_cancel", &B::jobchat_cancel, "reqId");
}

}  // namespace

// The routes are filled before the core is stored as a pointer to const. The routes receive the
// core as an argument and capture nothing of the Dispatcher itself.
Dispatcher::Dispatcher(asio::any_io_executor pool, ws::GwState& state, CommandBodies bodies) {
  auto core =
      std::make_shared<DispatchCore>(DispatchCore{std::move(pool), state, std::move(bodies), {}});
  RouteTable table(core->routes);
  add_routes(table);
  core_ = std::move(core);
}

// The match is exact and case-sensitive. core_ is passed along so that a spawned route can copy
// the shared pointer into its task.
bool Dispatcher::dispatch(std::string_view command, Payload payload, Responder respond) const {
  const auto it = core_->routes.find(command);
  if (it == core_->routes.end()) return false;
  it->second(core_, std::move(payload), std::move(respond));
  return true;
}

}  // namespace orv::app
