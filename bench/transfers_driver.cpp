// The upload engine as a command-line tool, so that bench/transfers can time it beside the peer
// tools on the same data. It runs the engine as the application does: on the shared task manager
// with the application's number of places (TARNWICK_WORKERS, else the default), with the
// application's path rules, and with the engine's own choice of strategy, part size and parts in
// flight for every file; the engine's log lines go to standard output, as the application's do,
// and name what it chose ("Upload strategy: …", "… with concurrency=N, partSize=M MB …").
//
// The key pair comes from AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN) in
// the environment, never from the command line, where any user of the machine could read it.

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "api/credentials.h"
#include "app/app.h"
#include "base/context.h"
#include "base/env.h"
#include "base/error.h"
#include "base/task_manager.h"
#include "bench/driver_common.h"
#include "cloud/path_manager.h"
#include "cloud/s3/uploader.h"

namespace {

constexpr std::string_view kProgram = "tarnwick_transfers_driver";
constexpr std::string_view kUsage =
    "usage: tarnwick_transfers_driver [options] upload FILE-OR-FOLDER s3://BUCKET/KEY-OR-PREFIX\n"
    "options:\n"
    "  --endpoint URL     the storage server (default: AWS itself)\n"
    "  --region NAME      default: AWS_REGION, else us-east-1\n"
    "keys: AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN from the environment\n"
    "places of the shared task manager: TARNWICK_WORKERS, as for the application\n";

base::Status upload(const bench::CommandLine& line) {
  const auto& args = line.args;
  if (args.empty())
    return base::Fail("no command");
  if (args[0] != "upload")
    return base::Fail(fmt::format("unknown command {}", args[0]));
  if (args.size() != 3)
    return base::Fail("upload takes 2 operands");

  base::TaskManager::InitShared(app::App::ParseWorkerCount(base::GetEnv(app::App::kWorkersEnv)));
  base::TaskManager& tasks = *base::TaskManager::Shared();
  const storage::StaticCredentials keys = bench::KeysFromEnvironment();
  api::S3Credentials credentials;
  credentials.AccessKeyID = keys.access_key_id;
  credentials.SecretAccessKey = keys.secret_access_key;
  credentials.SessionToken = keys.session_token;
  credentials.Region = line.region;

  // The progress reaches a receiver, as the application's does; only its last count is kept.
  std::atomic<std::int64_t> reported = 0;
  const s3::UploadCallbacks callbacks{
      .Progress = [&reported](std::int64_t transferred, std::int64_t, const std::string&,
                              double) { reported.store(transferred, std::memory_order_relaxed); },
      .Completion = {},
  };
  const cloud::PathManager paths;
  base::Status done;
  {
    s3::Uploader uploader(line.endpoint, &paths, tasks);
    done = uploader.Upload(base::Context(), args[1], args[2], credentials, callbacks);
  }
  // As the application ends: every task handed over has ended before the manager closes.
  tasks.WaitAll();
  tasks.Close();
  if (done) {
    std::fprintf(stderr, "%.*s: %lld bytes reported by the progress\n",
                 static_cast<int>(kProgram.size()), kProgram.data(),
                 static_cast<long long>(reported.load()));
  }
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  auto line = bench::ParseCommandLine(argc, argv);
  return bench::ExitStatus(kProgram, kUsage, line ? upload(*line) : base::Fail(line.error()));
}
