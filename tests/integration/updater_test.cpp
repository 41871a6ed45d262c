// Self-update against the devstack's release host, which signs every release with a key of its
// run: checking for a newer release, installing one over an executable in a temporary directory,
// and refusing every release that is tampered with, unsigned or signed by another key.
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <future>

#include "app/app.h"
#include "base/read_file.h"
#include "base/sha256.h"
#include "net/default_client.h"
#include "shell/recording_shell.h"
#include "support/command_output.h"
#include "support/devstack_suite.h"
#include "support/dir_entries.h"
#include "support/ed25519_key.h"
#include "support/read_only_dir.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"
#include "updater/checksums.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Publishes small shell scripts as releases on the devstack's host, points an updater at them and
// looks at what becomes of an executable in a temporary directory. The tests name their own
// repositories, because the host keeps releases and request counts for the whole run. The second
// fixture puts the application on top, with a shell that records events, and checks what the user
// interface would be told. Release files go in through the admin route; the updater fetches them
// through the public one, as it would from GitHub.
const std::string kOwner = "YOUR_GITHUB_ORG";
// The architecture follows the machine the tests run on, so the file published is the one an
// updater on this machine looks for.
const std::string kFileName = "tarnwick_linux_" + updater::CurrentPlatform().arch;

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun, and one more for the zero that EVP_EncodeBlock
  // writes at the end. A 64-byte signature needs 4 * 22 + 1 = 89; the call returns 88, and the
  // resize drops the zero.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string sha256(std::string_view bytes) {
  base::Sha256 digest;
  digest.Update(bytes);
  return digest.HexDigest();
}

// A stand-in for a build of the program: a script that answers --version.
std::string build(const std::string& version) {
  // The bytes depend on the version alone, so a test can build the same script again and compare
  // the file with it. The script ignores its arguments, so running it with --version prints just
  // the version.
  return "#!/bin/sh\necho " + version + "\n";
}

// A release file: its name and bytes.
struct File {
  std::string name;
  std::string content;
};

class UpdaterTest : public support::DevstackSuite {
 protected:
  // Every test starts from an executable of version 1.2.0 in a bin directory of its own, which
  // lets the tests list that directory and find leftovers.
  void SetUp() override {
    DevstackSuite::SetUp();
    executable_ = dir_.WriteFile("bin/tarnwick", build("1.2.0"));
    ::chmod(executable_.c_str(), 0755);
  }

  static std::string hostKey() { return devstack().Get("TARNWICK_RELEASE_PUBLIC_KEY"); }

  // Where the updater looks, with the host's key unless another is given, and the executable of
  // this test.
  updater::Options options(std::string key = hostKey()) const {
    updater::Options o;
    o.apiBaseURL = devstack().Get("TARNWICK_RELEASE_API_URL");
    o.publicKey = std::move(key);
    // Captures a copy of the path, so the function stays valid however long the updater that holds
    // it lives.
    o.executablePath = [path = executable_]() -> base::Result<std::string> { return path; };
    return o;
  }

  std::shared_ptr<updater::Updater> make(const std::string& version, const std::string& repo,
                                         std::chrono::nanoseconds interval = 24h,
                                         updater::Options o = {}) const {
    // Options still pointing at GitHub are taken as not given and replaced whole, so that no test
    // asks the real service. Whoever changes one setting must therefore start from options(); a
    // key set on default options would be lost here.
    if (o.apiBaseURL == updater::kGitHubAPI)
      o = options();
    auto made = updater::New(version, kOwner, repo, interval, std::move(o));
    // A failure is recorded and a null pointer returned. The tests use the result directly, so
    // they count on the version and repository being accepted.
    EXPECT_TRUE(made) << made.error().message();
    return made ? *made : nullptr;
  }

  // Publishes a release through the host's admin route; `extra` adds the publisher's own
  // checksums.txt ("checksums_base64"), signature ("signature_base64") or none ("unsigned").
  static json publish(const std::string& repo, const std::string& tag,
                      const std::vector<File>& files, json extra = json::object()) {
    // The fields of extra are merged in last and win over those set here. The host's answer is
    // returned because it holds what the tests compare with later: the publication time, the page
    // address and the list of assets.
    json body = {{"owner", kOwner}, {"repo", repo}, {"tag", tag}, {"body", "Notes of " + tag}};
    for (const File& f : files)
      body["files"].push_back({{"name", f.name}, {"content_base64", base64(f.content)}});
    body.update(extra);
    auto answer = admin("POST", "/admin/releases", body.dump());
    EXPECT_EQ(answer.first, 201) << answer.second;
    // Parsed without exceptions: a bad answer gives a discarded value, and the check of the status
    // above has already put the text into the test's output.
    return json::parse(answer.second, nullptr, false);
  }

