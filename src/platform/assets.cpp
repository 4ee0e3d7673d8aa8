/*
 * Finds embedded page files by request path and inflates their Brotli-compressed bytes. find_asset
 * does a linear exact-match search after dropping the query string and fragment. decode_asset
 * streams the compressed data through a Brotli decoder in 64 KiB chunks. It enforces a cap on the
 * decoded size and puts the asset's path into every error message.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <memory>

namespace orv::platform {

namespace {

constexpr std::string_view kIndexPath = "/index.html";

// Lets unique_ptr free the decoder instance on every return path of decode_asset.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const noexcept { BrotliDecoderDestroyInstance(s); }
};

std::string failure(const Asset& asset, std::string_view what) {
  std::string msg = "embedded asset ";
  msg.append(asset.path);
  msg.append(": ");
  msg.append(what);
  return msg;
}

}  // namespace

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
  // Example: "/app.js?v=2#x" becomes "/app.js", and "/?q=1" becomes "/", which maps to index
  // below. When neither character occurs, find_first_of gives npos and the whole path is kept.
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") path = kIndexPath;
  for (const Asset& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string, std::string> decode_asset(const Asset& asset, std::size_t max_bytes) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return err(failure(asset, "cannot create a Brotli decoder"));

  const std::uint8_t* next_in = asset.brotli.data();
  std::size_t avail_in = asset.brotli.size();
  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};

  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const std::size_t produced = chunk.size() - avail_out;
    // Written as a subtraction because out.size() never exceeds max_bytes, so the right side
    // cannot wrap. Example: with max 100, out 90 and produced 20, 20 > 10 fails.
    if (produced > max_bytes - out.size()) {
      return err(failure(asset, "decodes to more than " + std::to_string(max_bytes) + " bytes"));
    }
    out.append(reinterpret_cast<const char*>(chunk.data()), produced);

    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream ended but compressed bytes remain unread, so the asset is rejected rather
        // than partly used.
        if (avail_in != 0) return err(failure(asset, "stray bytes after the Brotli stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The chunk filled up; the next pass reuses it, and the input position carries over.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was consumed before the stream ended.
        return err(failure(asset, "truncated Brotli stream"));
      case BROTLI_DECODER_RESULT_ERROR:
        // Leaves the switch so the error return below reports the decoder's own error text.
        break;
    }
    return err(failure(asset, std::string("corrupt Brotli stream (") +
                                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())) + ")"));
  }
}

}  // namespace orv::platform
