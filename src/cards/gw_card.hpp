#pragma once
// The `gw_card` command: one knowledge-card lookup, answered as the card or the card error object,
// and recorded in the evidence log of the session that is stored when it ends.

#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/command_result.hpp"
#include "cards/card_lookup.hpp"
#include "json/json.hpp"
#include "ws/gw_state.hpp"

namespace orv::cards {

// Hands the record to the stored session's evidence log; drops it without a session.
using CardRecordSink = std::function<void(const json::Value& record)>;

boost::asio::awaitable<CommandResult> gw_card_with(const CardContext& ctx, CardRecordSink sink, std::string term,
                                                   std::uint32_t seq);

// Sends each record to the evidence log of the session stored in `state` at that moment; without
// a session the record is dropped. `state` must outlive the sink.
CardRecordSink session_record_sink(ws::GwState& state);

// On the process-wide context, recording into the session stored in `state`.
boost::asio::awaitable<CommandResult> gw_card(ws::GwState& state, std::string term, std::uint32_t seq);

}  // namespace orv::cards