  // How often the release list of `repo` was asked for.
  static int requests(const std::string& repo) {
    const json counts = json::parse(admin("GET", "/admin/requests", std::nullopt).second);
    // A repository nobody asked for is missing from the counts and reads as 0. The numbers only
    // grow during a run, so the tests compare running totals.
    return counts.value("/repos/" + kOwner + "/" + repo + "/releases", 0);
  }

  // Gives an empty string both when the release has no such file and when the request fails.
  // Callers that depend on the bytes check their length.
  static std::string download(const json& release, const std::string& name) {
    for (const json& asset : release["assets"]) {
      if (asset["name"] == name) {
        net::HttpRequest request;
        request.method = "GET";
        request.url = asset["browser_download_url"].get<std::string>();
        auto answer = net::DefaultClient().Do(base::Context(), request);
        return answer ? answer->body : "";
      }
    }
    return "";
  }

  // No answer at all comes back as status 0 with the error text in place of a body, so a check of
  // the status prints the reason.
  static std::pair<int, std::string> admin(const std::string& method, const std::string& path,
                                           std::optional<std::string> body) {
    net::HttpRequest request;
    request.method = method;
    request.url = devstack().Get("TARNWICK_RELEASE_API_URL") + path;
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Devstack-Admin", devstack().Get("DEVSTACK_ADMIN_SECRET")}};
    request.body = std::move(body);
    auto answer = net::DefaultClient().Do(base::Context(), request);
    if (!answer)
      return {0, answer.error().message()};
    return {answer->status, answer->body};
  }

  // A .tar.gz holding `name` with `content`, made as a release pipeline makes one.
  std::string tarGz(const std::string& name, const std::string& content) const {
    // The directory is deleted when this function returns, so the archive is handed back as bytes
    // and not as a path.
    const support::TempDir staging;
    staging.WriteFile("pkg/" + name, content);
    const std::string archive = staging.path() + "/out.tar.gz";
    // tar prints nothing on success, and its error output is joined in, so any text at all is a
    // failure. Changing into pkg first keeps that directory out of the names in the archive.
    EXPECT_EQ(support::CommandOutput("tar -czf " + archive + " -C " + staging.path() + "/pkg " +
                                     name + " 2>&1"),
              "");
    return base::ReadFile(archive).value_or("?");
  }

  support::TempDir dir_;
  std::string executable_;
};

// Each row gets a repository with a single release and a new updater. A leading v makes no
// difference on either side, a release candidate is older than its release, and a build called dev
// is never offered anything.
TEST_F(UpdaterTest, ANewerReleaseIsAvailableWithOrWithoutTheLeadingV) {
  const struct {
    std::string current;
    std::string latest;
    bool available;
  } cases[] = {
      {"v1.2.0", "v1.3.0", true},  {"1.2.0", "1.3.0", true},   {"1.2.0", "v1.3.0", true},
      {"v1.2.0", "v1.2.0", false}, {"v1.2.0", "1.2.0", false}, {"v1.2.0", "v1.1.9", false},
      {"1.2.0", "1.1.9", false},   {"dev", "v1.3.0", false},   {"v1.3.0-rc.1", "v1.3.0", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + " against " + c.latest);
    const std::string repo = "table-" + std::to_string(++n);
    const json published = publish(repo, c.latest, {{kFileName, build(c.latest)}});
    auto info = make(c.current, repo)->CheckForUpdate(base::Context());
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->Available, c.available);
    if (c.available) {
      // Reported without the v, whichever way the tag was written.
      EXPECT_EQ(info->Version, "1.3.0");
      EXPECT_EQ(info->ReleaseDate.FormatRFC3339(), published["published_at"]);
      EXPECT_EQ(info->ReleaseURL, published["html_url"]);
      EXPECT_EQ(info->Changelog, "Notes of " + c.latest);
    } else {
      // With nothing to offer the result must equal a default one in every field, so no detail of
      // the release slips through beside Available being false.
      EXPECT_EQ(base::EncodeJson(*info), base::EncodeJson(updater::UpdateInfo{}));
    }
  }
}

