/*
 * Runs one knowledge-card lookup and builds the evidence record that describes it. card_lookup
 * first waits the GW_CARD_DELAY_MS delay, then picks one source: the fixture file when set, else a
 * refusal from a failed endpoint or TLS configuration, else an HTTP GET through fetch. fetch
 * builds the query URL, attaches the stored token, sends with the shared client's time-out and
 * sorts send failures through send_failure. Replies that arrived go to check_auth_lost and then
 * map_card_reply. The answer and the record come back together, so the caller can log before
 * replying.
 */
#include "cards/card_lookup.hpp"

#include <chrono>
#include <cmath>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "audio/timeline.hpp"
#include "cards/card_fixture.hpp"
#include "cards/card_query.hpp"
#include "cards/card_reply.hpp"
#include "cards/card_settings.hpp"
#include "gateway/auth_session_store.hpp"
#include "gateway/transport_error.hpp"

namespace orv::cards {
namespace {

// Far beyond any test's delay, and far from the clock's overflow.
constexpr std::uint64_t kMaxDelayMs = 1'000'000'000'000;

// Non-finite times become null, since JSON has no NaN or infinity.
json::Value num_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

json::Value lookup_record(const std::string& term, std::uint32_t seq, const std::string& src,
                          const Result<json::Value, CardError>& answer, double ts_ms, double took_ms,
                          std::uint64_t delay_ms) {
  json::Value r = json::Value::object({
      {"t", "card_lookup"},
      {"ts_ms", num_or_null(ts_ms)},
      {"term", term},
      {"seq", seq},
      {"src", src},
      {"ok", answer.ok()},
      {"took_ms", num_or_null(took_ms)},
      {"delay_ms", delay_ms},
  });
  // The four err fields are present either way, null on success, so every record has the same
  // keys.
  if (answer.ok()) {
    for (const char* k : {"err", "err_status", "err_kind", "err_origin"}) r[k] = nullptr;
  } else {
    const CardError& e = answer.error();
    r["err"] = e.reason;
    r["err_status"] = e.status;
    r["err_kind"] = e.kind;
    r["err_origin"] = e.origin;
  }
  return r;
}

CardError send_failure(const gateway::TransportError& e, const std::string& card_url, const platform::Env& env) {
  // Checked in this order: a reply whose body could not be read, a TLS failure, a time-out, then
  // any other failure to connect.
  if (e.reply_started) {
    return CardError{"bad_body",
                     "读不到知识卡片接口的响应体（HTTP " + std::to_string(e.status) + "）：" + e.detail, "", 0};
  }
  if (auto tls = gateway::tls_error_text(e)) {
    return CardError{"tls_failed", gateway::tls_failed_reason(*tls, card_url), "", 0};
  }
  if (e.kind == gateway::TransportErrorKind::timeout) {
    // The seconds shown here are read from the environment at failure time, not from the client's
    // stored time-out.
    return CardError{"client_timeout",
                     "等了 " + std::to_string(card_timeout_s(env)) +
                         "s 还没回来，客户端这边先放弃了（GW_CARD_TIMEOUT_S）。服务端那次生成**可能仍在继续**，跑完会自己落库 "
                         "—— 过一会儿再点同一个词，多半会直接命中缓存秒出。",
                     "", 0};
  }
  return CardError{"transport", "连不上知识卡片接口 " + card_url + "：" + e.detail, "", 0};
}

boost::asio::awaitable<Result<json::Value, CardError>> fetch(const CardContext& ctx, const std::string& card_url,
                                                             const std::string& term) {
  auto url = card_request_url(card_url, term);
  if (!url) {
    co_return err(CardError{"bad_url", "知识卡片接口地址不合法 " + card_url + "：" + url.error(), "", 0});
  }
  const std::optional<std::string> token = ctx.login.store.token();
  // The token goes into a header: one with control bytes could split it.
  if (token && !gateway::is_header_safe_token(*token)) {
    co_return err(CardError{"bad_token", "凭据格式不对", "", 0});
  }
  // The client is asked for only here, so the process-wide one is built by the first lookup that
  // reaches HTTP.
  const CardClient& client = ctx.client();
  gateway::HttpRequest request;
  request.method = gateway::HttpMethod::get;
  request.url = std::move(url).value();
  request.bearer_token = token;
  request.timeout = client.timeout;
  gateway::HttpOutcome outcome = co_await client.client->send(std::move(request));
  // A failed send returns before the next line, so check_auth_lost sees only replies that arrived.
  if (!outcome) co_return err(send_failure(outcome.error(), card_url, ctx.env));
  gateway::check_auth_lost(ctx.login, outcome->status, outcome->body, token);
  co_return map_card_reply(outcome->status, outcome->body);
}

}  // namespace

boost::asio::awaitable<CardLookup> card_lookup(const CardContext& ctx, std::string term, std::uint32_t seq) {
  // Taken before the delay, so took_ms includes it: a 500 ms delay followed by a 120 ms fetch
  // records about 620 ms.
  const double start = ctx.epoch_now();
  std::uint64_t delay_ms = card_delay_ms(ctx.env);
  if (delay_ms > 0) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(std::chrono::milliseconds(static_cast<std::int64_t>(delay_ms > kMaxDelayMs ? kMaxDelayMs : delay_ms)));
    // as_tuple hands back the wait's error code instead of throwing, so a cancelled wait still
    // goes on to the lookup.
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  std::string src;
  std::optional<Result<json::Value, CardError>> answer;
  // The fixture wins even when the endpoint or TLS configuration failed; every branch fills
  // `answer`, so the dereference below always has a value.
  if (auto fixture = card_fixture_path(ctx.env)) {
    src = "fixture:" + *fixture;
    answer.emplace(fixture_lookup(*fixture, term));
  } else if (!ctx.endpoint) {
    src = "http:<refused>";
    answer.emplace(err(CardError{ctx.endpoint.error().code, ctx.endpoint.error().message, "", 0}));
  } else if (!ctx.tls) {
    src = "http:<refused>";
    answer.emplace(err(CardError{"tls_config", ctx.tls.error(), "", 0}));
  } else {
    const std::string card_url = ctx.endpoint->http_base + "/v1/card";
    src = "http:" + card_url;
    answer.emplace(co_await fetch(ctx, card_url, term));
  }

  const double now = ctx.epoch_now();
  json::Value record = lookup_record(term, seq, src, *answer, now, now - start, delay_ms);
  co_return CardLookup{std::move(*answer), std::move(record)};
}

// Built once on the first call; the card_client lambda defers the client's build until a lookup
// needs it.
const CardContext& process_card_context() {
  static const CardContext ctx{
      platform::process_env(),
      gateway::gateway_endpoint(),
      gateway::tls_client_config(),
      [] () -> const CardClient& { return card_client(); },
      gateway::process_login_loss(),
      [] { return audio::now_epoch_ms(); },
  };
  return ctx;
}

}  // namespace orv::cards
