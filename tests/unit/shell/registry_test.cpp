/*
 * Drives the registry with a sample object whose operations are bound by name, and checks the way
 * from a JSON argument array to a C++ call and back to a JSON result or an error. A call passes
 * the name lookup, the argument checks, an optional guard and then the operation. A failure before
 * the guard is marked as a bad call, while a refusal by the guard or the operation is not. Error
 * texts and descriptions are compared literally, so a change of wording or key order shows up
 * here. The sample counts its touches, which lets tests tell whether an operation really ran.
 */
#include "shell/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/binding.h"

namespace shell::registry_test {

// Travels both ways: Rename decodes it from an argument and Root encodes it as a result. Its JSON
// keys come from the Record specialization below.
struct Folder {
  std::string ID;
  std::string Name;
  std::optional<std::string> ParentID;
  std::int64_t SizeBytes = 0;
};

// The other way to become JSON: this type brings its own ToJson and needs no Record. kName is the
// result kind that descriptions show for it.
struct Counts {
  static constexpr std::string_view kName = "Counts";
  int files = 0;
  nlohmann::json ToJson() const { return {{"total_files", files}}; }
};

// An object whose operations cover every argument and result form the page meets.
class Sample {
 public:
  // The three parameters take text as a view, a reference and a value, so one call covers each way
  // of handing over a decoded string.
  std::string Join(std::string_view a, const std::string& b, std::string c) const {
    return std::string(a) + b + c;
  }
  // The two integer widths give each argument its own accepted range, taken from the parameter
  // type.
  std::int64_t Add(std::int64_t a, int b) const { return a + b; }
  bool Not(bool b) const { return !b; }
  std::uint64_t Size(std::uint64_t bytes) const { return bytes; }
  double Half(double x) const { return x / 2; }
  // The fallback text makes a JSON null visible in the result, apart from any identifier the
  // caller could have sent.
  std::string Parent(std::optional<std::string> parent) const { return parent.value_or("<none>"); }
  std::size_t Count(const std::vector<std::string>& paths) const { return paths.size(); }
  // Not const, unlike its neighbours, so binding has to accept both kinds of member function.
  std::string Rename(const Folder& folder) { return folder.ID + ":" + folder.Name; }

  // The count is the one side effect here. Tests read it to prove that a call reached this very
  // object, or that a rejected call did not.
  void Touch() { ++touched; }
  base::Status Refuse() const { return base::Fail("not logged in"); }
  base::Status Accept() const { return {}; }
  base::Result<Folder> Root() const { return Folder{"root", "Root", std::nullopt, 0}; }
  // A successful empty list, which must come out as [] and not as null.
  base::Result<std::vector<Folder>> None() const { return std::vector<Folder>{}; }
  base::Result<std::vector<Folder>> Broken() const {
    // Wrapping joins the two texts with a colon, so the caller reads "failed to get folders:
    // status 500".
    return base::Fail(base::Wrap("failed to get folders", base::Error("status 500")));
  }
  std::optional<Folder> Missing() const { return std::nullopt; }
  Counts Counted() const { return {3}; }
  // A value paired with a possible error. When the error is set it becomes the outcome and the
  // empty Counts is dropped; otherwise only the Counts is returned, without a pair around it.
  std::pair<Counts, std::optional<base::Error>> CountedWithError(bool fail) const {
    if (fail)
      return {Counts{}, base::Error("path does not exist: /nowhere")};
    return {Counts{7}, std::nullopt};
  }
  // An exception must not escape the registry: it comes back as an ordinary error, prefixed with
  // the object and operation name.
  int Throws() const { throw std::runtime_error("boom"); }

  int touched = 0;
};

}  // namespace shell::registry_test

// Stands outside the shell namespace because a specialization has to be declared in a namespace
// that encloses base. It must also come before the fixture, whose Bind calls need it to convert
// folders.
template <>
struct base::Record<shell::registry_test::Folder> {
  using F = shell::registry_test::Folder;
  static constexpr std::string_view kName = "Folder";
  // The order of this tuple is the order of keys in the output. The second string is the JSON key,
  // used for reading, writing and decode errors such as "Folder.id". An empty ParentID is left
  // out, while a SizeBytes of 0 is still written, since only the former carries kOmitEmpty.
  static constexpr auto kFields =
      std::make_tuple(base::Field("ID", "id", &F::ID), base::Field("Name", "name", &F::Name),
                      base::Field("ParentID", "parent_id", &F::ParentID, base::kOmitEmpty),
                      base::Field("SizeBytes", "size_bytes", &F::SizeBytes));
};

