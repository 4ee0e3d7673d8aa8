/*
 * Checks decode_asset, which turns an Asset's brotli-compressed bytes back into the original
 * content or returns an error whose text says what went wrong. Streams are made with
 * embed::brotli_compress in text or generic mode, wrapped in an Asset with a path and MIME type,
 * and then decoded. The failure tests cover flipped bytes, garbage, truncation, empty input,
 * trailing bytes and an output size cap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "embed_assets.hpp"
#include "platform/assets.hpp"

namespace orv::platform {
namespace {

// Views the string's bytes without copying, so the string must outlive the span; every test keeps
// it in a local.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// On failure the error is recorded and an empty string is returned. Decoding that empty stream is
// itself an error, so the test still fails.
std::string compress(const std::string& data, bool text = true) {
  auto r = embed::brotli_compress(data, text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : std::string();
}

// Mixed text with repeats and every byte value, so the stream spans several decoder output chunks.
std::string sample(std::size_t n) {
  std::string s;
  s.reserve(n);
  // Each row ends with the byte i & 0xff, so after 256 rows every byte value has appeared. resize
  // then cuts the text to exactly n.
  for (std::size_t i = 0; s.size() < n; ++i) {
    s += "<div class=\"row\">第" + std::to_string(i) + "行 Orvanta</div>\n";
    s.push_back(static_cast<char>(i & 0xff));
  }
  s.resize(n);
  return s;
}

TEST(DecodeAsset, RoundTripsTextAndBinary) {
  // Size 0 checks an empty stream; 150000 needs several decoder output chunks.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{150'000}}) {
    for (const bool text : {true, false}) {
      const std::string original = sample(n);
      const std::string stream = compress(original, text);
      const Asset asset{"/index.html", "text/html; charset=utf-8", bytes_of(stream)};
      auto decoded = decode_asset(asset);
      ASSERT_TRUE(decoded.ok()) << decoded.error();
      EXPECT_EQ(decoded.value(), original) << "size " << n << " text " << text;
    }
  }
}

TEST(DecodeAsset, CorruptStreamIsAnErrorNamingTheAsset) {
  std::string stream = compress(sample(5000));
  // XOR with 0x5a on every seventh byte, starting at byte 0, damages the stream throughout.
  for (std::size_t i = 0; i < stream.size(); i += 7) stream[i] = static_cast<char>(stream[i] ^ 0x5a);
  const Asset asset{"/assets/index-x.js", "text/javascript; charset=utf-8", bytes_of(stream)};
  auto decoded = decode_asset(asset);
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().find("/assets/index-x.js"), std::string::npos) << decoded.error();
}

TEST(DecodeAsset, GarbageIsAnError) {
  const std::string garbage = "this is not brotli at all";
  auto decoded = decode_asset(Asset{"/a.css", "text/css; charset=utf-8", bytes_of(garbage)});
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().find("corrupt"), std::string::npos) << decoded.error();
}

TEST(DecodeAsset, TruncatedStreamIsAnError) {
  const std::string stream = compress(sample(20'000));
  // Half of a valid stream: the decoder runs out of input before the stream's end.
  const std::string cut = stream.substr(0, stream.size() / 2);
  auto decoded = decode_asset(Asset{"/index.html", "text/html; charset=utf-8", bytes_of(cut)});
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().find("truncated"), std::string::npos) << decoded.error();
}

TEST(DecodeAsset, EmptyStreamIsAnError) {
  auto decoded = decode_asset(Asset{"/index.html", "text/html; charset=utf-8", {}});
  EXPECT_FALSE(decoded.ok());
}

TEST(DecodeAsset, StrayBytesAfterTheStreamAreAnError) {
  // Two bytes follow a complete stream, and decoding must not stop quietly at the stream's end.
  const std::string stream = compress("body { color: red }") + "xx";
  auto decoded = decode_asset(Asset{"/a.css", "text/css; charset=utf-8", bytes_of(stream)});
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().find("stray"), std::string::npos) << decoded.error();
}

TEST(DecodeAsset, StopsAtTheSizeLimit) {
  // A few hundred bytes that inflate to 1 MiB: the limit must hold before the whole output exists.
  const std::string big(1 << 20, 'a');
  const std::string stream = compress(big);
  const Asset asset{"/index.html", "text/html; charset=utf-8", bytes_of(stream)};
  // A limit of 100000 against 1048576 bytes of output must fail.
  auto limited = decode_asset(asset, 100'000);
  ASSERT_FALSE(limited.ok());
  EXPECT_NE(limited.error().find("more than 100000 bytes"), std::string::npos) << limited.error();
  // A limit equal to the output size succeeds, so the limit is inclusive.
  auto exact = decode_asset(asset, big.size());
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact.value().size(), big.size());
}

}  // namespace
}  // namespace orv::platform
