// The client and the ranged get against small scripted servers on loopback that answer what a
// storage service must not be trusted with: a redirect, a range other than the one asked for,
// another version of the object in the middle of a download.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "storage/client.h"
#include "storage/errors.h"
#include "storage/parallel_get.h"
#include "support/http_server.h"
#include "support/pattern_bytes.h"

namespace storage {
namespace {

// A 206 answer. Sent chunked: httplib applies the request's Range itself to a body of known
// length, and would put its own Content-Range beside the scripted one.
void answerPartial(httplib::Response& res, const std::string& content_range, std::string bytes,
                   const std::string& etag = "\"v1\"") {
  res.status = 206;
  res.set_header("Content-Range", content_range);
  res.set_header("ETag", etag);
  // The provider runs after the handler has returned, so it must own the bytes; they are moved
  // into the lambda. It sends them in one piece and then marks the end.
  res.set_chunked_content_provider(
      "application/octet-stream", [bytes = std::move(bytes)](std::size_t, httplib::DataSink& sink) {
        sink.write(bytes.data(), bytes.size());
        sink.done();
        return true;
      });
}

// Drops the value and keeps the outcome, so that calls with different result types fit into one
// table.
base::Status statusOf(const auto& result) {
  if (result)
    return {};
  return base::Fail(result.error());
}

// Keeps what a get writes, in memory.
class MemoryWriter : public PositionalWriter {
 public:
  // Grows the buffer to the end of the write and fills gaps with zeros: four bytes at offset 10 of
  // an empty buffer make it 14 long. Bytes written at a wrong place thus show up in a comparison.
  // The lock allows writes from several threads.
  base::Status WriteAt(std::uint64_t offset, std::string_view bytes) override {
    std::lock_guard lock(mu_);
    if (bytes_.size() < offset + bytes.size())
      bytes_.resize(static_cast<std::size_t>(offset + bytes.size()), '\0');
    bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    return {};
  }
  std::string bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
  }

 private:
  std::mutex mu_;
  std::string bytes_;
};

// The server is not running when a test begins. Each test registers its handlers, starts the
// server and then makes the client from its URL.
class ScriptedAnswersTest : public ::testing::Test {
 protected:
  // Returns null after a recorded failure, since a fatal assertion cannot be used in a function
  // with a result; each test checks for null before using it.
  std::unique_ptr<Client> client() const {
    auto made = Client::Create(
        {.credentials = {"AKID", "secret", "session-token"}, .endpoint = storage_.url()});
    EXPECT_TRUE(made) << made.error().message();
    return made ? std::move(*made) : nullptr;
  }

  base::Context ctx_;
  support::TestHttpServer storage_;
};

TEST_F(ScriptedAnswersTest, RedirectsAreNotFollowed) {
  support::TestHttpServer elsewhere;
  std::atomic<int> reached = 0;
  const auto count = [&reached](const httplib::Request&, httplib::Response&) { ++reached; };
  // httplib sends HEAD requests to the GET handlers, so these four count a followed HEAD as well.
  elsewhere.server().Get(".*", count).Put(".*", count).Post(".*", count).Delete(".*", count);
  elsewhere.Start();

  // Atomic because the server's threads read it while the test changes it between rounds.
  std::atomic<int> status = 0;
  const auto redirect = [&](const httplib::Request& req, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", elsewhere.url() + req.path);
  };
  storage_.server().Get(".*", redirect).Put(".*", redirect).Post(".*", redirect);
  storage_.Start();
  const auto c = client();
  ASSERT_NE(c, nullptr);
  const std::string body = "bytes that must stay with this host";
  const ObjectSink sink = [](std::uint64_t, std::string_view) { return base::Status(); };

  for (const int code : {301, 307}) {
    status = code;
    // The calls are made while the array is being filled, so status has to be set before it.
    const std::pair<std::string, base::Status> calls[] = {
        {"HEAD", statusOf(c->HeadObject(ctx_, "b", "k"))},
        {"GET", statusOf(c->GetObject(ctx_, "b", "k", ByteRange{0, 10}, sink))},
        {"PUT", statusOf(c->PutObject(ctx_, "b", "k", BodyOf(body)))},
        {"POST", statusOf(c->CreateMultipartUpload(ctx_, "b", "k"))},
    };
    for (const auto& [method, result] : calls) {
      SCOPED_TRACE(fmt::format("{} answered {}", method, code));
      ASSERT_FALSE(result);
      // AsServiceError does not search the chain, so the refusal must be the returned error
      // itself.
      const ServiceError* refusal = AsServiceError(result.error());
      ASSERT_NE(refusal, nullptr) << result.error().message();
      EXPECT_EQ(refusal->status, code);
      EXPECT_EQ(refusal->message,
                fmt::format("redirect to \"{}/b/k\" not followed", elsewhere.url()));
    }
  }
  // Checked once after both codes: none of the eight calls may have reached the second server,
  // with or without its body.
  EXPECT_EQ(reached.load(), 0);
}

TEST_F(ScriptedAnswersTest, APartialAnswerForOtherBytesIsRefusedBeforeTheSinkSeesIt) {
  std::mutex mu;
  std::string content_range;  // guarded by mu
  storage_.server().Get("/b/k", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    answerPartial(res, content_range, std::string(10, 'x'));
  });
  storage_.Start();
  const auto c = client();
  ASSERT_NE(c, nullptr);

