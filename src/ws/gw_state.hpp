#pragma once
// The application's managed state: the slot of the running live session.

#include <memory>
#include <mutex>

namespace orv::ws {

struct GwSession;

struct GwState {
  std::mutex mu;
  std::shared_ptr<GwSession> session;  // empty when no session is stored
  // A gw_connect holds the slot from its check until it stores its session or fails, so two
  // overlapping starts cannot both store one.
  bool starting = false;
};

}  // namespace orv::ws
