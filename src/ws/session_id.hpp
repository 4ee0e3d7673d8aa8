#pragma once
// The session id sent as interview_id: 32 lower-case hex digits, unpredictable and different for
// every session.

#include <array>
#include <cstdint>
#include <string>

namespace orv::ws {

// SipHash-1-3 of the bytes under a 128-bit key (two little-endian halves).
std::uint64_t siphash13(const std::array<std::uint64_t, 2>& key, const std::uint8_t* data,
                        std::size_t len);

// SipHash-1-3 under a fresh key from the operating system's random source, fed with the salt,
// the time, the process id and the counter (8, 8, 4 and 8 bytes, little-endian).
std::uint64_t session_id_hash(std::uint64_t salt, std::uint64_t time_ns, std::uint64_t counter);

// Two hashes under different salts, 16 hex digits each; raises the process-wide counter.
std::string make_session_id();

}  // namespace orv::ws
