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

// ---- The session WebSocket /v1/session ----

// {"type":"session","session_id":id,"hangover_ms":hangover_ms}
std::string session_message(const std::string& session_id, double hangover_ms = 300);

// How one dial of the session endpoint is treated. Upgrade requests are numbered from 0 in the
// order they arrive.
struct SessionPlan {
  enum class Accept {
    upgrade,     // 101, then the WebSocket session below
    refuse,      // read the request, close the connection without a reply
    http_error,  // answer with `http_status` and `http_body` instead of 101
    stall,       // read the request, never answer (until the server stops)
  };
  Accept accept = Accept::upgrade;
  unsigned http_status = 401;
  std::string http_body = R"({"detail":{"error":"auth_required","reason":"请先登录。"}})";
  // Text frames sent after a valid Hello, in order; the session message by default.
  std::vector<std::string> after_hello{session_message("devgw-session")};
  // Close with this code and reason once the frames above are sent.
  std::optional<std::pair<std::uint16_t, std::string>> close_after_script{};
  // Drop the TCP connection (no close frame) once this many client frames have arrived, the Hello
  // counted.
  std::optional<std::size_t> drop_after_frames{};
  bool answer_ping = true;    // {"type":"pong","id","client_ms","server_ms"}
  bool close_on_bye = true;   // close with 1000 "bye" when the client says bye
};
// Called once per upgrade request with its number.
using SessionPlanner = std::function<SessionPlan(std::size_t connection)>;

// One text frame on a session connection (binary frames are reported as audio).
struct SessionFrame {
  std::size_t connection = 0;
  bool from_client = true;
  std::string text;
  double at_ms = 0;  // epoch milliseconds when seen or sent
};

// What the check of a connection's first frame found.
struct HelloReport {
  std::size_t connection = 0;
  std::string raw;
  bool ok = false;
  std::string problem;  // empty when ok
};

// One binary frame from the client, unpacked and decoded.
struct AudioPacket {
  std::size_t connection = 0;
  std::uint32_t seq = 0;
  std::uint64_t capture_us = 0;
  double recv_ms = 0;  // epoch milliseconds at receipt
  int samples = -1;    // decoded samples (320 expected), -1 when it did not decode
};

struct SessionJournal {
  std::vector<Request> upgrades;  // every upgrade request, whatever its plan
  std::vector<SessionFrame> frames;
  std::vector<HelloReport> hellos;
  std::vector<AudioPacket> audio;
  std::vector<std::string> audio_problems;  // bad header, sequence or time order, decode failure
  std::size_t open_connections = 0;
  std::size_t closed_connections = 0;  // WebSocket sessions that have ended

  // Text frames from the client whose JSON `type` is `type`.
  std::vector<std::string> client_texts(const std::string& type) const;
};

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

  // The session WebSocket. Without a planner every dial gets the default SessionPlan.
  virtual void set_session_planner(SessionPlanner planner) = 0;
  virtual SessionJournal session_journal() const = 0;
  // Waits until `ready` holds for the journal (checked at every change); false when time ran out.
  virtual bool wait_session(const std::function<bool(const SessionJournal&)>& ready,
                            std::chrono::milliseconds timeout) const = 0;
  // The decoded audio of every packet so far (16 kHz mono), in arrival order.
  virtual std::vector<float> session_pcm() const = 0;
  // On the newest open connection; false when none is open.
  virtual bool session_send(std::string text) = 0;
  virtual bool session_close(std::uint16_t code, std::string reason) = 0;
  virtual bool session_drop() = 0;  // TCP closed, no close frame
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
