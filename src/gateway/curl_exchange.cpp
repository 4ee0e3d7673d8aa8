/*
 * Drives one HTTP exchange through a libcurl easy handle. prepare builds the header list, sets
 * every option and points curl's header, body and TLS-context callbacks at this object.
 * note_headers_done records the status once, at the blank line ending the final header block or
 * before the first body bytes, and reports it to on_headers. finish and finish_cancelled turn the
 * result into an HttpOutcome, and complete passes it to on_done at most once.
 */
#include "gateway/curl_exchange.hpp"

#include <climits>

#include <openssl/x509.h>

namespace orv::gateway {
namespace {

// The URL's host without IPv6 brackets, or "" when curl cannot parse the URL (it then fails the
// exchange itself).
std::string url_host(const std::string& url) {
  std::string host;
  CURLU* u = curl_url();
  if (u == nullptr) return host;
  char* h = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h != nullptr) {
    host = h;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  }
  // Runs whether or not a host was fetched; h is still null when either curl call failed.
  curl_free(h);
  curl_url_cleanup(u);
  return host;
}

// Example: 0 ms becomes 1 ms, and a count above LONG_MAX becomes LONG_MAX.
long timeout_ms(std::chrono::milliseconds timeout) {
  // 0 would mean "no limit" to curl; a limit is always set.
  if (timeout.count() < 1) return 1;
  if (timeout.count() > LONG_MAX) return LONG_MAX;
  return static_cast<long>(timeout.count());
}

// Codes meaning the peer's certificate or key was refused; finish reports these as
// tls_certificate.
bool is_certificate_rejection(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// The other TLS setup and handshake failures, which finish reports as tls_handshake.
bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

CurlExchange::CurlExchange(std::uint64_t id, HttpRequest request, StreamHandlers handlers)
    : id_(id), request_(std::move(request)), handlers_(std::move(handlers)) {}

CurlExchange::~CurlExchange() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  curl_slist_free_all(headers_);
}

bool CurlExchange::prepare(const HttpClientSettings& settings) {
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    finish(CURLE_FAILED_INIT);
    return false;
  }
  // Kept on the exchange because on_ssl_ctx reads both during the handshake, long after prepare
  // returns.
  tls_ = settings.tls;
  if (tls_) host_ = url_host(request_.url);

  auto add_header = [this](const std::string& line) {
    curl_slist* next = curl_slist_append(headers_, line.c_str());
    // On a failed append the old list is kept, so the destructor still frees every line added so
    // far.
    if (next != nullptr) headers_ = next;
    return next != nullptr;
  };
  // curl would otherwise wait for "100 Continue" before sending a larger body.
  bool ok = add_header("Expect:");
  // Example: a DELETE with no body gets no content type, and a PUT with no body gets
  // "Content-Type:", which stops curl adding its form default.
  if (request_.json_body) {
    ok = ok && add_header("content-type: application/json");
  } else if (request_.method != HttpMethod::get && request_.method != HttpMethod::del) {
    ok = ok && add_header("Content-Type:");  // no form content type for an empty body
  }
  if (request_.bearer_token) ok = ok && add_header("authorization: Bearer " + *request_.bearer_token);

