/*
 * Serves the page, the bound calls and the event stream through one httplib server whose accept
 * loop has a thread of its own. Start sets the secret, script, routes and port before that thread
 * begins, so the handlers read them without a lock. Each request passes check first and then goes
 * to call, events or file. Emit only fills the stream queues; the workers inside events do the
 * writing. Stop has to end the streams before it joins the thread.
 */
#include "shell/http_bridge.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include "shell/bridge_guard.h"
#include "shell/bridge_script.h"
#include "shell/event_streams.h"
#include "shell/page_files.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Enough for a browser's six connections, the event stream and calls that wait on the network.
constexpr std::size_t kWorkerThreads = 24;
// 16 << 20 is 16777216 bytes, or 16 MiB.
constexpr std::size_t kMaxBody = 16 << 20;
// The longest an event stream stays silent. The comment written then also shows whether the reader
// is still there.
constexpr auto kKeepAlive = 15s;
constexpr auto kStartTimeout = 10s;

// Each byte becomes two hex digits, so 32 bytes give 64 characters that need no escaping in a URL
// or a header.
base::Result<std::string> newSecret() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    return base::Fail("no random bytes for the bridge's secret");
  std::string hex;
  for (unsigned char b : bytes)
    hex += fmt::format("{:02x}", b);
  return hex;
}

// The replace handler matters because a message may hold invalid UTF-8, on which a plain dump
// would throw.
std::string errorBody(std::string_view message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::replace);
}

void refuse(httplib::Response& res, const Refusal& refusal) {
  res.status = refusal.status;
  res.set_content(errorBody(refusal.message), "application/json");
}

// Keeps an absent header apart from an empty one; get_header_value gives an empty text for both.
std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name))
    return std::nullopt;
  return req.get_header_value(name);
}

}  // namespace

// Borrows the registry and the packed page, so both must outlive the bridge. The handlers capture
// its address, which stays fixed behind the unique_ptr.
struct HttpBridge::Impl {
  Impl(const Registry& r, std::span<const base::PackedFile> p) : registry(r), page(p) {}

  void route();
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res);
  void call(const httplib::Request& req, httplib::Response& res);
  void events(httplib::Response& res);
  void file(const httplib::Request& req, httplib::Response& res);

  const Registry& registry;
  const std::span<const base::PackedFile> page;
  std::string script;  // made at Start, from the registry as filled by then
  std::string secret;
  int port = 0;
  httplib::Server server;
  EventStreams streams;
  std::thread thread;
};

HttpBridge::HttpBridge(const Registry& registry, std::span<const base::PackedFile> page)
    : impl_(std::make_unique<Impl>(registry, page)) {}

HttpBridge::~HttpBridge() {
  Stop();
}

base::Status HttpBridge::Start(int port) {
  Impl& b = *impl_;
  auto secret = newSecret();
  if (!secret)
    return base::Fail(secret.error());
  b.secret = std::move(*secret);
  b.script = BridgeScript(Transport::kHttp, b.registry.Describe());
  b.route();
  // A failed bind to any port gives a negative number, and a failed bind to a given port leaves
  // the port at 0; the one test for <= 0 below covers both.
  if (port == 0) {
    b.port = b.server.bind_to_any_port("127.0.0.1");
  } else if (b.server.bind_to_port("127.0.0.1", port)) {
    b.port = port;
  }
  if (b.port <= 0)
    return base::Fail(fmt::format("cannot listen on 127.0.0.1:{}", port));
  b.thread = std::thread([&b] { b.server.listen_after_bind(); });
  // The socket listens already; once the accept loop runs, Stop() takes effect.
  const auto give_up = std::chrono::steady_clock::now() + kStartTimeout;
  while (!b.server.is_running()) {
    if (std::chrono::steady_clock::now() > give_up)
      return base::Fail("the HTTP bridge did not start");
    std::this_thread::sleep_for(1ms);
  }
  return {};
}

int HttpBridge::port() const {
  return impl_->port;
}

std::string HttpBridge::URL() const {
  return fmt::format("http://127.0.0.1:{}/#token={}", impl_->port, impl_->secret);
}

void HttpBridge::Emit(std::string_view name, const nlohmann::json& payload) {
  impl_->streams.Publish(name, payload);
}

void HttpBridge::Stop() {
  Impl& b = *impl_;
  // Must come first: a worker writing an event stream stays in its response until the stream ends,
  // and the join below waits for the workers.
  b.streams.CloseAll();
  if (b.thread.joinable()) {
    // Stops accepting; listen_after_bind returns after its workers finished their requests.
    b.server.stop();
    b.thread.join();
  }
}

