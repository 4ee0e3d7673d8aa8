#pragma once
// The test host's HTTP server on loopback: the built page from a directory, the bridge as a
// WebSocket at /bridge, and one probe for the tests (POST /e2e/rest with a "/v1/..." path: a GET
// through the real REST helpers, so that a test can make the backend meet a 401 of its own).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include "base/result.hpp"
#include "e2e_host/host_core.hpp"

namespace orv::e2e {

struct HostOptions {
  std::filesystem::path dist;
  std::uint16_t port = 0;  // 0: a free port
};

class HostServer {
 public:
  // Listens on 127.0.0.1 and serves on `io` (run by the caller); REST probes run on `pool`.
  static Result<std::unique_ptr<HostServer>, std::string> start(boost::asio::io_context& io,
                                                                boost::asio::any_io_executor pool,
                                                                HostOptions options,
                                                                std::shared_ptr<HostCore> core);
  virtual ~HostServer() = default;
  virtual std::uint16_t port() const = 0;
};

}  // namespace orv::e2e
