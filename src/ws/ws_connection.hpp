#pragma once
// One WebSocket connection to the gateway (plain or TLS), shared by its two halves: the writer
// task uses the write half, the session task the read half. Every operation must run on the
// connection's executor (a strand), which both tasks use, so reads and writes never overlap
// unsafely.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "ws/ws_message.hpp"

namespace orv::ws {

// One item of the read half.
struct ReadItem {
  enum class Kind { text, binary, close, end, error };
  Kind kind = Kind::end;
  std::string data;                     // text: the frame; binary: the payload bytes
  std::optional<std::uint16_t> close_code;  // close: the code, when the frame had one
  std::string close_reason;             // close: the reason text
  std::string error;                    // error: the client's text
};

class WsConnection {
 public:
  struct Impl;
  explicit WsConnection(std::unique_ptr<Impl> impl);
  ~WsConnection();
  WsConnection(const WsConnection&) = delete;
  WsConnection& operator=(const WsConnection&) = delete;

  boost::asio::any_io_executor executor() const;

  boost::asio::awaitable<ReadItem> read();
  // Sends one message and waits until it has been flushed.
  boost::asio::awaitable<boost::system::error_code> write(const WsMessage& message);
  // Sends the close frame if the connection is still open; failures are ignored.
  boost::asio::awaitable<void> close();
  // Shuts the socket at once; pending operations end with an error.
  void abort();

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct WsWriteHalf {
  std::shared_ptr<WsConnection> conn;
};
struct WsReadHalf {
  std::shared_ptr<WsConnection> conn;
};

}  // namespace orv::ws
