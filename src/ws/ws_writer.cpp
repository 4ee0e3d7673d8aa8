#include "ws/ws_writer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orv::ws {

namespace asio = boost::asio;

WriterSender ws_writer_start(WsWriteHalf half) {
  auto [sender, receiver] = make_channel<WsMessage>();
  auto ex = half.conn->executor();
  asio::co_spawn(ex, ws_writer_task(std::move(receiver), std::move(half)), asio::detached);
  return std::move(sender);
}

asio::awaitable<void> ws_writer_task(WriterReceiver receiver, WsWriteHalf half) {
  for (;;) {
    auto message = co_await receiver.receive();
    if (!message) break;  // every sender released and the queue sent
    if (auto ec = co_await half.conn->write(*message); ec) break;  // the rest is dropped
  }
  // Further hand-overs fail from here on.
  receiver.close();
  co_await half.conn->close();
}

}  // namespace orv::ws
