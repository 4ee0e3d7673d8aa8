/*
 * Runs every HTTP exchange through one libcurl multi handle on a dedicated thread. Callers on any
 * thread queue new exchanges and cancel ids under a mutex and wake the thread with
 * curl_multi_wakeup. Each round the thread adds queued exchanges to `running`, applies cancels,
 * drives curl_multi_perform, finishes completed exchanges, and then polls for up to a second. send
 * wraps a streamed exchange as an Asio awaitable whose completion is posted to the caller's
 * executor, and http_client builds one process-wide instance from the endpoint and TLS settings.
 */
#include "gateway/http_client.hpp"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "gateway/curl_exchange.hpp"

namespace orv::gateway {
namespace {

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once guards it across every client built in the
  // process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> first_set(const platform::Env& env, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    // Names are tried in the given order; the first one for which platform::trimmed yields a value
    // wins, so lowercase beats uppercase and https_proxy beats all_proxy.
    if (auto v = platform::trimmed(env, name)) return v;
  }
  return std::nullopt;
}

// curl's own reading of the proxy variables for an https URL, done here so the environment can be
// injected.
void use_proxy_variables(HttpClientSettings& s, const platform::Env& env) {
  s.proxy = first_set(env, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  s.no_proxy = first_set(env, {"no_proxy", "NO_PROXY"});
}

}  // namespace

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::get: return "GET";
    case HttpMethod::post: return "POST";
    case HttpMethod::put: return "PUT";
    case HttpMethod::patch: return "PATCH";
    case HttpMethod::del: return "DELETE";
  }
  // Reached only for a value outside the listed enumerators.
  return "GET";
}

Result<HttpClientSettings, std::string> http_client_builder(const GatewayEndpoint& endpoint,
                                                            const TlsConfigResult& tls,
                                                            const platform::Env& env) {
  // The TLS failure text is returned as-is; http_client then falls back to
  // fallback_http_client_settings.
  if (!tls) return err(tls.error());
  HttpClientSettings s;
  s.tls = tls.value();
  // A loopback gateway leaves `proxy` unset, so a local gateway is never routed through a proxy
  // from the environment.
  if (endpoint.loopback) {
    s.https_only = false;
  } else {
    s.https_only = true;
    use_proxy_variables(s, env);
  }
  return s;
}

HttpClientSettings fallback_http_client_settings(const platform::Env& env) {
  HttpClientSettings s;
  s.https_only = true;
  use_proxy_variables(s, env);
  return s;
}

struct HttpClient::Impl {
  explicit Impl(HttpClientSettings s) : settings(std::move(s)) {
    init_curl_once();
    multi = curl_multi_init();
    // Without a multi handle every exchange ends at once as cancelled (see submit).
    if (multi != nullptr) thread = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      // `stopping` is set under the mutex so submit can no longer queue; wake breaks the poll, and
      // the join comes before cleanup so the thread never uses a freed multi handle.
      stopping = true;
    }
    wake();
    if (thread.joinable()) thread.join();
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void wake() {
    if (multi != nullptr) curl_multi_wakeup(multi);
  }

