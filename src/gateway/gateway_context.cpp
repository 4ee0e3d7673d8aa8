/*
 * Assembles what REST calls take from the process. make_gateway_context builds a context with its
 * own client, and gateway_context builds the process-wide one once.
 */
#include "gateway/gateway_context.hpp"

namespace orv::gateway {

GatewayContext make_gateway_context(GatewayEndpointResult endpoint, TlsConfigResult tls,
                                    const platform::Env& env, AuthSessionStore& store,
                                    AppHandleSource app_handle) {
  // Starts from the fallback settings and keeps them unless the endpoint resolved and the builder
  // succeeded.
  HttpClientSettings settings = fallback_http_client_settings(env);
  if (endpoint) {
    auto built = http_client_builder(endpoint.value(), tls, env);
    if (built) settings = std::move(built).value();
  }
  auto client = std::make_shared<HttpClient>(std::move(settings));
  // The LoginLoss keeps a reference to store, which is why the store must outlive the context.
  return GatewayContext{std::move(endpoint), std::move(tls), std::move(client),
                        LoginLoss{store, std::move(app_handle)}};
}

const GatewayContext& gateway_context() {
  // Function-local static: built on the first call, once even under concurrent callers, and never
  // rebuilt.
  static const GatewayContext context{
      gateway_endpoint(), tls_client_config(),
      // The process-wide client is never destroyed: a non-owning pointer to it.
      std::shared_ptr<HttpClient>(std::shared_ptr<HttpClient>(), &http_client()), process_login_loss()};
  return context;
}

}  // namespace orv::gateway