// Follows the host's count of requests while several updaters look at one repository. The interval
// belongs to each updater, so a new one asks at once even though another has just done so.
TEST_F(UpdaterTest, TheHostIsAskedOncePerIntervalEvenWhenTheQuestionFails) {
  publish("twice", "v1.3.0", {{kFileName, build("1.3.0")}});
  auto daily = make("v1.2.0", "twice");
  EXPECT_TRUE(daily->CheckForUpdate(base::Context()).value().Available);
  // Still within the 24 hours: the answer is a plain \"nothing available\" without a request, not
  // the earlier result again.
  EXPECT_FALSE(daily->CheckForUpdate(base::Context()).value().Available);
  EXPECT_EQ(requests("twice"), 1);

  // Two at once: one asks.
  auto fresh = make("v1.2.0", "twice");
  auto first = std::async(std::launch::async, [&] { return fresh->CheckForUpdate({}); });
  auto second = std::async(std::launch::async, [&] { return fresh->CheckForUpdate({}); });
  // Adding the two flags counts how many callers were told of the release. Exactly one is; the
  // other finds the interval already taken.
  EXPECT_EQ(first.get().value().Available + second.get().value().Available, 1);
  EXPECT_EQ(requests("twice"), 2);

  // Once the interval has passed, the host is asked again.
  auto hasty = make("v1.2.0", "twice", 1ms);
  ASSERT_TRUE(hasty->CheckForUpdate({}));
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(hasty->CheckForUpdate({}));
  // The two requests so far plus one for each of the last two checks. The pause of 5 ms is longer
  // than the interval of 1 ms, so the second check is due again.
  EXPECT_EQ(requests("twice"), 4);

  updater::Options unreachable = options();
  unreachable.apiBaseURL = "http://127.0.0.1:9";
  auto offline = make("v1.2.0", "twice", 24h, unreachable);
  auto failed = offline->CheckForUpdate({});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("error checking for updates: GET "))
      << failed.error().message();
  // The second call succeeds with nothing available instead of failing again, which shows that no
  // new attempt was made.
  EXPECT_FALSE(offline->CheckForUpdate({}).value().Available);  // the failed question counted
}