namespace shell::registry_test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// GoogleTest builds a new fixture for each test, so the touch count starts at 0 every time.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    // Argument names are listed in parameter order and reappear in errors and descriptions. A bare
    // name takes whatever the C++ type allows; Id, IdOrEmpty and NonNegative narrow that further.
    // So "a" of Join refuses an empty text, "b" allows it, and "c" accepts any text.
    Binder(registry, "Sample", sample)
        .Bind("Join", &Sample::Join, {Id("a"), IdOrEmpty("b"), "c"})
        .Bind("Add", &Sample::Add, {"a", NonNegative("b")})
        .Bind("Not", &Sample::Not, {"b"})
        .Bind("Size", &Sample::Size, {"bytes"})
        .Bind("Half", &Sample::Half, {"x"})
        .Bind("Parent", &Sample::Parent, {Id("parent")})
        .Bind("Count", &Sample::Count, {"paths"})
        .Bind("Rename", &Sample::Rename, {"folder"})
        .Bind("Touch", &Sample::Touch)
        .Bind("Refuse", &Sample::Refuse)
        .Bind("Accept", &Sample::Accept)
        .Bind("Root", &Sample::Root)
        .Bind("None", &Sample::None)
        .Bind("Broken", &Sample::Broken)
        .Bind("Missing", &Sample::Missing)
        .Bind("Counted", &Sample::Counted)
        .Bind("CountedWithError", &Sample::CountedWithError, {"fail"})
        .Bind("Throws", &Sample::Throws);
  }

  // The args value is the whole argument list as one JSON array, so an operation without
  // parameters still needs an empty array.
  CallResult call(std::string_view operation, const json& args) {
    return registry.Call("Sample", operation, args);
  }

  // Declared before the registry and therefore destroyed after it, so the bound operations do not
  // outlive the object they act on.
  Sample sample;
  Registry registry;
};

// One call with its expected outcome. The error is the complete message, in which arguments are
// counted from 1.
struct ArgumentCase {
  std::string operation;
  json args;
  std::string error;  // empty: accepted
};