  struct Case {
    std::string name;
    ByteRange asked;
    std::string content_range;
    bool taken;
  };
  // Bytes 10-19 of a 100-byte object, unless said otherwise.
  for (const Case& t : {
           // Offset 10 and length 10 ask for bytes 10-19. An answer may stop early only where the
           // object does: 10-14 of 100 is refused, while 95-99 is right for a request that runs to
           // 104.
           Case{"starts later", {10, 10}, "bytes 11-20/100", false},
           Case{"starts earlier", {10, 10}, "bytes 0-9/100", false},
           Case{"ends early inside the object", {10, 10}, "bytes 10-14/100", false},
           Case{"ends past the range", {10, 10}, "bytes 10-29/100", false},
           Case{"ends with the object", {95, 10}, "bytes 95-99/100", true},
       }) {
    SCOPED_TRACE(t.name);
    {
      // The lock ends with this block. Held during GetObject, it would block the handler, which
      // takes the same mutex, and the request could not finish.
      std::lock_guard lock(mu);
      content_range = t.content_range;
    }
    // Records the offsets handed to the sink. They count from the start of the object, so the
    // accepted case begins at 95, not 0.
    std::vector<std::uint64_t> handed;
    auto got = c->GetObject(ctx_, "b", "k", t.asked, [&](std::uint64_t offset, std::string_view) {
      handed.push_back(offset);
      return base::Status();
    });
    if (t.taken) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->object_size, 100u);
      EXPECT_EQ(handed, std::vector<std::uint64_t>{95});
      continue;
    }
    ASSERT_FALSE(got);
    // Compares just the end, as other text may stand before it. The range is printed with its last
    // byte included: 10 + 10 - 1 = 19.
    EXPECT_TRUE(got.error().message().ends_with(
        fmt::format("the answer for bytes {}-{} has the wrong Content-Range \"{}\"", t.asked.offset,
                    t.asked.offset + t.asked.length - 1, t.content_range)))
        << got.error().message();
    // Checking the header after the fact would not do, because a sink may already have written the
    // wrong bytes.
    EXPECT_TRUE(handed.empty());
  }
}

TEST_F(ScriptedAnswersTest, AnotherVersionInALaterPartIsNotWritten) {
  constexpr std::uint64_t kPart = 10;
  const std::string first = support::PatternBytes(3 * kPart, 1);
  // The first GET of a download gets the first version, every later one the replacement, from a
  // server that ignores If-Match: the client's own check of the answer is what stops it.
  std::mutex mu;
  std::string replacement;            // guarded by mu
  std::vector<std::string> if_match;  // of each GET; guarded by mu
  storage_.server().Get("/b/k", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    // The list of If-Match values doubles as the request counter: empty means that this is the
    // first GET. It must be read before the push below.
    const bool replaced = !if_match.empty();
    if_match.push_back(req.get_header_value("If-Match"));
    const std::string& bytes = replaced ? replacement : first;
    const auto from = static_cast<std::size_t>(req.ranges.at(0).first);
    // Range ends are inclusive, so the last valid index is size - 1. Part 2 asks for 10-19 and
    // gets ten bytes, labelled "bytes 10-19/30" or "/40" with the total of the version served.
    const auto last = std::min(static_cast<std::size_t>(req.ranges.at(0).second), bytes.size() - 1);
    answerPartial(res, fmt::format("bytes {}-{}/{}", from, last, bytes.size()),
                  bytes.substr(from, last - from + 1), replaced ? "\"v2\"" : "\"v1\"");
  });
  storage_.Start();
  const auto c = client();
  ASSERT_NE(c, nullptr);

  struct Case {
    std::string name;
    std::string replacement;
    std::string error;
  };
  for (const Case& t : {
           // With equal sizes only the ETag gives the change away. In the second case both differ,
           // and the size is what the error names.
           Case{"same size", support::PatternBytes(3 * kPart, 2),
                "part 2 of 3: object changed during download: its ETag is \"v2\", not \"v1\""},
           Case{"other size", support::PatternBytes(4 * kPart, 2),
                "part 2 of 3: object changed during download: its size is 40, not 30"},
       }) {
    SCOPED_TRACE(t.name);
    {
      std::lock_guard lock(mu);
      replacement = t.replacement;
      // Clearing the list makes the next GET count as the first again, so each case starts with
      // the original version.
      if_match.clear();
    }
    MemoryWriter writer;
    // One part in flight fixes the order: part 1 is the first GET and part 2 the second, which
    // makes the error text and the list of requests predictable. With several in flight, any part
    // could meet the replacement first.
    auto got = ParallelGet(ctx_, *c, "b", "k", writer,
                           {.part_size = kPart, .parts_in_flight = 1, .write_buffer_size = 4});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), t.error);
    // Part 1 stays written after the failure, and nothing of part 2 may follow it.
    EXPECT_EQ(writer.bytes(), first.substr(0, kPart)) << "bytes of the replacement were written";
    std::lock_guard lock(mu);
    // The first GET has no ETag to ask for yet; the second names the one it learned. There is no
    // third entry, so part 3 was not requested after the failure.
    EXPECT_EQ(if_match, (std::vector<std::string>{"", "\"v1\""}));
  }
}

}  // namespace
}  // namespace storage
