#pragma once
// A reply of GET /v1/card that arrived, turned into the card or a CardError.

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "cards/card_error.hpp"
#include "json/json.hpp"

namespace orv::cards {

inline constexpr std::string_view kNoRouteReason =
    "这个网关没有知识卡片接口：GET /v1/card 回了 404 Not Found。多半是网关还没起、或者网关版本比桌面端旧（知识卡片是 "
    "S10.6 才加的）。先确认 /healthz 能通、并且它的 cards 段存在。";

// `body` may hold invalid UTF-8 (it is read as text with U+FFFD). The login check is the caller's.
Result<json::Value, CardError> map_card_reply(std::uint16_t status, std::string_view body);

}  // namespace orv::cards
