#pragma once
// Everything a live session takes from the process, gathered so that tests can supply their own:
// the gateway address and TLS, the login, the environment, the clock, where logs go and how the
// capture and adapter threads start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "audio/capture_config.hpp"
#include "gateway/auth_session_store.hpp"
#include "gateway/gateway_settings.hpp"
#include "gateway/tls_config.hpp"
#include "live/adapter.hpp"
#include "platform/app_handle.hpp"
#include "platform/env.hpp"
#include "ws/session_task.hpp"
#include "ws/ws_dial.hpp"

namespace orv::ws {

struct SessionDeps {
  std::shared_ptr<platform::AppHandle> app;
  std::shared_ptr<const platform::Env> env;
  gateway::GatewaySettingResult setting;
  gateway::GatewayEndpointResult endpoint;
  gateway::TlsConfigResult tls = err(std::string("TLS 配置缺失"));
  gateway::AuthSessionStore* store = nullptr;
  AuthLostFn auth_lost;
  std::function<std::filesystem::path()> evidence_base;  // where out/desktop lives
  std::function<double()> now_ms;
  std::function<std::thread(audio::CaptureConfig)> start_capture;
  std::function<std::thread(live::AdapterStart)> start_adapter;
  std::function<live::AsrEngineInfo()> asr_engine;
  std::chrono::milliseconds dial_limit = kDialLimit;
  std::chrono::milliseconds bye_grace = kByeGrace;
};

// The process's own: gateway_setting, gateway_endpoint, tls_client_config, auth_session_store
// with on_auth_lost, the process environment, repo_root, now_epoch_ms, the real capture and
// adapter threads. `app` may be null (events are then lost).
SessionDeps process_session_deps(std::shared_ptr<platform::AppHandle> app);

// The dial part of the deps.
DialDeps dial_deps(const SessionDeps& deps);

}  // namespace orv::ws