// The count is checked as well as each argument's type and range, with no coercion: 0 is not a
// boolean and "3" is not a number, though the integer 3 is fine where a number is wanted.
TEST_F(RegistryTest, ChecksArgumentCountsAndTypes) {
  // Some rows guard narrow edges. 4294967296 is 2^32 and would become 0 if cut to a 32-bit int,
  // passing the non-negative check, so the range must be tested before narrowing. "a..b" is
  // accepted because an identifier is refused only when "." or ".." is the whole text. For Parent,
  // null is a valid absence while an empty text is not. An empty array counts as a list of texts
  // in the message for Rename.
  const std::vector<ArgumentCase> cases = {
      {"Join", json::array({"a", "b", "c"}), ""},
      {"Join", json::array({"a", "b"}), "Sample.Join takes 3 arguments, not 2"},
      {"Join", json::array({"a", "b", "c", "d"}), "Sample.Join takes 3 arguments, not 4"},
      {"Touch", json::array({1}), "Sample.Touch takes 0 arguments, not 1"},
      {"Not", json::array(), "Sample.Not takes 1 argument, not 0"},
      {"Join", json::array({"a", 2, "c"}),
       "Sample.Join: argument 2 (b) must be a text, not the number 2"},
      {"Join", json::array({"a", "b", nullptr}),
       "Sample.Join: argument 3 (c) must be a text, not null"},
      // Identifiers: nothing that would change the path a request lands on.
      {"Join", json::array({"", "b", "c"}),
       "Sample.Join: argument 1 (a) must be an identifier, not an empty text"},
      {"Join", json::array({".", "b", "c"}),
       "Sample.Join: argument 1 (a) must be an identifier, not \".\""},
      {"Join", json::array({"a", "..", "c"}),
       "Sample.Join: argument 2 (b) must be an identifier or empty, not \"..\""},
      {"Join", json::array({"a..b", "", ""}), ""},
      {"Parent", json::array({""}),
       "Sample.Parent: argument 1 (parent) must be an identifier, not an empty text"},
      {"Parent", json::array({".."}),
       "Sample.Parent: argument 1 (parent) must be an identifier, not \"..\""},
      {"Add", json::array({-4, 2}), ""},
      {"Add", json::array({1.5, 2}),
       "Sample.Add: argument 1 (a) must be an integer from -9223372036854775808 to "
       "9223372036854775807, not the number 1.5"},
      {"Add", json::array({1, "2"}),
       "Sample.Add: argument 2 (b) must be an integer from 0 to 2147483647, not a text"},
      {"Add", json::array({1, -1}),
       "Sample.Add: argument 2 (b) must be an integer from 0 to 2147483647, not the number -1"},
      {"Add", json::array({1, 0}), ""},
      {"Add", json::array({1, 4294967296LL}),
       "Sample.Add: argument 2 (b) must be an integer from 0 to 2147483647, not the number "
       "4294967296"},
      {"Size", json::array({-1}),
       "Sample.Size: argument 1 (bytes) must be an integer from 0 to 18446744073709551615, not the "
       "number -1"},
      {"Size", json::array({true}),
       "Sample.Size: argument 1 (bytes) must be an integer from 0 to 18446744073709551615, not a "
       "boolean"},
      {"Not", json::array({true}), ""},
      {"Not", json::array({0}), "Sample.Not: argument 1 (b) must be a boolean, not the number 0"},
      {"Half", json::array({3}), ""},
      {"Half", json::array({"3"}), "Sample.Half: argument 1 (x) must be a number, not a text"},
      {"Parent", json::array({nullptr}), ""},
      {"Parent", json::array({"f1"}), ""},
      {"Parent", json::array({7}),
       "Sample.Parent: argument 1 (parent) must be a text or null, not the number 7"},
      {"Count", json::array({json::array({"a", "b"})}), ""},
      {"Count", json::array({json::array({"a", 2})}),
       "Sample.Count: argument 1 (paths) must be a list of texts, not a list holding the number 2"},
      {"Count", json::array({"a"}),
       "Sample.Count: argument 1 (paths) must be a list of texts, not a text"},
      {"Rename", json::array({{{"id", "f1"}, {"name", "Docs"}}}), ""},
      {"Rename", json::array({json::array()}),
       "Sample.Rename: argument 1 (folder) must be an object, not a list of texts"},
      {"Rename", json::array({{{"id", 5}}}),
       "Sample.Rename: argument 1 (folder): json: cannot unmarshal number into Go struct field "
       "Folder.id of type string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.args.dump());
    const CallResult result = call(c.operation, c.args);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not read
      // from a successful result.
      EXPECT_TRUE(result.has_value()) << result.error().error.message();
    } else {
      // Stops the test here, because reading error() from a result that holds a value is
      // undefined.
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().bad_call);
      EXPECT_EQ(result.error().error.message(), c.error);
    }
  }
}

// Compares results computed from the arguments, so a value that was swapped, rounded or lost on
// the way would show.
TEST_F(RegistryTest, PassesDecodedArgumentsThrough) {
  EXPECT_EQ(call("Join", json::array({"a", "b", "c"})), ordered_json("abc"));
  // The first argument is -(2^53 + 1), which a double cannot hold. Passing through one would round
  // it to -9007199254740992 and give a sum ending in 990 instead of 991.
  EXPECT_EQ(call("Add", json::array({-9007199254740993LL, 2})), ordered_json(-9007199254740991LL));
  // The largest unsigned 64-bit value, beyond the signed range, must survive both decoding and
  // encoding.
  EXPECT_EQ(call("Size", json::array({18446744073709551615ULL})),
            ordered_json(18446744073709551615ULL));
  EXPECT_EQ(call("Parent", json::array({nullptr})), ordered_json("<none>"));
  EXPECT_EQ(call("Parent", json::array({"f1"})), ordered_json("f1"));
  EXPECT_EQ(call("Count", json::array({json::array({"a", "b", "c"})})), ordered_json(3));
  // The unknown key "extra" is ignored, and the fields missing from the object do not prevent the
  // call.
  EXPECT_EQ(call("Rename", json::array({{{"id", "f1"}, {"name", "Docs"}, {"extra", 1}}})),
            ordered_json("f1:Docs"));
  // An operation returning void answers with JSON null, and the count below shows it ran exactly
  // once on the fixture's own object.
  EXPECT_EQ(call("Touch", json::array()), ordered_json());
  EXPECT_EQ(sample.touched, 1);
}

