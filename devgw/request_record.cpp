/*
 * Converts a parsed Beast request into the journal's Request: it copies method, target and body,
 * splits the target at the first '?', and lower-cases header names.
 */
#include "devgw/request_record.hpp"

#include <cctype>

namespace orv::devgw {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Request to_request(const boost::beast::http::request<boost::beast::http::string_body>& message) {
  Request r;
  r.method = std::string(message.method_string());
  r.target = std::string(message.target());
  auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  for (const auto& field : message) {
    // A repeated header, matched in any case, appends its value after ", ", so two Accept headers
    // "a" and "b" give "a, b".
    auto [it, fresh] = r.headers.try_emplace(lower(field.name_string()), std::string(field.value()));
    if (!fresh) it->second += ", " + std::string(field.value());
  }
  r.body = message.body();
  return r;
}

}  // namespace orv::devgw
