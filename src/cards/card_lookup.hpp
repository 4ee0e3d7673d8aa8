#pragma once
// One knowledge-card lookup: optional delay, then the fixture file or GET /v1/card, and the
// `card_lookup` evidence record that describes it.

#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "cards/card_client.hpp"
#include "cards/card_error.hpp"
#include "gateway/reply_mapping.hpp"
#include "json/json.hpp"
#include "platform/env.hpp"

namespace orv::cards {

// What a lookup takes from the process; tests make their own.
struct CardContext {
  const platform::Env& env;
  const gateway::GatewayEndpointResult& endpoint;
  const gateway::TlsConfigResult& tls;
  std::function<const CardClient&()> client;  // built on the first lookup that needs it
  gateway::LoginLoss login;
  std::function<double()> epoch_now;
};

struct CardLookup {
  Result<json::Value, CardError> answer;
  json::Value record;  // the `card_lookup` evidence record
};

boost::asio::awaitable<CardLookup> card_lookup(const CardContext& ctx, std::string term, std::uint32_t seq);

// The process-wide context (gateway_endpoint, tls_client_config, card_client, the login store).
const CardContext& process_card_context();

}  // namespace orv::cards