TEST_F(UpdaterTest, ApplyInstallsTheLatestReleaseOverTheExecutable) {
  // The third row runs as v2.0.0 and still gets 1.3.0: applying installs the latest release
  // without comparing versions. In the last row the wanted line is the second one, so the search
  // has to go past a line for another file and cope with the carriage return at the end of the
  // name.
  const struct {
    std::string what;
    std::string current;
    std::vector<File> files;
    json extra = json::object();
  } cases[] = {
      {"a bare executable", "v1.2.0", {{kFileName, build("1.3.0")}}},
      {"an archive", "v1.2.0", {{kFileName + ".tar.gz", tarGz("tarnwick", build("1.3.0"))}}},
      {"an older release", "v2.0.0", {{kFileName, build("1.3.0")}}},
      {"a checksums.txt with CR LF line ends",
       "v1.2.0",
       {{kFileName, build("1.3.0")}},
       {{"checksums_base64", base64(sha256("x") + "  other\r\n" + sha256(build("1.3.0")) + "  " +
                                    kFileName + "\r\n")}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string repo = "apply-" + std::to_string(++n);
    publish(repo, "v1.3.0", c.files, c.extra);
    // Writes the old version back, since the case before has replaced it. The mode set next
    // differs from the 0755 of the fixture, so a new file that gets a fixed mode instead of the
    // old file's is noticed.
    dir_.WriteFile("bin/tarnwick", build("1.2.0"));
    ::chmod(executable_.c_str(), 0750);

    auto applied = make(c.current, repo)->ApplyUpdate(base::Context());
    ASSERT_TRUE(applied) << applied.error().message();
    // Running the file proves more than comparing it would: it is complete, executable and at the
    // expected path.
    EXPECT_EQ(support::CommandOutput(executable_ + " --version"), "1.3.0\n");
    struct stat st {};
    ASSERT_EQ(::stat(executable_.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Only the executable may remain; a temporary or backup file left behind would be listed here.
    EXPECT_EQ(support::EntryNames(dir_.path() + "/bin"), std::vector<std::string>{"tarnwick"});
  }
}

// Each row spoils one thing in a release that would otherwise install, and names the part of the
// message that must point to it. The executable is written once, in SetUp, and never put back in
// the loop, so a change made by any row would show.
TEST_F(UpdaterTest, RefusedReleasesLeaveTheExecutableByteForByte) {
  const std::string good = build("1.3.0");
  // The correct line: digest, two spaces, file name. The malformed row differs from it by a single
  // space.
  const std::string sums = sha256(good) + "  " + kFileName + "\n";
  // A signature the host made with its own key, over another file.
  const json other = publish("signed-elsewhere", "v1.0.0", {{"notes_linux.txt", "x"}});
  const std::string foreign_signature = download(other, "checksums.txt.sig");
  // An Ed25519 signature is always 64 bytes. Without this check a failed download would hand an
  // empty signature to the row, which could then be refused for another reason than the one it is
  // meant to test.
  ASSERT_EQ(foreign_signature.size(), 64u);
  const support::Ed25519Key stranger;
  // An older release, signed by the host: its files, checksums.txt and signature presented
  // whole under a newer tag.
  const json old = publish("older", "v1.0.0", {{kFileName, build("1.0.0")}});
  const std::string old_sums = download(old, "checksums.txt");
  const std::string old_signature = download(old, "checksums.txt.sig");
  ASSERT_EQ(old_signature.size(), 64u);

  // The row with the stranger's key signs the right text for the right tag, so only the key is
  // wrong. In the last row key, sums and file all belong together; it is refused because the
  // signed text includes the tag, and v1.0.0 was signed, not v1.3.0.
  const struct {
    std::string what;
    std::vector<File> files;
    json extra;
    std::string error;  // what the message holds after "error applying update: "
  } cases[] = {
      {"a different digest",
       {{kFileName, good}},
       {{"checksums_base64", base64(sha256("tampered") + "  " + kFileName + "\n")}},
       "checksum mismatch for " + kFileName},
      {"no line for the file",
       {{kFileName, good}},
       {{"checksums_base64", base64(sha256(good) + "  another_file\n")}},
       "checksums.txt has no line for \"" + kFileName + "\""},
      {"a malformed checksums.txt",
       {{kFileName, good}},
       {{"checksums_base64", base64(sha256(good) + " " + kFileName + "\n")}},
       "malformed checksums.txt: line 1"},
      {"an archive without the executable",
       {{kFileName + ".tar.gz", tarGz("helper", good)}},
       json::object(),
       "no executable named \"tarnwick\""},
      {"an unsigned release", {{kFileName, good}}, {{"unsigned", true}}, "is not signed"},
      {"a signature of another file",
       {{kFileName, good}},
       {{"signature_base64", base64(foreign_signature)}},
       "the signature of checksums.txt does not match the release key"},
      {"a signature by another key",
       {{kFileName, good}},
       {{"checksums_base64", base64(sums)},
        {"signature_base64", base64(stranger.Sign(updater::SignedText("v1.3.0", sums)))}},
       "the signature of checksums.txt does not match the release key"},
      {"an older signed release under a newer tag",
       {{kFileName, build("1.0.0")}},
       {{"checksums_base64", base64(old_sums)}, {"signature_base64", base64(old_signature)}},
       "release v1.3.0: the signature of checksums.txt does not match the release key"},
  };
  // The number becomes part of the repository's name, and refuse-5, the unsigned release, is used
  // again after the loop. Rows added or moved before it change which release that name means.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string repo = "refuse-" + std::to_string(++n);
    publish(repo, "v1.3.0", c.files, c.extra);
    auto applied = make("v1.2.0", repo)->ApplyUpdate(base::Context());
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().message().starts_with("error applying update: "))
        << applied.error().message();
    EXPECT_NE(applied.error().message().find(c.error), std::string::npos)
        << applied.error().message();
    EXPECT_EQ(base::ReadFile(executable_).value_or("?"), build("1.2.0"));
    EXPECT_EQ(support::EntryNames(dir_.path() + "/bin"), std::vector<std::string>{"tarnwick"});
  }

  // The stranger's release installs once the updater trusts the stranger's key, and an updater
  // without a key trusts checksums.txt alone; the same updater with ours refuses it (above).
  publish("stranger", "v1.3.0", {{kFileName, good}},
          {{"checksums_base64", base64(sums)},
           {"signature_base64", base64(stranger.Sign(updater::SignedText("v1.3.0", sums)))}});
  EXPECT_TRUE(make("v1.2.0", "stranger", 24h, options(stranger.PublicKeyBase64()))
                  ->ApplyUpdate(base::Context()));
  // Puts the old version back, so that the last check shows the second update at work and not the
  // result of the first.
  dir_.WriteFile("bin/tarnwick", build("1.2.0"));
  EXPECT_TRUE(make("v1.2.0", "refuse-5", 24h, options(""))->ApplyUpdate(base::Context()));
  EXPECT_EQ(base::ReadFile(executable_).value_or("?"), good);
}

// Goes through the obstacles that are not the release's fault: a directory that cannot be written,
// no matching file, a host that cannot be reached and an executable that cannot be found. Each has
// its own message, so the user can tell them apart.
TEST_F(UpdaterTest, ApplyReportsWhatStoppedIt) {
  publish("locked", "v1.3.0", {{kFileName, build("1.3.0")}});
  {
    // The directory is read-only just for this block; the steps after it need it back to normal.
    // Some processes, such as those of root, can write regardless, and then the skip ends the
    // whole test here, with the later steps not run.
    const support::ReadOnlyDir read_only(dir_.path() + "/bin");
    if (!read_only.Ok())
      GTEST_SKIP() << "cannot make a directory this process cannot write";
    auto applied = make("v1.2.0", "locked")->ApplyUpdate(base::Context());
    ASSERT_FALSE(applied);
    EXPECT_TRUE(
        applied.error().message().starts_with("error applying update: create new "
                                              "executable in " +
                                              dir_.path() + "/bin: "))
        << applied.error().message();
  }
  // The new file is created beside the executable before anything is replaced, so a failure at
  // that point must leave the old one complete and alone in its directory.
  EXPECT_EQ(base::ReadFile(executable_).value_or("?"), build("1.2.0"));
  EXPECT_EQ(support::EntryNames(dir_.path() + "/bin"), std::vector<std::string>{"tarnwick"});

  // A repository whose only release has no file for this platform, or none at all.
  publish("elsewhere", "v1.3.0", {{"tarnwick_darwin_amd64", build("1.3.0")}});
  // The first has a release, but only for another system; the second was never published. Both end
  // in the same message.
  for (const std::string repo : {"elsewhere", "empty"}) {
    auto applied = make("v1.2.0", repo)->ApplyUpdate(base::Context());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "no release found");
  }

  updater::Options unreachable = options();
  unreachable.apiBaseURL = "http://127.0.0.1:9";
  auto applied = make("v1.2.0", "locked", 24h, unreachable)->ApplyUpdate(base::Context());
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().message().starts_with("error detecting latest release: GET "))
      << applied.error().message();

  updater::Options lost = options();
  lost.executablePath = []() -> base::Result<std::string> {
    return base::Fail("readlink /proc/self/exe: no such file or directory");
  };
  applied = make("v1.2.0", "locked", 24h, lost)->ApplyUpdate(base::Context());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(),
            "error getting executable path: readlink /proc/self/exe: no such file or directory");
}

