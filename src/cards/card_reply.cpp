/*
 * Maps a GET /v1/card reply that arrived to the card or a CardError. A 2xx reply must parse as
 * JSON. Otherwise the gateway's detail.error and detail.reason are used when both are non-empty
 * strings. A bare 404 is read as a missing route, and any other case gets `http_error` with the
 * start of the body as its reason.
 */
#include "cards/card_reply.hpp"

#include <optional>
#include <string>

#include "cards/card_settings.hpp"
#include "gateway/reply_mapping.hpp"

namespace orv::cards {
namespace {

// Yields a non-empty string at detail.<key> inside a JSON object, and nothing in every other case.
std::optional<std::string> detail_text(const std::optional<json::Value>& doc, const char* key) {
  if (!doc || !doc->is_object()) return std::nullopt;
  auto d = doc->find("detail");
  if (d == doc->end() || !d->is_object()) return std::nullopt;
  auto v = d->find(key);
  if (v == d->end() || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

Result<json::Value, CardError> map_card_reply(std::uint16_t status, std::string_view body) {
  const std::string text = gateway::reply_text(body);
  const std::optional<json::Value> doc = json::parse(text);
  const std::string st = std::to_string(status);
  if (status >= 200 && status <= 299) {
    if (doc) return *doc;
    return err(CardError{"bad_body", "知识卡片接口回了 HTTP " + st + "，但响应体不是合法 JSON：" + truncate_reason(text),
                         "", 0});
  }
  auto error = detail_text(doc, "error");
  auto reason = detail_text(doc, "reason");
  auto origin = detail_text(doc, "origin");
  if (error && reason) return err(CardError{*error, *reason, origin.value_or(""), status});
  // Reached only when the gateway's own fields were not both usable: a 404 carrying detail.error
  // and detail.reason keeps the gateway's kind and reason.
  if (status == 404) return err(CardError{"no_route", std::string(kNoRouteReason), "", 404});
  return err(CardError{error.value_or("http_error"),
                       reason.value_or("知识卡片接口回了 HTTP " + st + "：" + truncate_reason(text)),
                       origin.value_or(""), status});
}

}  // namespace orv::cards
