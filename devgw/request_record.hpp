#pragma once
// The journal's view of a received request.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "devgw/devgw.hpp"

namespace orv::devgw {

// Header names lower-cased (repeated headers joined with ", "), target split at the first '?'.
Request to_request(const boost::beast::http::request<boost::beast::http::string_body>& message);

}  // namespace orv::devgw
