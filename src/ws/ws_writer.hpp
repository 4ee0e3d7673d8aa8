#pragma once
// One writer task per connection: the only user of the connection's write half. It sends, in
// order, what the others queue on its unbounded channel, and closes the connection when the last
// sender is gone or a send fails.

#include <boost/asio/awaitable.hpp>

#include "ws/ws_connection.hpp"
#include "ws/ws_message.hpp"

namespace orv::ws {

// Starts the writer on the connection's executor (detached) and returns its sender.
WriterSender ws_writer_start(WsWriteHalf half);

boost::asio::awaitable<void> ws_writer_task(WriterReceiver receiver, WsWriteHalf half);

}  // namespace orv::ws
