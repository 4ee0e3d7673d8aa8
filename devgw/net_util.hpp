#pragma once
// Small pieces shared by the server and the proxy.

#include <fcntl.h>

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orv::devgw {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Completion token that hands errors back as values instead of throwing.
inline constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// Children spawned by tests must not inherit our sockets, or a close here would never reach the peer.
inline void set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

inline asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(duration);
  co_await timer.async_wait(nothrow);
}

}  // namespace orv::devgw
