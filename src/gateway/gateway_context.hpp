#pragma once
// Everything a REST call takes from the process, gathered in one value so that tests can make
// their own: the endpoint, the TLS configuration, the HTTP client and the login store.

#include <memory>

#include "gateway/gateway_settings.hpp"
#include "gateway/http_client.hpp"
#include "gateway/reply_mapping.hpp"
#include "gateway/tls_config.hpp"
#include "platform/env.hpp"

namespace orv::gateway {

struct GatewayContext {
  GatewayEndpointResult endpoint;
  TlsConfigResult tls;
  std::shared_ptr<HttpClient> client;
  LoginLoss login;  // the store every call reads, and where a login loss is reported
};

// A context with a client of its own, built as the process builds its shared client (the fallback
// settings when the endpoint or the TLS configuration failed). `store` must outlive it.
GatewayContext make_gateway_context(GatewayEndpointResult endpoint, TlsConfigResult tls,
                                    const platform::Env& env, AuthSessionStore& store,
                                    AppHandleSource app_handle);

// The process-wide context: gateway_endpoint, tls_client_config, http_client,
// auth_session_store and global_app_handle. Built on first use.
const GatewayContext& gateway_context();

}  // namespace orv::gateway