// The application: the start-up check announces the release, the page's check within the day
// asks nothing, and the update reports its progress.
class AppUpdateTest : public UpdaterTest {
 protected:
  // Builds the application with the test's updater settings and starts it. The check delay is cut
  // to 50 ms so that the start-up check comes soon, and the API client gets a loopback address
  // because these tests need nothing from it. The shell is passed by pointer and must outlive the
  // application, so the tests declare it first.
  std::unique_ptr<app::App> start(const std::string& version, const std::string& repo,
                                  shell::RecordingShell& shell) const {
    app::UpdateOptions update;
    update.owner = kOwner;
    update.repo = repo;
    update.updater = options();
    update.checkDelay = 50ms;
    auto client =
        std::make_shared<api::Client>("http://127.0.0.1:9", std::make_shared<net::HttpClient>());
    auto application =
        std::make_unique<app::App>(client, nullptr, version, cloud::CloudManagerOptions{},
                                   app::SignInTiming{}, std::move(update));
    application->startup(&shell);
    return application;
  }

  // Names in the order in which the events were emitted, so one comparison covers both which
  // events came and their sequence.
  static std::vector<std::string> names(const shell::RecordingShell& shell) {
    std::vector<std::string> out;
    for (const auto& e : shell.Events())
      out.push_back(e.name);
    return out;
  }
};