  // After the first refused option ok stays false, the remaining set calls do nothing, and the
  // exchange finishes as CURLE_FAILED_INIT.
  auto set = [&](CURLoption opt, auto value) {
    if (ok && curl_easy_setopt(easy_, opt, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_VERBOSE, 0L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_TIMEOUT_MS, timeout_ms(request_.timeout));
  set(CURLOPT_PROTOCOLS_STR, settings.https_only ? "https" : "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // An explicit "" keeps curl from reading proxy variables on its own.
  set(CURLOPT_PROXY, settings.proxy ? settings.proxy->c_str() : "");
  // Hosts listed here bypass the proxy set just above.
  if (settings.no_proxy) set(CURLOPT_NOPROXY, settings.no_proxy->c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (tls_) {
    set(CURLOPT_SSL_CTX_FUNCTION, &CurlExchange::on_ssl_ctx);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
  }
  set(CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HTTPHEADER, headers_);

  // curl keeps a pointer to the body rather than a copy, so it points into request_, which lives
  // as long as the exchange.
  const std::string* body = request_.json_body ? &*request_.json_body : nullptr;
  // Static, so its pointer stays valid for the whole transfer.
  static const std::string kEmpty;
  switch (request_.method) {
    case HttpMethod::get:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::post:
      set(CURLOPT_POST, 1L);
      break;
    default:
      set(CURLOPT_CUSTOMREQUEST, method_name(request_.method).data());
      break;
  }
  if (body == nullptr && (request_.method == HttpMethod::post || request_.method == HttpMethod::put ||
                          request_.method == HttpMethod::patch)) {
    // Example: a POST with no JSON body sends "content-length: 0" instead of no length at all.
    body = &kEmpty;  // an explicit empty body: "content-length: 0"
  }
  if (body != nullptr) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(CURLOPT_POSTFIELDS, body->c_str());
  }

  // A failed prepare completes the exchange here, so callers must not start it.
  if (!ok) {
    finish(CURLE_FAILED_INIT);
    return false;
  }
  return true;
}

// Called while curl builds the TLS context. A false from apply fails the transfer as
// CURLE_SSL_CERTPROBLEM, which finish reports as a handshake failure.
CURLcode CurlExchange::on_ssl_ctx(CURL*, void* ssl_ctx, void* self) {
  auto* ex = static_cast<CurlExchange*>(self);
  return ex->tls_->apply(static_cast<SSL_CTX*>(ssl_ctx), ex->host_) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// Runs at most once per exchange; later calls from on_body or finish return early.
void CurlExchange::note_headers_done() {
  if (headers_done_) return;
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  headers_done_ = true;
  // A response code outside 0..65535 is stored as 0.
  status_ = static_cast<std::uint16_t>(code < 0 || code > 65535 ? 0 : code);
  if (handlers_.on_headers) handlers_.on_headers(status_);
}

// Header lines are only watched for the blank line that ends a block, and every byte is accepted
// by returning len.
std::size_t CurlExchange::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* ex = static_cast<CurlExchange*>(self);
  const std::size_t len = size * count;
  const std::string_view line(data, len);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(ex->easy_, CURLINFO_RESPONSE_CODE, &code);
    // The blank line after an interim 1xx block is not yet the reply's.
    if (code < 100 || code >= 200) ex->note_headers_done();
  }
  return len;
}

// Example: if on_data refuses a 512-byte chunk, returning 0 aborts the transfer, and finish sees
// stopped_by_reader_ and reports cancelled instead of a write error.
std::size_t CurlExchange::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* ex = static_cast<CurlExchange*>(self);
  const std::size_t len = size * count;
  ex->note_headers_done();
  if (ex->handlers_.on_data) {
    if (!ex->handlers_.on_data(std::string_view(data, len))) {
      ex->stopped_by_reader_ = true;
      return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
  } else {
    // Without a streaming reader the body accumulates here and is moved into the reply by finish.
    ex->body_.append(data, len);
  }
  return len;
}

// Makes any later finish or finish_cancelled a no-op once the outcome has been delivered.
void CurlExchange::complete(HttpOutcome outcome) {
  if (completed_) return;
  completed_ = true;
  if (handlers_.on_done) handlers_.on_done(std::move(outcome));
}

void CurlExchange::finish(CURLcode result) {
  if (result == CURLE_OK) {
    // A reply with an empty body never reaches on_body, so its status may not have been read yet.
    note_headers_done();
    complete(HttpReply{status_, std::move(body_)});
    return;
  }
  // Any code not matched below keeps TransportError's default kind.
  TransportError e;
  if (stopped_by_reader_) {
    e.kind = TransportErrorKind::cancelled;
  } else if (is_certificate_rejection(result)) {
    e.kind = TransportErrorKind::tls_certificate;
  } else if (is_tls_failure(result)) {
    e.kind = TransportErrorKind::tls_handshake;
  } else if (result == CURLE_OPERATION_TIMEDOUT) {
    e.kind = TransportErrorKind::timeout;
  }
  // Only a certificate rejection asks curl for the X509 verification result. Its text comes first,
  // then curl's error buffer, then the generic text for the code.
  long verify = X509_V_OK;
  if (e.kind == TransportErrorKind::tls_certificate && easy_ != nullptr) {
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify);
  }
  if (verify != X509_V_OK) {
    e.detail = X509_verify_cert_error_string(verify);
  } else if (error_buffer_[0] != '\0') {
    e.detail = error_buffer_;
  } else {
    e.detail = curl_easy_strerror(result);
  }
  // Together with status, this records whether a reply had begun before the failure.
  e.reply_started = headers_done_;
  e.status = status_;
  complete(err(std::move(e)));
}

// For exchanges stopped outside a curl callback; there is no curl code to map, and the error
// buffer is not consulted.
void CurlExchange::finish_cancelled() {
  TransportError e;
  e.kind = TransportErrorKind::cancelled;
  e.detail = "cancelled";
  e.reply_started = headers_done_;
  e.status = status_;
  complete(err(std::move(e)));
}

}  // namespace orv::gateway
