#pragma once
// The HTTP client of the card lookups: the shared client's settings plus a whole-request time-out
// of card_timeout_s, built once on the first lookup that goes to the gateway.

#include <chrono>
#include <memory>

#include "gateway/gateway_settings.hpp"
#include "gateway/http_client.hpp"
#include "gateway/tls_config.hpp"
#include "platform/env.hpp"

namespace orv::cards {

struct CardClient {
  std::shared_ptr<gateway::HttpClient> client;
  std::chrono::milliseconds timeout;
};

// A client for `endpoint` and `tls` (the fallback settings when either failed) with the time-out
// that `env` gives now.
CardClient make_card_client(const gateway::GatewayEndpointResult& endpoint, const gateway::TlsConfigResult& tls,
                            const platform::Env& env);

// The process-wide one over the process-wide endpoint and TLS configuration; concurrent first
// callers wait for the one build. Never destroyed.
const CardClient& card_client();

}  // namespace orv::cards
