/*
 * Answers a card lookup from a JSON file that is read whole on every call, so edits to the file
 * show on the next lookup. An unreadable file, invalid JSON or a missing `cards` object gives kind
 * `fixture` with status 0; an absent term gives `not_found` with 404.
 */
#include "cards/card_fixture.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orv::cards {
namespace {

Result<std::string, std::string> read_file(const std::string& path) {
  // Cleared first, so a stream failure that leaves errno untouched falls back to the fixed text
  // instead of a stale message.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(std::string(errno != 0 ? std::strerror(errno) : "无法打开"));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return err(std::string(errno != 0 ? std::strerror(errno) : "读取失败"));
  return s.str();
}

// Why a text is not JSON, in the reader's words.
std::string json_error_text(const std::string& text) {
  try {
    nlohmann::json parsed = nlohmann::json::parse(text);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  // Reached when nlohmann accepts a text that json::parse rejected; the returned text names the
  // two causes it gives for that case.
  return "nesting deeper than " + std::to_string(json::kMaxDepth) + " levels or a byte order mark";
}

}  // namespace

Result<json::Value, CardError> fixture_lookup(const std::string& path, std::string_view term) {
  auto text = read_file(path);
  if (!text) return err(CardError{"fixture", "夹具读不了 " + path + "：" + text.error(), "", 0});
  auto doc = json::parse(*text);
  if (!doc) {
    return err(CardError{"fixture", "夹具不是合法 JSON " + path + "：" + json_error_text(*text), "", 0});
  }
  const json::Value* cards = nullptr;
  if (doc->is_object()) {
    auto it = doc->find("cards");
    if (it != doc->end() && it->is_object()) cards = &*it;
  }
  if (cards == nullptr) return err(CardError{"fixture", "夹具 " + path + " 里没有 `cards` 对象", "", 0});
  // Terms must match keys exactly; the error reports how many cards the file holds.
  auto hit = cards->find(term);
  if (hit == cards->end()) {
    return err(CardError{"not_found",
                         "夹具 " + path + " 里没有术语「" + std::string(term) + "」（夹具共 " +
                             std::to_string(cards->size()) + " 条）",
                         "", 404});
  }
  return *hit;
}

}  // namespace orv::cards
