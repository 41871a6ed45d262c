// The transfer engines as a command-line tool, so that bench/transfers can time them beside the
// peer tools on the same data. It runs them as the application does: on the shared task manager
// with the application's number of places (TARNWICK_WORKERS, else the default), with the
// application's path rules, and with the engines' own choice of strategy, part size and parts in
// flight for every file; the engines' log lines go to standard output, as the application's do,
// and name what they chose ("Upload strategy: …", "… with concurrency=N, partSize=M MB …",
// "Download configuration:", "Bandwidth detection failed, using static settings: …").
//
// Uploads go through the upload engine; downloads through the session downloader over the shared
// downloader, as the application's download sessions do: a destination that exists is never
// replaced (the download takes the next free name), and a file or archive arrives under a hidden
// name beside it first. Progress reaches a receiver that keeps its last count, printed at the end.
//
// The key pair comes from AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN) in
// the environment, never from the command line, where any user of the machine could read it.

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "app/app.h"
#include "base/context.h"
#include "base/env.h"
#include "base/error.h"
#include "base/task_manager.h"
#include "base/uuid.h"
#include "bench/driver_common.h"
#include "cloud/path_manager.h"
#include "cloud/s3/download/downloader.h"
#include "cloud/s3/download/progress_downloader.h"
#include "cloud/s3/upload/uploader.h"

namespace {

constexpr std::string_view kProgram = "tarnwick_transfers_driver";
constexpr std::string_view kUsage =
    "usage: tarnwick_transfers_driver [options] <command> <args>\n"
    "commands:\n"
    "  upload FILE-OR-FOLDER s3://BUCKET/KEY-OR-PREFIX\n"
    "  download s3://BUCKET/KEY FILE\n"
    "  download-folder s3://BUCKET/PREFIX/ FOLDER\n"
    "  download-zip ZIP s3://BUCKET/SOURCE...   (a source ending in \"/\" is a folder)\n"
    "options:\n"
    "  --endpoint URL     the storage server (default: AWS itself)\n"
    "  --region NAME      default: AWS_REGION, else us-east-1\n"
    "keys: AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN from the environment\n"
    "places of the shared task manager: TARNWICK_WORKERS, as for the application\n";

// The download sessions' project: the engine only passes it on to the progress receiver.
constexpr std::string_view kProject = "bench";

base::Status checkOperands(const std::vector<std::string>& args) {
  if (args.empty())
    return base::Fail("no command");
  const std::string& command = args[0];
  const std::size_t operands = args.size() - 1;
  if (command == "upload" || command == "download" || command == "download-folder") {
    if (operands != 2)
      return base::Fail(fmt::format("{} takes 2 operands", command));
  } else if (command == "download-zip") {
    if (operands < 2)
      return base::Fail("download-zip takes a ZIP file and at least one source");
  } else {
    return base::Fail(fmt::format("unknown command {}", command));
  }
  return {};
}

// The command, on engines made as the application makes them; `reported` receives the progress.
base::Status transfer(const bench::CommandLine& line, const api::S3Credentials& credentials,
                      base::TaskManager& tasks, std::atomic<std::int64_t>& reported) {
  const auto& args = line.args;
  if (args[0] == "upload") {
    const s3::UploadCallbacks callbacks{
        .progress =
            [&reported](std::int64_t transferred, const std::string&) {
              reported.store(transferred, std::memory_order_relaxed);
            },
        .storageComplete = {},
    };
    const cloud::PathManager paths;
    s3::Uploader uploader(line.endpoint, &paths, tasks);
    return uploader.Upload(base::Context(), args[1], args[2], credentials, callbacks);
  }

  s3::Downloader engine(line.endpoint);
  s3::ProgressDownloader downloader(
      engine, [&reported](const std::string&, const std::string&, const std::string&,
                          std::int64_t downloaded, std::int64_t, double,
                          double) { reported.store(downloaded, std::memory_order_relaxed); });
  const std::string project(kProject);
  const std::string session = base::NewUUIDv4();
  if (args[0] == "download") {
    return downloader.DownloadWithProgress(base::Context(), project, session, args[1], args[2],
                                           credentials);
  }
  if (args[0] == "download-folder") {
    return downloader.DownloadFolderWithProgress(base::Context(), project, session, args[1],
                                                 args[2], credentials, 0);
  }
  return downloader.DownloadAsZipWithProgress(base::Context(), project, session, args[1],
                                              {args.begin() + 2, args.end()}, credentials);
}

base::Status run(const bench::CommandLine& line) {
  if (auto valid = checkOperands(line.args); !valid)
    return valid;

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
  const base::Status done = transfer(line, credentials, tasks, reported);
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
  return bench::ExitStatus(kProgram, kUsage, line ? run(*line) : base::Fail(line.error()));
}
