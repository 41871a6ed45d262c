#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace auth {

// The identity provider's tenant and this program's client there.
struct Identity {
  std::string
      Domain;  // a bare host name (with a port for a local stand-in); URLs are "https://" + it
  std::string ClientID;
};

// Each value is taken from the first of: the loaded configuration, when one was loaded (even an
// empty value); the value captured from the environment at start-up, when not empty; the
// environment variable's current value ("AUTH0_DOMAIN", "AUTH0_CLIENT_ID").
Identity ResolveIdentity(const std::optional<config::Config>& loaded,
                         const config::CapturedIdentity& captured);

// ResolveIdentity with the process's configuration and captured values, at the moment of use.
Identity CurrentIdentity();

}  // namespace auth
