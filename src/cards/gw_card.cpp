/*
 * Runs a card lookup and hands its record to the sink when one is given. It then answers with the
 * card, or the CardError object, as JSON text.
 */
#include "cards/gw_card.hpp"

#include <utility>

namespace orv::cards {

boost::asio::awaitable<CommandResult> gw_card_with(const CardContext& ctx, CardRecordSink sink, std::string term,
                                                   std::uint32_t seq) {
  CardLookup lookup = co_await card_lookup(ctx, std::move(term), seq);
  if (sink) sink(lookup.record);
  if (lookup.answer) co_return JsonText{json::write(*lookup.answer)};
  co_return err(JsonText{json::write(card_error_json(lookup.answer.error()))});
}

}  // namespace orv::cards