TEST_F(AppUpdateTest, StartupAnnouncesTheReleaseAndApplyReportsItsProgress) {
  const json published = publish("app", "v1.3.0", {{kFileName, build("1.3.0")}});
  shell::RecordingShell shell;
  auto application = start("v1.2.0", "app", shell);
  // The start-up check runs in the background after its delay, so the test waits for the event,
  // for up to 10 seconds, instead of sleeping for a fixed time.
  ASSERT_TRUE(support::WaitUntil([&] { return !shell.Events().empty(); }, 10000ms));
  const auto announced = shell.Events().front();
  EXPECT_EQ(announced.name, "update:available");
  EXPECT_EQ(announced.payload, (json{{"version", "1.3.0"},
                                     {"releaseDate", published["published_at"]},
                                     {"changelog", "Notes of v1.3.0"}}));

  // The start-up check took the day's question.
  EXPECT_FALSE(application->CheckForUpdates().value().Available);
  EXPECT_EQ(requests("app"), 1);

  ASSERT_TRUE(application->ApplyUpdate());
  EXPECT_EQ(support::CommandOutput(executable_ + " --version"), "1.3.0\n");
  const auto events = shell.Events();
  // Three in all: the announcement and the two from applying. The check asked for by hand in
  // between added none.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].name, "update:downloading");
  EXPECT_EQ(events[1].payload, true);
  EXPECT_EQ(events[2].name, "update:complete");
  EXPECT_EQ(events[2].payload, true);
  application->shutdown(&shell);
}

TEST_F(AppUpdateTest, ARefusedUpdateIsReportedAndADevBuildHasNoUpdater) {
  publish("app-unsigned", "v1.3.0", {{kFileName, build("1.3.0")}}, {{"unsigned", true}});
  shell::RecordingShell shell;
  auto application = start("v1.2.0", "app-unsigned", shell);
  // First the request, then the event: if the announcement fails to come, it is clear whether the
  // host was asked at all.
  ASSERT_TRUE(support::WaitUntil([&] { return requests("app-unsigned") == 1; }, 10000ms));
  ASSERT_TRUE(support::WaitUntil([&] { return !shell.Events().empty(); }, 10000ms));
  auto applied = application->ApplyUpdate();
  ASSERT_FALSE(applied);
  const auto events = shell.Events();
  // The unsigned release is still announced, because the signature matters only when the update is
  // applied. The refusal then comes after the download event and takes the place of
  // update:complete.
  ASSERT_EQ(names(shell),
            (std::vector<std::string>{"update:available", "update:downloading", "update:error"}));
  // The shell gets the same text that the caller gets, so the page and the returned error cannot
  // disagree.
  EXPECT_EQ(events[2].payload, applied.error().message());
  EXPECT_NE(applied.error().message().find("is not signed"), std::string::npos);
  EXPECT_EQ(base::ReadFile(executable_).value_or("?"), build("1.2.0"));
  application->shutdown(&shell);

  for (const std::string version : {"dev", ""}) {
    shell::RecordingShell quiet;
    auto dev = start(version, "app-unsigned", quiet);
    // Long enough for a start-up check to have run if there were one, so the empty list of events
    // below means something.
    std::this_thread::sleep_for(200ms);  // four times the check's delay
    EXPECT_FALSE(dev->CheckForUpdates().value().Available);
    auto refused = dev->ApplyUpdate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "updater not initialized");
    // The refused update is told to the caller alone; without an updater not even
    // update:downloading or update:error is sent.
    EXPECT_TRUE(quiet.Events().empty());
    dev->shutdown(&quiet);
  }
  // The start-up check and the update asked; the builds without an updater did not.
  EXPECT_EQ(requests("app-unsigned"), 2);
}

}  // namespace