void HttpBridge::Impl::route() {
  // The server takes ownership of the pool. An open event stream occupies one worker throughout,
  // so four streams leave 20 of the 24 for everything else.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Not httplib's default SO_REUSEPORT, which would let another process of this user listen on
  // the same port and take over some of the page's connections, secret included.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server.set_payload_max_length(kMaxBody);
  // In seconds. An idle connection holds a worker, so it is let go quickly.
  server.set_keep_alive_timeout(2);
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"X-Frame-Options", "DENY"},
                              {"Content-Security-Policy", std::string(kPagePolicy)},
                              {"Referrer-Policy", "no-referrer"}});
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return check(req, res); });
  server.Post(R"(/call/([^/]+)/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) { call(req, res); });
  server.Get("/events", [this](const httplib::Request&, httplib::Response& res) { events(res); });
  // Handlers are tried in the order they were added, so this catch-all has to follow "/events".
  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { file(req, res); });
}

// Runs before routing, and the first refusal wins: sender, then token, then content type. A GET of
// "/assets/index.js" needs only the sender check, while a POST to "/call/App/DeviceLogin" must
// pass all three. Unhandled lets the routing go on.
httplib::Server::HandlerResponse HttpBridge::Impl::check(const httplib::Request& req,
                                                         httplib::Response& res) {
  const std::optional<std::string> origin = header(req, "Origin");
  std::optional<Refusal> refusal = CheckSender(req.get_header_value("Host"), origin, port);
  const bool is_call = req.path.starts_with("/call/");
  if (!refusal && (is_call || req.path == "/events"))
    refusal = CheckToken(header(req, "X-Tarnwick-Token"), secret);
  if (!refusal && is_call && req.method == "POST")
    refusal = CheckJsonBody(req.get_header_value("Content-Type"));
  if (!refusal)
    return httplib::Server::HandlerResponse::Unhandled;
  refuse(res, *refusal);
  return httplib::Server::HandlerResponse::Handled;
}

void HttpBridge::Impl::call(const httplib::Request& req, httplib::Response& res) {
  // With exceptions turned off, malformed text gives a discarded value instead of throwing.
  const nlohmann::json args = nlohmann::json::parse(req.body, nullptr, false);
  if (args.is_discarded()) {
    refuse(res, {400, "the arguments are not valid JSON"});
    return;
  }
  // The two path segments: "/call/App/DeviceLogin" gives "App" and "DeviceLogin". Whether args is
  // an array is left to the registry.
  const CallResult result = registry.Call(req.matches[1].str(), req.matches[2].str(), args);
  if (!result) {
    res.status = result.error().bad_call ? 400 : 500;
    res.set_content(errorBody(result.error().error.message()), "application/json");
    return;
  }
  const nlohmann::ordered_json body = {{"result", *result}};
  res.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                  "application/json");
}

// The stream is opened here rather than at the first write, so events published in between are
// already queued. httplib calls the provider again and again until it reports done or fails, and
// runs the last lambda when the response is over, which releases the stream.
void HttpBridge::Impl::events(httplib::Response& res) {
  auto stream = streams.Open();
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, stream, opened = false](std::size_t, httplib::DataSink& sink) mutable {
        // The first write sends the headers, so the reader knows it is subscribed.
        std::optional<std::string> next = std::exchange(opened, true)
                                              ? streams.Next(*stream, kKeepAlive)
                                              : std::optional<std::string>(": open\n\n");
        if (!next) {
          // Finishes the chunked response properly; true is returned because nothing failed.
          sink.done();
          return true;
        }
        // An empty text means the wait ran out. A line starting with a colon is a comment in
        // server-sent events, so the page sees no event.
        if (next->empty())
          *next = ": keep-alive\n\n";
        // False once the connection is gone, which ends the response and so releases the stream.
        return sink.write(next->data(), next->size());
      },
      [this, stream](bool) { streams.Release(stream); });
}

void HttpBridge::Impl::file(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/tarnwick/bridge.js") {
    res.set_content(script, "text/javascript; charset=utf-8");
    return;
  }
  const std::optional<PageFile> found = FindPageFile(page, req.path);
  if (!found) {
    refuse(res, {404, "not found"});
    return;
  }
  res.set_content(found->data.data(), found->data.size(), std::string(found->mime_type));
}

}  // namespace shell
