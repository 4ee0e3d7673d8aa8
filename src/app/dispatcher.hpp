#pragma once
// The one invoke handler of the window shell: recognises the command, takes its arguments out of
// the payload and runs its body, in place on the calling thread or as a task on the thread pool,
// answering the page through the responder exactly once.

#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "app/command_bodies.hpp"
#include "platform/shell.hpp"
#include "ws/gw_state.hpp"

namespace orv::app {

namespace detail {
struct DispatchCore;
}

class Dispatcher {
 public:
  // `state` must outlive every task spawned on `pool`; the bodies are kept alive by the tasks.
  Dispatcher(boost::asio::any_io_executor pool, ws::GwState& state, CommandBodies bodies);

  // False, without calling `respond`, when `command` is not exactly one of the backend's names;
  // the shell answers "Command {} not found" itself. Otherwise true: an in-place command has been
  // answered by then, a spawned one answers later from a pool thread.
  bool dispatch(std::string_view command, platform::Payload payload,
                platform::Responder respond) const;

 private:
  std::shared_ptr<const detail::DispatchCore> core_;
};

}  // namespace orv::app