  std::uint64_t submit(HttpRequest request, StreamHandlers handlers) {
    // Atomic, starting at 1, so concurrent submits each get a distinct id.
    const std::uint64_t id = next_id.fetch_add(1);
    auto ex = std::make_unique<CurlExchange>(id, std::move(request), std::move(handlers));
    {
      std::lock_guard lock(mutex);
      if (!stopping && multi != nullptr) {
        incoming.push_back(std::move(ex));
      }
    }
    // `ex` is still set only if it was not queued; it then finishes cancelled right here, on the
    // caller's thread.
    if (ex) {
      ex->finish_cancelled();  // the client is closing (or never got its multi handle)
      return id;
    }
    wake();
    return id;
  }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      // Only queued here; the id is always queued after its exchange, and run swaps both queues
      // under one lock, so a cancel is never seen in a round before its exchange.
      cancels.push_back(id);
    }
    wake();
  }

  // Takes a running exchange off the multi handle and out of `running`.
  std::unique_ptr<CurlExchange> remove(std::unordered_map<std::uint64_t, std::unique_ptr<CurlExchange>>::iterator it) {
    std::unique_ptr<CurlExchange> ex = std::move(it->second);
    running.erase(it);
    // The exchange leaves the map and the multi handle before any finish call that follows.
    curl_multi_remove_handle(multi, ex->easy());
    return ex;
  }

  void run() {
    pthread_setname_np(pthread_self(), "orv-http");
    for (;;) {
      std::vector<std::unique_ptr<CurlExchange>> added;
      std::vector<std::uint64_t> cancelled;
      {
        std::lock_guard lock(mutex);
        // Checked once per round; stop requests land during the poll and are seen at the next
        // round.
        if (stopping) break;
        added.swap(incoming);
        cancelled.swap(cancels);
      }
      for (auto& ex : added) {
        // An exchange whose prepare fails is not added and is destroyed at the end of this loop.
        if (!ex->prepare(settings)) continue;
        if (curl_multi_add_handle(multi, ex->easy()) != CURLM_OK) {
          ex->finish(CURLE_FAILED_INIT);
          continue;
        }
        const std::uint64_t id = ex->id();
        running.emplace(id, std::move(ex));
      }
      // Cancels run after this round's additions, so a cancel sent right after start still finds
      // its exchange.
      for (std::uint64_t id : cancelled) {
        auto it = running.find(id);
        if (it == running.end()) continue;
        remove(it)->finish_cancelled();
      }
      int still_running = 0;
      curl_multi_perform(multi, &still_running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        void* priv = nullptr;
        // The easy handle's private pointer is read back as its CurlExchange, whose id then
        // locates the owning entry in `running`.
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        const CURLcode result = msg->data.result;
        auto it = running.find(static_cast<CurlExchange*>(priv)->id());
        if (it != running.end()) remove(it)->finish(result);
      }
      // Sleeps up to 1000 ms, waking earlier on socket activity or curl_multi_wakeup from submit,
      // cancel or the destructor.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Closing: nothing more is accepted; what was queued or running ends as cancelled.
    std::vector<std::unique_ptr<CurlExchange>> left;
    {
      std::lock_guard lock(mutex);
      left.swap(incoming);
    }
    for (auto& ex : left) ex->finish_cancelled();
    while (!running.empty()) remove(running.begin())->finish_cancelled();
  }

  HttpClientSettings settings;
  CURLM* multi = nullptr;
  std::atomic<std::uint64_t> next_id{1};

  std::mutex mutex;
  std::vector<std::unique_ptr<CurlExchange>> incoming;
  std::vector<std::uint64_t> cancels;
  bool stopping = false;

  // Only the client's thread touches these.
  std::unordered_map<std::uint64_t, std::unique_ptr<CurlExchange>> running;
  std::thread thread;
};

HttpClient::HttpClient(HttpClientSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}
HttpClient::~HttpClient() = default;

const HttpClientSettings& HttpClient::settings() const { return impl_->settings; }

std::uint64_t HttpClient::start(HttpRequest request, StreamHandlers handlers) {
  return impl_->submit(std::move(request), std::move(handlers));
}

void HttpClient::cancel(std::uint64_t id) { impl_->cancel(id); }

boost::asio::awaitable<HttpOutcome> HttpClient::send(HttpRequest request) {
  auto executor = co_await boost::asio::this_coro::executor;
  // async_initiate calls this with the coroutine's completion handler and the request.
  auto initiate = [this, executor](auto handler, HttpRequest req) {
    using Handler = decltype(handler);
    struct Waiter {
      Handler handler;
      // Keeps the caller's executor from running out of work while the exchange is under way.
      decltype(boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked)) work;
    };
    // Shared so the handler and work guard live until on_done fires on the client's thread.
    auto waiter = std::make_shared<Waiter>(
        Waiter{std::move(handler), boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked)});
    StreamHandlers handlers;
    handlers.on_done = [waiter](HttpOutcome outcome) {
      auto work = waiter->work;
      // Posting to the caller's executor makes the coroutine resume there rather than on the curl
      // thread; the guard copy keeps the executor busy until the post is made.
      boost::asio::post(work, [waiter, outcome = std::move(outcome)]() mutable {
        std::move(waiter->handler)(std::move(outcome));
      });
    };
    // The id is not kept, so an exchange started by send has no handle for cancel().
    impl_->submit(std::move(req), std::move(handlers));
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(HttpOutcome)>(
      initiate, boost::asio::use_awaitable, std::move(request));
}

HttpClient& http_client() {
  // Allocated once and never deleted, so the client's thread lives until the process ends and its
  // destructor never runs.
  static HttpClient* client = [] {
    const platform::Env& env = platform::process_env();
    const GatewayEndpointResult& endpoint = gateway_endpoint();
    if (endpoint) {
      auto settings = http_client_builder(endpoint.value(), tls_client_config(), env);
      // A failed TLS configuration, like a failed endpoint, lands on the fallback settings below.
      if (settings) return new HttpClient(std::move(settings).value());
    }
    return new HttpClient(fallback_http_client_settings(env));
  }();
  return *client;
}

}  // namespace orv::gateway
