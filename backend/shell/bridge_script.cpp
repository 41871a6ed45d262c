/*
 * Builds the JavaScript that gives a page one function per operation, from a fixed template with
 * three placeholders. When the page runs it, the kind picks one of two definitions of `call`: the
 * window one posts a numbered message and keeps the promise in a map until `answer` arrives with
 * that number, while the HTTP one sends a POST and settles the promise from the response. Events
 * of both kinds end in the same `deliver`, which runs the listeners registered under the event's
 * name.
 */
#include "shell/bridge_script.h"

#include <string_view>

namespace shell {
namespace {

// Filled in with the kind ("window" or "bridge") and the objects' operations as JSON, and
// the name of the window's receiver.
constexpr std::string_view kScript = R"js(// Served by Tarnwick: connects the page to the program.
(() => {
  "use strict";
  const kind = @KIND@;
  const objects = @OBJECTS@;

  const listeners = new Map();
  const deliver = (name, payload) => {
    for (const callback of Array.from(listeners.get(name) ?? [])) {
      try {
        callback(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };
  const errorText = (e) => (e instanceof Error ? e.message : String(e));

  let call;
  if (kind === "window") {
    const pending = new Map();
    let nextId = 1;
    Object.defineProperty(window, "@RECEIVER@", {
      value: Object.freeze({
        answer(id, ok, value) {
          const promise = pending.get(id);
          if (!promise) return;
          pending.delete(id);
          if (ok) promise.resolve(value);
          else promise.reject(value);
        },
        emit: deliver,
      }),
    });
    call = (object, operation, args) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          window.webkit.messageHandlers.tarnwick.postMessage(
            JSON.stringify({ id, object, operation, args }));
        } catch (e) {
          pending.delete(id);
          reject(errorText(e));
        }
      });
  } else {
    // The secret arrives once in the fragment, which is never sent to the server; routes change
    // the path only, so the session keeps it from here on.
    const tokenKey = "tarnwick.token";
    const found = /(?:^#|&)token=([^&]*)/.exec(location.hash);
    if (found) {
      sessionStorage.setItem(tokenKey, decodeURIComponent(found[1]));
      history.replaceState(history.state, "", location.pathname + location.search);
    }
    const headers = (more) => ({ ...more, "X-Tarnwick-Token": sessionStorage.getItem(tokenKey) ?? "" });

    call = async (object, operation, args) => {
      let response;
      try {
        response = await fetch(
          `/call/${encodeURIComponent(object)}/${encodeURIComponent(operation)}`, {
            method: "POST",
            headers: headers({ "Content-Type": "application/json" }),
            body: JSON.stringify(args),
            cache: "no-store",
          });
      } catch (e) {
        throw errorText(e);
      }
      let body = null;
      try {
        body = await response.json();
      } catch {
        body = null;
      }
      if (response.ok && body !== null && "result" in body) return body.result;
      throw body !== null && typeof body.error === "string"
        ? body.error
        : `the program answered with HTTP status ${response.status}`;
    };

    const dispatch = (block) => {
      let name = "message";
      const data = [];
      for (const line of block.split("\n")) {
        if (line.startsWith("event:")) name = line.slice(6).trim();
        else if (line.startsWith("data:")) data.push(line.slice(5).replace(/^ /, ""));
      }
      if (data.length === 0) return;
      try {
        deliver(name, JSON.parse(data.join("\n")));
      } catch (e) {
        console.error(e);
      }
    };
    // EventSource cannot send the secret in a header, so the stream is read with fetch.
    const listen = async () => {
      for (;;) {
        try {
          const response = await fetch("/events", { headers: headers({}), cache: "no-store" });
          if (response.ok && response.body) {
            const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
            let buffer = "";
            for (;;) {
              const { value, done } = await reader.read();
              if (done) break;
              buffer += value;
              for (let end; (end = buffer.indexOf("\n\n")) >= 0; ) {
                dispatch(buffer.slice(0, end));
                buffer = buffer.slice(end + 2);
              }
            }
          }
        } catch (e) {
          console.warn("Tarnwick event stream:", errorText(e));
        }
        await new Promise((resume) => setTimeout(resume, 1000));
      }
    };
    listen();
  }

  const tarnwick = {
    runtime: Object.freeze({
      EventsOn(name, callback) {
        if (!listeners.has(name)) listeners.set(name, new Set());
        const entry = (payload) => callback(payload);
        listeners.get(name).add(entry);
        return () => listeners.get(name)?.delete(entry);
      },
    }),
  };
  for (const [object, operations] of Object.entries(objects)) {
    const entry = {};
    for (const operation of Object.keys(operations)) {
      entry[operation] = (...args) => call(object, operation, args);
    }
    tarnwick[object] = Object.freeze(entry);
  }
  window.__TARNWICK_SHELL__ = Object.freeze({ kind });
  window.tarnwick = Object.freeze(tarnwick);
})();
)js";

}  // namespace

// In the script, `deliver` walks a copy of the listener set, so a callback may unsubscribe while
// an event goes out, and one that throws is logged without stopping the others. EventsOn wraps the
// callback in a new function, so registering one twice gives two entries and each unsubscribe
// removes its own. An answer whose id is unknown or already settled is ignored. The HTTP event
// stream is split at blank lines, an incomplete block waits in the buffer for the rest, and a
// stream that ends or fails is requested again after a second.
std::string BridgeScript(Transport transport, const nlohmann::ordered_json& objects) {
  // Held as a JSON string rather than plain text so that dumping it adds the quotes the script
  // needs.
  const nlohmann::ordered_json kind = transport == Transport::kWindow ? "window" : "bridge";
  // ASCII-only JSON is also a valid script literal (no raw U+2028 and friends).
  const auto literal = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  };
  std::string script(kScript);
  const auto fill = [&script](std::string_view placeholder, const std::string& value) {
    // Replaces the first match, which is enough because each placeholder stands once in the
    // template. If one were missing, find would give npos and replace would throw
    // std::out_of_range, so a placeholder renamed in the template must be renamed below too.
    script.replace(script.find(placeholder), placeholder.size(), value);
  };
  fill("@KIND@", literal(kind));
  // The JSON is used directly as an object literal, and the script reads only its keys: {"Files":
  // {"Read": ...}} gives the page tarnwick.Files.Read(...args).
  fill("@OBJECTS@", literal(objects));
  // Goes in without `literal`, since the template already has quotes around this placeholder.
  fill("@RECEIVER@", kWindowReceiver);
  return script;
}

}  // namespace shell
