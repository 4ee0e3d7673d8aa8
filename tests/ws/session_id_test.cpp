// The session id: SipHash-1-3 as specified, 32 lower-case hex digits, new for every session.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ws/session_id.hpp"

namespace orv::ws {
namespace {

TEST(SessionId, SipHash13MatchesTheReference) {
  // Reference values of CPython's SipHash-1-3 with an all-zero key (PYTHONHASHSEED=0).
  const std::string text = "abcdefgh12345";
  EXPECT_EQ(siphash13({0, 0}, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            15412854867247066816ull);
  std::uint8_t counting[28];
  for (std::uint8_t i = 0; i < 28; ++i) counting[i] = i;
  EXPECT_EQ(siphash13({0, 0}, counting, sizeof counting), 10148157970078042823ull);
}

TEST(SessionId, FormAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = make_session_id();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // The same inputs give a different hash each time: the key is fresh.
  EXPECT_NE(session_id_hash(1, 2, 3), session_id_hash(1, 2, 3));
}

}  // namespace
}  // namespace orv::ws
