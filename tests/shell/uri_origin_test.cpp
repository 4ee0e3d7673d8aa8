#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/uri_origin.hpp"

namespace orv::platform {
namespace {

// rest is what after_origin returns, even for URIs whose origin is refused.
struct OriginCase {
  const char* uri;
  std::optional<std::string> origin;
  const char* rest;
};

// Scheme and host are lowercased while the rest keeps its case. A port stays in the origin, and a
// host that merely starts with app is a different origin. An empty host, a missing //, a digit-led
// scheme, or a space or backslash in the host gives no origin. after_origin still returns the text
// from the first slash, query or fragment after the authority, or nothing when the text does not
// begin with a scheme and //.
TEST(UriOrigin, Table) {
  const OriginCase cases[] = {
      {"orvanta://app/index.html", "orvanta://app", "/index.html"},
      {"orvanta://app", "orvanta://app", ""},
      {"orvanta://app?x=1", "orvanta://app", "?x=1"},
      {"orvanta://app#top", "orvanta://app", "#top"},
      {"ORVANTA://App/x", "orvanta://app", "/x"},
      {"orvanta://app:80/x", "orvanta://app:80", "/x"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9", "/"},
      {"orvanta://application/index.html", "orvanta://application", "/index.html"},
      {"orvanta://app.evil/index.html", "orvanta://app.evil", "/index.html"},
      // User information only ever disguises where a URI leads.
      {"orvanta://evil@app/", std::nullopt, "/"},
      {"orvanta://app@evil/", std::nullopt, "/"},
      {"orvanta:///index.html", std::nullopt, "/index.html"},
      {"orvanta:app/index.html", std::nullopt, ""},
      {"about:blank", std::nullopt, ""},
      {"data:text/html,<p>x</p>", std::nullopt, ""},
      {"/index.html", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"1http://x/", std::nullopt, ""},
      {"orvanta://ap p/", std::nullopt, "/"},
      {"orvanta://app\\evil/", std::nullopt, "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uri_origin(c.uri), c.origin) << c.uri;
    EXPECT_EQ(after_origin(c.uri), c.rest) << c.uri;
  }
}

// A match needs uri_origin to give exactly the expected origin. Case differences pass, but longer
// or shorter hosts, other schemes, user info and empty URIs fail.
TEST(UriOrigin, OnOriginIsExact) {
  EXPECT_TRUE(on_origin("orvanta://app/index.html", "orvanta://app"));
  EXPECT_TRUE(on_origin("orvanta://APP/assets/a.js?v=1", "orvanta://app"));
  EXPECT_FALSE(on_origin("orvanta://app.evil/", "orvanta://app"));
  EXPECT_FALSE(on_origin("orvanta://ap/", "orvanta://app"));
  EXPECT_FALSE(on_origin("http://app/", "orvanta://app"));
  EXPECT_FALSE(on_origin("orvanta://x@app/", "orvanta://app"));
  EXPECT_FALSE(on_origin("", "orvanta://app"));
}

}  // namespace
}  // namespace orv::platform
