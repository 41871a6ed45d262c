#pragma once

// The device-authorization sign-in with the identity provider: a device code and a user code
// (StartDeviceFlow), then the token poll (PollToken). The identity settings are resolved at the
// moment of use (identity.h).
#include "auth/device_flow.h"
#include "auth/identity.h"
#include "auth/poll_token.h"
