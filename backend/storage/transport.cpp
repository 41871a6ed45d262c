#include "storage/transport.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "net/ca_bundle.h"
#include "net/curl_handles.h"
#include "net/transfer.h"

namespace storage {
namespace {

// How long the loop sleeps at most when nothing happens; libcurl's own timers and every new or
// cancelled request wake it sooner. The response header time-out is checked at this pace.
constexpr int kMaxPollMs = 1'000;

// Bytes read from a socket at a time: large enough that a fast download costs few callbacks and
// system calls, small enough that hundreds of transfers stay cheap.
constexpr long kReceiveBufferSize = 128 * 1024;
constexpr long kUploadBufferSize = 128 * 1024;

}  // namespace

struct Transport::Impl {
  // One call of Do: the transfer, and how it ended. `done`, `result` and `cancel_error` are guarded
  // by the transport's mutex; the transfer belongs to the loop from the moment it is queued until
  // `done` is set.
  struct Job {
    Job(const net::HttpRequest& request, const net::CaBundle& ca_bundle)
        : transfer(request, ca_bundle) {}
    net::Transfer transfer;
    std::condition_variable cv;
    bool done = false;
    std::optional<base::Result<net::HttpResponse>> result;
    std::optional<base::Error> cancel_error;
  };

  explicit Impl(TransportOptions transport_options) : options(transport_options) {}

  void run();
  void complete(Job* job, base::Result<net::HttpResponse> result);

  const TransportOptions options;
  const net::CaBundle ca_bundle = net::CaBundle::FromEnvironment();
  net::CurlMulti multi;
  std::atomic<long> connections_opened{0};

  std::mutex mu;
  std::vector<Job*> incoming;  // guarded by mu
  std::vector<Job*> cancels;   // guarded by mu
  bool stopping = false;       // guarded by mu

  std::thread loop;  // started last, joined first
};

Transport::Transport(TransportOptions options) : impl_(std::make_unique<Impl>(options)) {
  if (net::InitCurlOnce() == CURLE_OK)
    impl_->multi.reset(curl_multi_init());
  if (impl_->multi) {
    curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(options.max_connections_per_host));
    curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAXCONNECTS,
                      static_cast<long>(options.max_idle_connections));
    impl_->loop = std::thread([impl = impl_.get()] { impl->run(); });
  }
}

Transport::~Transport() {
  if (impl_->loop.joinable()) {
    {
      std::lock_guard lock(impl_->mu);
      impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi.get());
    impl_->loop.join();
  }
}

long Transport::connections_opened() const {
  return impl_->connections_opened.load();
}

void Transport::Impl::complete(Job* job, base::Result<net::HttpResponse> result) {
  std::lock_guard lock(mu);
  job->result = std::move(result);
  job->done = true;
  // A cancel that raced with the end must not outlive the job: its address may be reused.
  std::erase(cancels, job);
  // Under the lock: once `done` is seen, the caller may free the job at once.
  job->cv.notify_one();
}

void Transport::Impl::run() {
  std::unordered_set<Job*> active;
  for (;;) {
    std::vector<Job*> added;
    std::vector<Job*> cancelled;
    {
      std::lock_guard lock(mu);
      if (stopping && active.empty() && incoming.empty())
        return;
      added.swap(incoming);
      cancelled.swap(cancels);
    }
    for (Job* job : added) {
      if (const CURLMcode code = curl_multi_add_handle(multi.get(), job->transfer.easy());
          code != CURLM_OK) {
        complete(job, base::Fail(curl_multi_strerror(code)));
        continue;
      }
      active.insert(job);
    }
    for (Job* job : cancelled) {
      // A request that ended meanwhile is already complete; an unfinished one loses its
      // connection as it is taken off.
      if (active.erase(job) == 0)
        continue;
      curl_multi_remove_handle(multi.get(), job->transfer.easy());
      std::optional<base::Error> err;
      {
        std::lock_guard lock(mu);
        err = job->cancel_error;
      }
      complete(job, base::Fail(std::move(*err)));
    }
    int running = 0;
    CURLMcode code = curl_multi_perform(multi.get(), &running);
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE)
        continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      Job* job = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job);
      long connects = 0;
      curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
      connections_opened += connects;
      curl_multi_remove_handle(multi.get(), easy);
      active.erase(job);
      std::optional<base::Error> cancelled_by;
      {
        std::lock_guard lock(mu);
        cancelled_by = job->cancel_error;
      }
      complete(job,
               cancelled_by ? base::Fail(std::move(*cancelled_by)) : job->transfer.Finish(result));
    }
    if (code == CURLM_OK)
      code = curl_multi_poll(multi.get(), nullptr, 0, kMaxPollMs, nullptr);
    if (code != CURLM_OK) {
      // The multi handle itself failed: nothing on it can go on, so every request ends.
      for (Job* job : active) {
        curl_multi_remove_handle(multi.get(), job->transfer.easy());
        complete(job, base::Fail(curl_multi_strerror(code)));
      }
      active.clear();
    }
  }
}

base::Result<net::HttpResponse> Transport::Do(const base::Context& ctx,
                                              const net::HttpRequest& request) const {
  const auto failed = [&request](base::Error err) {
    return base::Fail(
        base::Wrap(fmt::format("{} {}", request.method, base::Quote(request.url)), err));
  };
  if (auto err = ctx.Err())
    return failed(std::move(*err));
  if (!impl_->multi)
    return failed(base::Error("cannot create a libcurl multi handle"));
  Impl::Job job(request, impl_->ca_bundle);
  const net::TransferOptions transfer_options{
      .connect_timeout = impl_->options.tls_handshake_timeout,
      .response_header_timeout = impl_->options.response_header_timeout,
      .expect_continue_timeout = impl_->options.expect_continue_timeout,
      .max_idle = impl_->options.idle_timeout,
      .receive_buffer_size = kReceiveBufferSize,
      .upload_buffer_size = kUploadBufferSize,
  };
  if (auto prepared = job.transfer.Prepare(nullptr, transfer_options); !prepared)
    return failed(prepared.error());
  curl_easy_setopt(job.transfer.easy(), CURLOPT_PRIVATE, &job);
  // A signed request must not go on to another host: its session token and body would follow,
  // and a POST would turn into a GET. The 3xx comes back as the answer.
  curl_easy_setopt(job.transfer.easy(), CURLOPT_FOLLOWLOCATION, 0L);

  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mu);
    impl.incoming.push_back(&job);
  }
  curl_multi_wakeup(impl.multi.get());
  {
    // Destroyed before the job: once it is gone, no cancel refers to the job any more.
    const base::Context::Registration on_cancel = ctx.OnCancel([&impl, &job, &ctx] {
      {
        std::lock_guard lock(impl.mu);
        if (job.done || job.cancel_error)
          return;
        job.cancel_error = ctx.Err();
        impl.cancels.push_back(&job);
      }
      // A transfer whose data keeps flowing may hold the loop in one perform call for a while;
      // this ends it at its next callback there.
      job.transfer.Abort();
      curl_multi_wakeup(impl.multi.get());
    });
    std::unique_lock lock(impl.mu);
    job.cv.wait(lock, [&job] { return job.done; });
  }
  if (!*job.result)
    return failed(job.result->error());
  return std::move(*job.result);
}

}  // namespace storage
