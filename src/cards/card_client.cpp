/*
 * Builds the card lookups' HTTP client. It uses the builder's settings when the endpoint resolved
 * and the builder succeeds, and the fallback settings otherwise, with a time-out read from
 * card_timeout_s at build time. card_client builds it once under std::call_once and keeps it on
 * the heap for the whole process.
 */
#include "cards/card_client.hpp"

#include <mutex>

#include "cards/card_settings.hpp"

namespace orv::cards {

CardClient make_card_client(const gateway::GatewayEndpointResult& endpoint, const gateway::TlsConfigResult& tls,
                            const platform::Env& env) {
  gateway::HttpClientSettings settings = gateway::fallback_http_client_settings(env);
  if (endpoint) {
    auto built = gateway::http_client_builder(*endpoint, tls, env);
    if (built) settings = std::move(built).value();
  }
  const std::uint64_t s = card_timeout_s(env);
  // The cap keeps seconds × 1000 within int64: 20 s gives 20000 ms, while 5'000'000'000 s is cut
  // to 10^12 ms.
  constexpr std::uint64_t kMaxS = 1'000'000'000;  // keeps the milliseconds in range
  return CardClient{std::make_shared<gateway::HttpClient>(std::move(settings)),
                    std::chrono::milliseconds(static_cast<std::int64_t>(s > kMaxS ? kMaxS : s) * 1000)};
}

const CardClient& card_client() {
  static std::once_flag once;
  static CardClient* client = nullptr;
  std::call_once(once, [] {
    client = new CardClient(
        make_card_client(gateway::gateway_endpoint(), gateway::tls_client_config(), platform::process_env()));
  });
  return *client;
}

}  // namespace orv::cards
