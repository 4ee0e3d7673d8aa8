/*
 * Makes session ids of 32 lowercase hex digits from two 64-bit SipHash digests. Both digests hash
 * the same 28-byte input: a salt, the wall-clock time in nanoseconds, the process id and a
 * process-wide counter. Each digest uses its own fresh random key, and the counter keeps the
 * inputs of two ids made in the same nanosecond different.
 */
#include "ws/session_id.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace orv::ws {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

void put_le(std::uint8_t* out, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::array<std::uint64_t, 2> random_key() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked for, so the loop keeps filling from where it
    // stopped.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else {
      // No kernel source (very old kernels): the library's device, still unpredictable.
      std::random_device rd;
      for (; got < sizeof bytes; ++got) bytes[got] = static_cast<std::uint8_t>(rd());
    }
  }
  return {load_le(bytes, 8), load_le(bytes + 8, 8)};
}

std::atomic<std::uint64_t> g_session_counter{0};

constexpr std::uint64_t kSaltFirst = 0x6f72762d73657373ULL;   // "orv-sess"
constexpr std::uint64_t kSaltSecond = 0x696f6e2d69642d32ULL;  // "ion-id-2"

}  // namespace

std::uint64_t siphash13(const std::array<std::uint64_t, 2>& key, const std::uint8_t* data,
                        std::size_t len) {
  SipState s{0x736f6d6570736575ULL ^ key[0], 0x646f72616e646f6dULL ^ key[1],
             0x6c7967656e657261ULL ^ key[0], 0x7465646279746573ULL ^ key[1]};
  // For 28 bytes, whole is 24: three full blocks go through the loop, and the last 4 bytes share
  // the final word with the length.
  const std::size_t whole = len - len % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le(data + i, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The length's low byte goes in the top byte, so for len 28 the final word is 28 shifted left by
  // 56, ORed with the 4 leftover bytes.
  const std::uint64_t last = (static_cast<std::uint64_t>(len & 0xff) << 56) | load_le(data + whole, len % 8);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  // One round per block and three rounds after this finishing XOR make the 1-3 variant.
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t session_id_hash(std::uint64_t salt, std::uint64_t time_ns, std::uint64_t counter) {
  // The layout is salt at offset 0, time at 8, the process id in 4 bytes at 16 and the counter at
  // 20, 28 bytes in all.
  std::uint8_t buf[28];
  put_le(buf, salt, 8);
  put_le(buf + 8, time_ns, 8);
  put_le(buf + 16, static_cast<std::uint32_t>(getpid()), 4);
  put_le(buf + 20, counter, 8);
  return siphash13(random_key(), buf, sizeof buf);
}

std::string make_session_id() {
  const std::uint64_t counter = g_session_counter.fetch_add(1, std::memory_order_relaxed);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before the epoch gives a negative count, which is used as 0.
  const std::uint64_t time_ns = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx",
                static_cast<unsigned long long>(session_id_hash(kSaltFirst, time_ns, counter)),
                static_cast<unsigned long long>(session_id_hash(kSaltSecond, time_ns, counter)));
  return buf;
}

}  // namespace orv::ws
