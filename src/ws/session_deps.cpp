/*
 * Wires the process-wide gateway settings, TLS config, login store, environment, clock and thread
 * starters into SessionDeps. Also derives the dial subset from any SessionDeps, whether real or
 * built by a test.
 */
#include "ws/session_deps.hpp"

#include "asr/engine_choice.hpp"
#include "audio/capture_thread.hpp"
#include "audio/timeline.hpp"
#include "evidence/repo_root.hpp"
#include "gateway/reply_mapping.hpp"

namespace orv::ws {

SessionDeps process_session_deps(std::shared_ptr<platform::AppHandle> app) {
  SessionDeps d;
  d.app = std::move(app);
  // The process environment lives for the whole process: a non-owning pointer.
  d.env = std::shared_ptr<const platform::Env>(std::shared_ptr<const platform::Env>(), &platform::process_env());
  d.setting = gateway::gateway_setting();
  d.endpoint = gateway::gateway_endpoint();
  d.tls = gateway::tls_client_config();
  d.store = &gateway::auth_session_store();
  d.auth_lost = [](std::string_view code, std::string_view reason, const std::optional<std::string>& token) {
    gateway::on_auth_lost(code, reason, token);
  };
  // The repo root and the clock are looked up on each call, not fixed when the deps are built.
  d.evidence_base = [] { return evidence::repo_root(); };
  d.now_ms = [] { return audio::now_epoch_ms(); };
  d.start_capture = [](audio::CaptureConfig cfg) { return audio::start_capture_thread(std::move(cfg)); };
  d.start_adapter = [](live::AdapterStart start) { return live::start_adapter_thread(std::move(start)); };
  d.asr_engine = [] { return live::AsrEngineInfo{asr::asr_engine_is_cloud(), asr::asr_model_name()}; };
  return d;
}

DialDeps dial_deps(const SessionDeps& deps) {
  DialDeps d;
  d.tls = deps.tls;
  d.store = deps.store;
  auto env = deps.env;
  // The env pointer is captured instead of the setting's value, so the uplink choice is read from
  // the environment on each call.
  d.audio_uplink = [env] { return live::audio_uplink_enabled(*env); };
  d.now_ms = deps.now_ms;
  d.limit = deps.dial_limit;
  return d;
}

}  // namespace orv::ws
