#pragma once

#include "net/http_client.h"

namespace net {

// The process's default client: default options (no time limit), built on first use (so the
// extra CA bundle is read then) and shared by every caller until the process ends. For exchanges
// that have no client of their own, such as the sign-in's requests to the identity provider.
const HttpClient& DefaultClient();

}  // namespace net
