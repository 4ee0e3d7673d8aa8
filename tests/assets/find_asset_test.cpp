/*
 * Checks find_asset against a three-entry table. A request path matches only an exact key, after
 * "/" is taken as /index.html and any query or fragment is dropped. Parameterised cases pair a
 * request path with the key expected, or with null when nothing may match.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/assets.hpp"

namespace orv::platform {
namespace {

// The bytes are never read, so all three entries share this single byte.
constexpr std::uint8_t kBytes[] = {0};
constexpr std::array<Asset, 3> kTable{{
    {"/index.html", "text/html; charset=utf-8", kBytes},
    {"/assets/index-AbC_12-x.js", "text/javascript; charset=utf-8", kBytes},
    {"/assets/index-Zz9.css", "text/css; charset=utf-8", kBytes},
}};

struct Case {
  std::string_view path;
  const char* expected;  // key of the entry found, or null for none
};

class FindAsset : public ::testing::TestWithParam<Case> {};

TEST_P(FindAsset, MatchesOnlyExactKeys) {
  const Case& c = GetParam();
  const Asset* found = find_asset(kTable, c.path);
  if (c.expected == nullptr) {
    // On an unexpected match, the found entry's path is printed to show which one matched.
    EXPECT_EQ(found, nullptr) << c.path << " matched " << (found ? found->path : "");
  } else {
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(found->path, c.expected);
  }
}

// Matching is case-sensitive, and nothing is decoded or normalised: percent escapes, dot segments,
// doubled slashes, a trailing slash and a missing leading slash all miss.
INSTANTIATE_TEST_SUITE_P(
    Table, FindAsset,
    ::testing::Values(
        Case{"/index.html", "/index.html"}, Case{"/", "/index.html"}, Case{"/?x=1", "/index.html"},
        Case{"/#top", "/index.html"}, Case{"/index.html?v=2#a", "/index.html"},
        Case{"/assets/index-AbC_12-x.js", "/assets/index-AbC_12-x.js"},
        Case{"/assets/index-Zz9.css?inline", "/assets/index-Zz9.css"},
        // No rewriting beyond "/": these are not keys.
        Case{"", nullptr}, Case{"index.html", nullptr}, Case{"//index.html", nullptr},
        Case{"/assets/../index.html", nullptr}, Case{"/./index.html", nullptr},
        Case{"/assets/index-Zz9.CSS", nullptr}, Case{"/%69ndex.html", nullptr},
        Case{"/index.html/", nullptr}, Case{"/assets/", nullptr}, Case{"/missing.js", nullptr},
        Case{"?/index.html", nullptr}));

TEST(FindAssetEmpty, EmptyTableFindsNothing) {
  // An empty table returns null even for "/".
  EXPECT_EQ(find_asset({}, "/"), nullptr);
}

}  // namespace
}  // namespace orv::platform
