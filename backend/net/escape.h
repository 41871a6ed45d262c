#pragma once

#include <string>
#include <string_view>

namespace net {

// Percent-encoding with the rules of Go's net/url, so that paths and queries come out byte for
// byte as the service's other clients build them. Bytes are escaped as %XX in upper case.

// Escapes `segment` for use as one path segment (Go's url.PathEscape): A-Za-z0-9 and -_.~ are
// kept, and so are $&+:=@; everything else is escaped, including '/', ';', ',', '?', ' ', '%'
// and every non-ASCII byte.
std::string PathEscape(std::string_view segment);

// Escapes `value` for use in a query string (Go's url.QueryEscape): A-Za-z0-9 and -_.~ are kept,
// ' ' becomes '+', everything else is escaped.
std::string QueryEscape(std::string_view value);

}  // namespace net
