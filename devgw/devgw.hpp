#pragma once
// The substitute gateway: a Boost.Beast server on loopback that speaks what the desktop uses.
// Tests start one per test (ephemeral port), script its replies and faults, and read the journal
// of requests it received. The binary orvanta-devgw runs it with demo data.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orv::devgw {

// One request as the server saw it.
struct Request {
  std::string method;                         // "GET"
  std::string target;                         // "/v1/card?term=x"
  std::string path;                           // "/v1/card"
  std::string query;                          // "term=x" (without "?")
  std::map<std::string, std::string> headers; // names lower-cased
  std::string body;
};

// A scripted reply and the faults to play while sending it.
struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};  // e.g. {"content-type","application/json"}
  std::string body{};

  std::chrono::milliseconds delay_before_headers{0};  // slow headers
  std::chrono::milliseconds stall_after_headers{0};   // headers sent, body stalls this long
  std::optional<std::size_t> cut_body_after{};        // send this many body bytes, then close
  bool close_without_reply = false;                   // accept, read, close
  // Streamed body: chunks sent one by one (chunked transfer), with a pause before each. When set,
  // `body` is not sent, and `cut_body_after` counts chunk data and leaves out the final chunk.
  std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks{};

  static Response json(unsigned status, std::string body);
};

using Handler = std::function<Response(const Request&)>;

struct TlsIdentity {
  std::string cert_chain_pem;  // leaf first
  std::string key_pem;
};

struct ServerOptions {
  std::optional<TlsIdentity> tls{};  // HTTPS when set
  std::string bind = "127.0.0.1";
  std::uint16_t port = 0;          // 0: ephemeral
};

class Server {
 public:
  static Result<std::unique_ptr<Server>, std::string> start(ServerOptions options = {});
  virtual ~Server() = default;

  virtual std::uint16_t port() const = 0;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  virtual std::string base_url() const = 0;
  // Routes match method and exact path; unmatched requests get a bare 404.
  // Routing again for the same method and path replaces the handler.
  virtual void route(std::string method, std::string path, Handler handler) = 0;
  // Answers every request that no route matches, in place of the bare 404.
  virtual void set_fallback(Handler handler) = 0;
  // Every request received so far, in arrival order (also those answered by a fault).
  virtual std::vector<Request> journal() const = 0;
  // Waits until the journal holds at least `count` requests; false when the time ran out.
  virtual bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const = 0;
  // Closes the port and every connection, and joins the server's threads. Idempotent.
  virtual void stop() = 0;
};

// An HTTP CONNECT proxy on loopback that maps every requested host to 127.0.0.1 (so a "remote"
// gateway name can be reached without leaving the machine) and records the CONNECT targets.
class ConnectProxy {
 public:
  static Result<std::unique_ptr<ConnectProxy>, std::string> start();
  virtual ~ConnectProxy() = default;
  virtual std::uint16_t port() const = 0;
  virtual std::vector<std::string> targets() const = 0;  // "gw.test:8443"
  virtual void stop() = 0;  // closes the port and every tunnel; idempotent
};

// A private CA and a leaf made per test run.
struct TestPki {
  std::string ca_pem;
  TlsIdentity leaf;
};
struct LeafOptions {
  std::vector<std::string> dns_names = {"localhost"};
  std::vector<std::string> ip_addresses = {"127.0.0.1"};
  bool expired = false;
};
Result<TestPki, std::string> make_test_pki(const LeafOptions& options = {});

}  // namespace orv::devgw
