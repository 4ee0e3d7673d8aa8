// The URL parser on inputs whose results are known by heart; the wide comparison with Node's URL is
// in url_node_compare_test.cpp.

#include <gtest/gtest.h>

#include "gateway/url.hpp"
#include "gateway/url_host.hpp"

namespace orv::gateway {
namespace {

// One row of the href table: the raw input and the exact serialization a successful parse must
// give, or nullptr when the parse must fail.
struct HrefCase {
  const char* input;
  const char* href;  // nullptr: a parse failure
};

class UrlHref : public ::testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, ParsesAsBrowsersDo) {
  const HrefCase& c = GetParam();
  auto url = parse_url(c.input);
  if (c.href == nullptr) {
    // The streamed href is evaluated only when this expectation fails, that is when the parse
    // succeeded, so href() is read only from a valid result.
    EXPECT_FALSE(url.ok()) << url->href();
  } else {
    // ASSERT rather than EXPECT, so the href below is never read from a failed result; error() is
    // streamed only when the parse failed.
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->href(), c.href);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlHref,
    ::testing::Values(
        HrefCase{"\th\nttp://ex\rample.com/a\tb", "http://example.com/ab"},
        HrefCase{"  https://x/  ", "https://x/"},
        HrefCase{"http:\\\\host\\a\\b", "http://host/a/b"},
        HrefCase{"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
        HrefCase{"http://0x7f.1/", "http://127.0.0.1/"},
        HrefCase{"http://017700000001/", "http://127.0.0.1/"},
        HrefCase{"ws://localhost./", "ws://localhost./"},
        HrefCase{"https://a@b:c@host/", "https://a%40b:c@host/"},
        HrefCase{"http://host:65535/", "http://host:65535/"},
        HrefCase{"http://host:65536/", nullptr},
        HrefCase{"wss://host:0443/", "wss://host/"},
        HrefCase{"http://%41.COM/", "http://a.com/"},
        HrefCase{"http://a%25b/", nullptr},
        HrefCase{"http://host/a/../b/./c", "http://host/b/c"},
        HrefCase{"http://host/a/%2E%2e/b", "http://host/b"},
        HrefCase{"http://host?", "http://host/?"},
        HrefCase{"http://host#", "http://host/#"},
        HrefCase{"http://1.2.3.256/", nullptr},
        HrefCase{"http://[1::2::3]/", nullptr},
        HrefCase{"http:", nullptr},
        HrefCase{"//host/", nullptr},
        // Hosts that need IDNA are refused rather than mapped.
        HrefCase{"http://\xE4\xB8\xAD\xE6\x96\x87.cn/", nullptr},
        HrefCase{"http://%E4%B8%AD.cn/", nullptr},
        HrefCase{"http://xn--fiqs8s.cn/", nullptr},
        HrefCase{"http://XN--fiqs8s.cn/", nullptr},
        // Not UTF-8.
        HrefCase{"http://host/\xFF", nullptr}));

TEST(UrlParse, KeepsTheQueryAndFragmentApartFromTheirAbsence) {
  auto bare = parse_url("http://h/?#");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->query, std::optional<std::string>(""));
  EXPECT_EQ(bare->fragment, std::optional<std::string>(""));
  auto none = parse_url("http://h/");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->query.has_value());
  EXPECT_FALSE(none->fragment.has_value());
}

// The error texts are compared verbatim, so rewording a parser message breaks this test.
TEST(UrlParse, NamesTheFailure) {
  auto port = parse_url("http://host:65536/");
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error(), "port out of range (above 65535)");
  auto idn = parse_url("https://\xE4\xB8\xAD.cn/");
  ASSERT_FALSE(idn.ok());
  EXPECT_EQ(idn.error(), "non-ASCII host name (internationalised domain names are not supported)");
}

// Pairs a bracketed IPv6 URL with the text format_ipv6_address must produce from the parsed host.
struct Ipv6TextCase {
  const char* url;
  const char* text;
};

class Ipv6Text : public ::testing::TestWithParam<Ipv6TextCase> {};

TEST_P(Ipv6Text, FormatsTheAddressConventionally) {
  auto url = parse_url(GetParam().url);
  ASSERT_TRUE(url.ok()) << url.error();
  // ASSERT on the kind first, so the ipv6 field is never read from a host of another kind.
  ASSERT_EQ(url->host->kind, UrlHost::Kind::Ipv6);
  EXPECT_EQ(format_ipv6_address(url->host->ipv6), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6Text,
                         ::testing::Values(Ipv6TextCase{"http://[::1]/", "::1"},
                                           Ipv6TextCase{"http://[::]/", "::"},
                                           Ipv6TextCase{"http://[::ffff:7f00:1]/", "::ffff:127.0.0.1"},
                                           Ipv6TextCase{"http://[1:0:0:2:0:0:0:3]/", "1:0:0:2::3"},
                                           Ipv6TextCase{"http://[1:0:2:0:3:0:4:0]/", "1:0:2:0:3:0:4:0"},
                                           Ipv6TextCase{"http://[1:0:0:2:3:0:0:4]/", "1::2:3:0:0:4"},
                                           Ipv6TextCase{"http://[::1.2.3.4]/", "::102:304"}));

}  // namespace
}  // namespace orv::gateway