// Covers each result form on success: a plain value, a status, a record, a list, an optional and a
// type with its own JSON form.
TEST_F(RegistryTest, ConvertsResults) {
  EXPECT_EQ(call("Accept", json::array()), ordered_json());
  EXPECT_EQ(call("Half", json::array({3})), ordered_json(1.5));
  EXPECT_EQ(call("Not", json::array({false})), ordered_json(true));
  // Records with their JSON keys in declaration order; absent values as null.
  const CallResult root = call("Root", json::array());
  ASSERT_TRUE(root.has_value());
  // Compared as text so that key order counts too. The parent is absent here and its key is
  // missing, not null.
  EXPECT_EQ(root->dump(), R"({"id":"root","name":"Root","size_bytes":0})");
  EXPECT_EQ(call("None", json::array()), ordered_json::array());
  EXPECT_EQ(call("Missing", json::array()), ordered_json());
  // A type's own JSON form, also when it comes with a possible error.
  EXPECT_EQ(call("Counted", json::array()), ordered_json({{"total_files", 3}}));
  EXPECT_EQ(call("CountedWithError", json::array({false})), ordered_json({{"total_files", 7}}));
}

// These calls are well formed, so the failure belongs to the operation: bad_call stays false and
// the operation's text arrives unchanged. Only a thrown exception gets a prefix naming the
// operation.
TEST_F(RegistryTest, AnOperationsErrorIsTheRejectionText) {
  struct Case {
    std::string operation;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Refuse", json::array(), "not logged in"},
      {"Broken", json::array(), "failed to get folders: status 500"},
      {"CountedWithError", json::array({true}), "path does not exist: /nowhere"},
      {"Throws", json::array(), "Sample.Throws failed: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const CallResult result = call(c.operation, c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().bad_call);
    EXPECT_EQ(result.error().error.message(), c.error);
  }
}

// The object is looked up first, then the operation, then the shape of the arguments. An empty
// JSON object or null is not taken as "no arguments", even for Touch, which has none.
TEST_F(RegistryTest, UnknownNamesAndNonArrayArgumentsAreBadCalls) {
  // The calls run while this table is being built, so the loop only inspects outcomes that are
  // already there.
  const std::vector<std::pair<CallResult, std::string>> cases = {
      {registry.Call("Nope", "Join", json::array()), "unknown object \"Nope\""},
      {registry.Call("Sample", "Nope", json::array()), "unknown operation \"Sample.Nope\""},
      {registry.Call("Sample", "Touch", json::object()),
       "Sample.Touch: the arguments must be a JSON array"},
      {registry.Call("Sample", "Touch", nullptr),
       "Sample.Touch: the arguments must be a JSON array"},
  };
  for (const auto& [result, error] : cases) {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().bad_call);
    EXPECT_EQ(result.error().error.message(), error);
  }
  // Neither malformed Touch call may have reached the sample.
  EXPECT_EQ(sample.touched, 0);
}

// Uses Add directly, without a Binder, so the handlers receive the raw JSON and the description is
// whatever was passed, or {} when none was given.
TEST_F(RegistryTest, DescribesObjectsInTheOrderTheyWereAdded) {
  Registry r;
  r.Add("App", "Greet", [](const json&) -> CallResult { return ordered_json("first"); });
  r.Add("ProjectAPI", "GetProjects", [](const json&) -> CallResult { return ordered_json(); });
  r.Add("App", "DeviceLogin", [](const json&) -> CallResult { return ordered_json(); });
  // Adding a known name again replaces both handler and description but keeps its place: Greet
  // stays ahead of DeviceLogin, and App ahead of ProjectAPI.
  r.Add("App", "Greet", [](const json&) -> CallResult { return ordered_json("second"); },
        {{"result", "text"}});
  EXPECT_EQ(
      r.Describe().dump(),
      R"({"App":{"Greet":{"result":"text"},"DeviceLogin":{}},"ProjectAPI":{"GetProjects":{}}})");
  EXPECT_EQ(r.Call("App", "Greet", json::array()), ordered_json("second"));
}

