/*
 * Tests edit the public fields between calls, and each card() call builds a fresh CardContext from
 * their current values. The CardClient is made lazily at its first request and then cached, and
 * client_uses counts how often the context asked for it. answer_json parses whichever text the
 * CommandResult holds, success or error.
 */
#pragma once
// A card context over a devgw server with an environment, a login store and a client of its own.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/timeline.hpp"
#include "cards/card_client.hpp"
#include "cards/gw_card.hpp"
#include "gateway_rest/rest_test_support.hpp"

namespace orv::cards::testing {

struct CardRig {
  // Without a server, server stays null and endpoint keeps the port-1 default, so serve must not
  // be called and tests set endpoint themselves.
  explicit CardRig(bool with_server = true) {
    if (with_server) {
      server = test::start_devgw();
      endpoint = test::endpoint_at(server->base_url());
    }
  }

  CardContext context() {
    return CardContext{
        env,
        endpoint,
        tls,
        [this]() -> const CardClient& {
          // The client is built once from endpoint, tls and env as they are at that moment; later
          // edits to those fields do not rebuild it.
          if (!client) client.emplace(make_card_client(endpoint, tls, env));
          ++client_uses;
          return *client;
        },
        gateway::LoginLoss{store, [a = app] { return std::shared_ptr<platform::AppHandle>(a); }},
        [] { return audio::now_epoch_ms(); },
    };
  }

  // Runs one lookup through gw_card_with and keeps the record it handed to the session.
  CommandResult card(std::string term, std::uint32_t seq = 7) {
    CardContext ctx = context();
    // records receives every record the sink is given, in call order, so records.back() is the
    // newest lookup.
    return test::run_task(gw_card_with(ctx, [this](const json::Value& r) { records.push_back(r); },
                                       std::move(term), seq));
  }

  void serve(devgw::Response reply) {
    // The reply is captured by value, so every request on this route gets the same response.
    server->route("GET", "/v1/card", [reply](const devgw::Request&) { return reply; });
  }

  std::unique_ptr<devgw::Server> server;
  platform::MapEnv env;
  gateway::GatewayEndpointResult endpoint = test::endpoint_at("http://127.0.0.1:1");
  gateway::TlsConfigResult tls = test::system_roots_only();
  gateway::AuthSessionStore store;
  std::shared_ptr<test::RecordingApp> app = std::make_shared<test::RecordingApp>();
  std::optional<CardClient> client;
  // Counts requests for the client from the context, not HTTP requests.
  int client_uses = 0;
  std::vector<json::Value> records;
};

inline json::Value answer_json(const CommandResult& r) {
  // Dereferences the parse result, so the result text must be valid JSON.
  return *json::parse(r.ok() ? r.value().text : r.error().text);
}

}  // namespace orv::cards::testing
