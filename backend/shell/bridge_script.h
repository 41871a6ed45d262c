#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace shell {

// How the page reaches the program.
enum class Transport {
  kWindow,  // the window's script message handler; answers and events come back as scripts
  kHttp,    // the HTTP bridge: POST /call/<Object>/<Operation>, events from GET /events
};

// The bridge script the shells serve at "/tarnwick/bridge.js". It marks the page as shown by
// the shell (window.__TARNWICK_SHELL__ = {kind: "window" | "bridge"}) and defines
// window.tarnwick: runtime.EventsOn(name, callback) → unsubscribe, and one entry per object of
// `objects` (Registry::Describe) with a function per operation that returns a promise. Over HTTP
// it also takes the secret from the address's fragment ("#token=..."), keeps it in
// sessionStorage and removes the fragment from the address bar.
std::string BridgeScript(Transport transport, const nlohmann::ordered_json& objects);

// The global through which the window's script takes answers and events: the program evaluates
// `window.<kWindowReceiver>.answer(id, ok, value)` and `window.<kWindowReceiver>.emit(name,
// payload)`.
inline constexpr const char* kWindowReceiver = "__tarnwick";

}  // namespace shell