// The kinds follow from the bound signatures. An optional adds "|null", a vector adds "[]", and
// both void and a bare status give "none". A possible error leaves no trace: Root is described as
// "Folder" and CountedWithError as "Counts". Integers also state their limits, with NonNegative
// raising the minimum to 0.
TEST_F(RegistryTest, DescribesEachOperationsArgumentsAndResult) {
  const ordered_json& described = registry.Describe()["Sample"];
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Join", R"({"args":[{"name":"a","kind":"id"},{"name":"b","kind":"id|empty"},)"
               R"({"name":"c","kind":"text"}],"result":"text","guarded":false})"},
      {"Add",
       R"({"args":[{"name":"a","kind":"integer","min":-9223372036854775808,)"
       R"("max":9223372036854775807},{"name":"b","kind":"integer","min":0,"max":2147483647}],)"
       R"("result":"integer","guarded":false})"},
      {"Size", R"({"args":[{"name":"bytes","kind":"integer","min":0,"max":18446744073709551615}],)"
               R"("result":"integer","guarded":false})"},
      {"Half", R"({"args":[{"name":"x","kind":"number"}],"result":"number","guarded":false})"},
      {"Parent",
       R"({"args":[{"name":"parent","kind":"id|null"}],"result":"text","guarded":false})"},
      {"Count",
       R"({"args":[{"name":"paths","kind":"text[]"}],"result":"integer","guarded":false})"},
      {"Rename", R"({"args":[{"name":"folder","kind":"Folder"}],"result":"text","guarded":false})"},
      {"Touch", R"({"args":[],"result":"none","guarded":false})"},
      {"Refuse", R"({"args":[],"result":"none","guarded":false})"},
      {"Root", R"({"args":[],"result":"Folder","guarded":false})"},
      {"None", R"({"args":[],"result":"Folder[]","guarded":false})"},
      {"Missing", R"({"args":[],"result":"Folder|null","guarded":false})"},
      {"Counted", R"({"args":[],"result":"Counts","guarded":false})"},
      {"CountedWithError",
       R"({"args":[{"name":"fail","kind":"boolean"}],"result":"Counts","guarded":false})"},
  };
  for (const auto& [operation, want] : cases)
    EXPECT_EQ(described[operation].dump(), want) << operation;
}

// Fixes the order of checks, arguments first and guard second, and shows that one guard covers the
// operations bound through its Binder.
TEST(BinderTest, AGuardRunsAfterTheArgumentsAreCheckedAndBeforeTheOperation) {
  Sample sample;
  Registry registry;
  bool signedIn = false;
  int guardRuns = 0;
  // The guard captures by reference, so changing signedIn later affects the next call without
  // binding anything again.
  Binder(registry, "Sample", sample,
         [&]() -> base::Status {
           ++guardRuns;
           if (!signedIn)
             return base::Fail("not logged in");
           return {};
         })
      .Bind("Touch", &Sample::Touch)
      .Bind("Not", &Sample::Not, {"b"});

  // The number 1 does not fit a boolean, so the call ends before the guard and its counter stays
  // at 0.
  const CallResult badArgument = registry.Call("Sample", "Not", json::array({1}));
  ASSERT_FALSE(badArgument.has_value());
  EXPECT_TRUE(badArgument.error().bad_call);
  EXPECT_EQ(guardRuns, 0);

  const CallResult refused = registry.Call("Sample", "Touch", json::array());
  ASSERT_FALSE(refused.has_value());
  // A guard's refusal counts as the operation's own failure, not as a malformed call, and its text
  // is passed on as it is.
  EXPECT_FALSE(refused.error().bad_call);
  EXPECT_EQ(refused.error().error.message(), "not logged in");
  EXPECT_EQ(sample.touched, 0);

  // The same call now goes through, which shows that the guard is asked on each call and its
  // earlier refusal is not remembered.
  signedIn = true;
  EXPECT_EQ(registry.Call("Sample", "Touch", json::array()), ordered_json());
  EXPECT_EQ(sample.touched, 1);
  EXPECT_EQ(registry.Describe()["Sample"]["Touch"]["guarded"], true);
}

}  // namespace
}  // namespace shell::registry_test
