#pragma once

#include <string>

namespace base {

// A random (version 4) UUID in its 36-character lower-case form,
// "xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx" with N one of 8, 9, a, b. The bytes come from OpenSSL's
// RAND_bytes; if that fails the process aborts with a message rather than hand out a guessable id.
// Safe to call from any thread.
std::string NewUUIDv4();

}  // namespace base
