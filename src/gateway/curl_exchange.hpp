#pragma once
// One exchange on a libcurl easy handle: its options, its callbacks and the outcome it ends with.
// Used only by the HTTP client's thread.

#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "gateway/http_client.hpp"

namespace orv::gateway {

class CurlExchange {
 public:
  // Without an on_data handler the body is collected into the reply.
  CurlExchange(std::uint64_t id, HttpRequest request, StreamHandlers handlers);
  ~CurlExchange();
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  std::uint64_t id() const { return id_; }
  CURL* easy() const { return easy_; }

  // Creates the easy handle and sets every option; false when curl refused (the exchange is then
  // finished already).
  bool prepare(const HttpClientSettings& settings);
  // Hands the outcome of curl's `result` to on_done.
  void finish(CURLcode result);
  void finish_cancelled();

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode on_ssl_ctx(CURL* easy, void* ssl_ctx, void* self);

  void note_headers_done();
  void complete(HttpOutcome outcome);

  std::uint64_t id_;
  HttpRequest request_;
  StreamHandlers handlers_;
  std::shared_ptr<const TlsClientConfig> tls_;
  std::string host_;  // the URL's host, for the certificate's host check

  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  bool headers_done_ = false;
  std::uint16_t status_ = 0;
  bool stopped_by_reader_ = false;
  bool completed_ = false;
  std::string body_;
};

}  // namespace orv::gateway
