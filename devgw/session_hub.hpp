#pragma once
// The session endpoint's shared state: the planner, the journal, the open connections (so tests
// can send, close or drop from their own thread) and the Opus decoder that checks every packet.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "devgw/devgw.hpp"

struct OpusDecoder;

namespace orv::devgw {

double epoch_ms_now();

// What a connection's writer does next. Only touched on the connection's strand.
struct OutText {
  std::string text;
};
struct OutClose {
  std::uint16_t code;
  std::string reason;
};
struct OutDrop {};
using Outgoing = std::variant<OutText, OutClose, OutDrop>;

class SessionConn {
 public:
  SessionConn(std::size_t number, boost::asio::strand<boost::asio::any_io_executor> on)
      : index(number), strand(on), wake(on) {}

  // Strand only.
  void push(Outgoing out) {
    queue.push_back(std::move(out));
    wake.cancel();
  }

  const std::size_t index;
  boost::asio::strand<boost::asio::any_io_executor> strand;
  std::deque<Outgoing> queue;
  boost::asio::steady_timer wake;
  bool reading_done = false;
};

class SessionHub {
 public:
  SessionHub();
  ~SessionHub();

  void set_planner(SessionPlanner planner);
  // Records the upgrade request and returns its number and plan.
  std::pair<std::size_t, SessionPlan> begin(const Request& upgrade);

  void opened(const std::shared_ptr<SessionConn>& conn);
  void closed(const std::shared_ptr<SessionConn>& conn);

  // A text frame the client sent; returns the replies it asks for (Hello check, pong, bye).
  struct TextVerdict {
    bool is_hello = false;
    bool hello_ok = false;
    std::string hello_problem;
    bool ping = false;
    bool bye = false;
    std::string pong;
  };
  TextVerdict client_text(std::size_t connection, const std::string& text, bool first);
  void client_binary(std::size_t connection, const std::string& bytes);
  void sent_text(std::size_t connection, const std::string& text);

  SessionJournal journal() const;
  bool wait(const std::function<bool(const SessionJournal&)>& ready, std::chrono::milliseconds timeout) const;
  std::vector<float> pcm() const;

  // On the newest open connection.
  bool act(Outgoing out);

 private:
  void changed();

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  SessionPlanner planner_;
  SessionJournal journal_;
  std::vector<std::weak_ptr<SessionConn>> open_;
  std::vector<float> pcm_;
  OpusDecoder* decoder_ = nullptr;
  std::optional<std::uint32_t> last_seq_;
  std::optional<std::size_t> last_seq_connection_;
  std::optional<std::uint64_t> last_us_;
};

// Checks the desktop's Hello: compact JSON, keys sorted at every level, one of the two forms.
// Empty when it is right, else what is wrong.
std::string hello_problem(const std::string& raw);

}  // namespace orv::devgw
