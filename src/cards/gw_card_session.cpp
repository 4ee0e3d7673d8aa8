/*
 * Binds the evidence sink to `state` by reference, so each record goes to whichever session is
 * stored at the moment it is sent.
 */
#include "cards/gw_card.hpp"
#include "ws/gw_session.hpp"

namespace orv::cards {

CardRecordSink session_record_sink(ws::GwState& state) {
  return [&state](const json::Value& record) {
    if (auto log = ws::stored_session_evidence(state)) log->send(record);
  };
}

boost::asio::awaitable<CommandResult> gw_card(ws::GwState& state, std::string term, std::uint32_t seq) {
  co_return co_await gw_card_with(process_card_context(), session_record_sink(state), std::move(term), seq);
}

}  // namespace orv::cards
