/*
 * Checks the mapping between C++ structs and JSON, whose behaviour and error texts follow Go's
 * encoding/json. Each test struct is described by a Record specialization that gives its name and
 * a tuple of fields; decoding and encoding are driven by that description. Sample covers the field
 * kinds without omission and Sparse covers them with kOmitEmpty. One JSON text, kFullSample, and
 * the function fullSample describe the same value in two forms, and many tests start from that
 * pair and compare whole structs.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>

#include <limits>

namespace base::json_record_test {

// Serves as the nested record: held directly, in an optional and in a vector. The zero default for
// size matters, because a decoded object without that key must end up with 0.
struct Child {
  std::string name;
  std::int64_t size = 0;
  bool operator==(const Child&) const = default;
};

// Every supported kind of field, none of them omitted when empty.
struct Sample {
  std::string text;
  bool flag = false;
  int count = 0;
  std::int64_t big = 0;
  // Unsigned 64-bit values above the int64 range need their own path; the tests use
  // 18446744073709551615.
  std::uint64_t huge = 0;
  std::uint8_t tiny = 0;
  double ratio = 0;
  Time when;
  // Tells an absent value (null) from a present zero, which a plain integer could not do.
  std::optional<std::int64_t> maybe;
  std::optional<Child> maybe_child;
  std::vector<Child> children;
  std::vector<std::string> tags;
  std::map<std::string, std::int64_t> counts;
  nlohmann::json extra;
  Child child;
  std::string internal;  // not in JSON
  // Compares every member, internal included, so one comparison shows that no field was changed by
  // mistake.
  bool operator==(const Sample&) const = default;
};

// The same kinds, all omitted when empty.
struct Sparse {
  // Only encoded, never decoded or compared, so it needs no equality operator.
  std::string text;
  bool flag = false;
  int count = 0;
  double ratio = 0;
  Time when;
  std::optional<std::int64_t> maybe;
  std::optional<Child> maybe_child;
  std::vector<Child> children;
  std::map<std::string, std::int64_t> counts;
  nlohmann::json extra;
  Child child;
};

}  // namespace base::json_record_test

// A specialization has to be declared in a namespace that encloses its template, so the test
// namespace is closed here and reopened below. It must also come before the code that first uses
// it.
template <>
struct base::Record<base::json_record_test::Child> {
  using C = json_record_test::Child;
  // This name appears in error texts, as in "Go struct field Child.child.size" or "type []Child".
  static constexpr std::string_view kName = "Child";
  // The second argument is the JSON key, matched exactly, and it is also what error texts show.
  // The member pointer ties that key to its storage.
  static constexpr auto kFields =
      std::make_tuple(base::Field("Name", "name", &C::name), base::Field("Size", "size", &C::size));
};

template <>
struct base::Record<base::json_record_test::Sample> {
  using S = json_record_test::Sample;
  static constexpr std::string_view kName = "Sample";
  // The tuple order is the order of keys in the output, so it must stay in step with kFullSample.
  // The last entry has an empty key, which keeps internal out of JSON in both directions.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Text", "text", &S::text), base::Field("Flag", "flag", &S::flag),
      base::Field("Count", "count", &S::count), base::Field("Big", "big", &S::big),
      base::Field("Huge", "huge", &S::huge), base::Field("Tiny", "tiny", &S::tiny),
      base::Field("Ratio", "ratio", &S::ratio), base::Field("When", "when", &S::when),
      base::Field("Maybe", "maybe", &S::maybe),
      base::Field("MaybeChild", "maybe_child", &S::maybe_child),
      base::Field("Children", "children", &S::children), base::Field("Tags", "tags", &S::tags),
      base::Field("Counts", "counts", &S::counts), base::Field("Extra", "extra", &S::extra),
      base::Field("Child", "child", &S::child), base::Field("Internal", "", &S::internal));
};

template <>
struct base::Record<base::json_record_test::Sparse> {
  using S = json_record_test::Sparse;
  static constexpr std::string_view kName = "Sparse";
  // The flag is set on every field, including when and child, although those two are written even
  // when they hold zero values.
  static constexpr auto kFields =
      std::make_tuple(base::Field("Text", "text", &S::text, base::kOmitEmpty),
                      base::Field("Flag", "flag", &S::flag, base::kOmitEmpty),
                      base::Field("Count", "count", &S::count, base::kOmitEmpty),
                      base::Field("Ratio", "ratio", &S::ratio, base::kOmitEmpty),
                      base::Field("When", "when", &S::when, base::kOmitEmpty),
                      base::Field("Maybe", "maybe", &S::maybe, base::kOmitEmpty),
                      base::Field("MaybeChild", "maybe_child", &S::maybe_child, base::kOmitEmpty),
                      base::Field("Children", "children", &S::children, base::kOmitEmpty),
                      base::Field("Counts", "counts", &S::counts, base::kOmitEmpty),
                      base::Field("Extra", "extra", &S::extra, base::kOmitEmpty),
                      base::Field("Child", "child", &S::child, base::kOmitEmpty));
};

namespace base::json_record_test {
namespace {

// Field values in declaration order, none equal to its zero value.
constexpr std::string_view kFullSample =
    R"({"text":"héllo \"q\"","flag":true,"count":-42,"big":-9223372036854775808,)"
    R"("huge":18446744073709551615,"tiny":255,"ratio":0.25,)"
    R"("when":"2024-03-05T10:20:30.5+02:00","maybe":0,"maybe_child":{"name":"m","size":1},)"
    R"("children":[{"name":"a","size":1},{"name":"b","size":2}],"tags":["x","y"],)"
    R"("counts":{"a":1,"b":2},"extra":{"k":[1,"v",null]},"child":{"name":"c","size":3}})";

// Builds in C++ the value that kFullSample spells out in JSON; change both together. The internal
// field stays empty because no JSON key can fill it, so a decoded Sample can equal this one.
Sample fullSample() {
  Sample s;
  s.text = "héllo \"q\"";
  s.flag = true;
  s.count = -42;
  // The lowest int64, -9223372036854775808, together with the highest uint64 below, shows that
  // integers do not pass through a double, which could not hold the latter exactly.
  s.big = std::numeric_limits<std::int64_t>::min();
  s.huge = std::numeric_limits<std::uint64_t>::max();
  s.tiny = 255;
  s.ratio = 0.25;
  s.when = *Time::ParseRFC3339("2024-03-05T10:20:30.5+02:00");
  // Present but zero, so it must be written as 0 and not as null.
  s.maybe = 0;
  s.maybe_child = Child{"m", 1};
  s.children = {{"a", 1}, {"b", 2}};
  s.tags = {"x", "y"};
  s.counts = {{"a", 1}, {"b", 2}};
  s.extra = nlohmann::json::parse(R"({"k":[1,"v",null]})");
  s.child = {"c", 3};
  return s;
}

TEST(JsonRecordTest, DecodesEveryKind) {
  Sample s;
  ASSERT_TRUE(DecodeJson(kFullSample, s).has_value());
  EXPECT_EQ(s, fullSample());
  // The offset is checked by itself: +02:00 is 2 × 3600 = 7200 seconds.
  EXPECT_EQ(s.when.OffsetSeconds(), 7200);
}

TEST(JsonRecordTest, EncodesInDeclarationOrder) {
  // Compares the exact text, which fixes the key order, the lack of blanks, and that "é" is
  // written unescaped.
  EXPECT_EQ(EncodeJson(fullSample()), kFullSample);
  const auto j = ToJson(fullSample());
  // With keys sorted by name the first would be "big", so "text" proves that the declared order is
  // kept.
  EXPECT_EQ(j.begin().key(), "text");
  EXPECT_EQ(j["huge"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

TEST(JsonRecordTest, RoundTrips) {
  Sample s;
  ASSERT_TRUE(DecodeJson(EncodeJson(fullSample()), s).has_value());
  EXPECT_EQ(s, fullSample());

  std::vector<Child> children;
  // FromJson starts from an already parsed value, whereas DecodeJson takes text. A bare vector
  // works at the top level without a record around it.
  ASSERT_TRUE(FromJson(nlohmann::json::parse(EncodeJson(fullSample().children)), children));
  EXPECT_EQ(children, fullSample().children);
}

TEST(JsonRecordTest, MissingAndUnknownKeysLeaveFieldsAlone) {
  // Starting from filled fields makes an unwanted write visible; with an empty Sample, a reset
  // field would go unnoticed.
  Sample s = fullSample();
  s.internal = "kept";
  // Keys differing only in case do not match, and neither the empty key nor the member name
  // reaches internal. Inside child, "extra" is unknown even though Sample has a field of that
  // name, so child keeps {"c", 3}.
  ASSERT_TRUE(DecodeJson(R"({"TEXT":"no","Text":"no","":"no","internal":"no",)"
                         R"("unknown":{"deep":[1,2]},"child":{"extra":1}})",
                         s)
                  .has_value());
  EXPECT_EQ(s.internal, "kept");
  // Cleared because fullSample leaves it empty, so the comparison below covers the remaining
  // fields.
  s.internal.clear();
  EXPECT_EQ(s, fullSample());
}

TEST(JsonRecordTest, NullEmptiesWhatGoCanNilAndLeavesTheRest) {
  Sample s = fullSample();
  ASSERT_TRUE(DecodeJson(R"({"text":null,"flag":null,"count":null,"huge":null,"ratio":null,)"
                         R"("when":null,"maybe":null,"maybe_child":null,"children":null,)"
                         R"("tags":null,"counts":null,"extra":null,"child":null})",
                         s)
                  .has_value());
  // Null resets optionals, containers and the free-form value. Strings, numbers, the flag, the
  // time and the nested record keep what they held, so they are not touched here.
  Sample want = fullSample();
  want.maybe.reset();
  want.maybe_child.reset();
  want.children.clear();
  want.tags.clear();
  want.counts.clear();
  want.extra = nullptr;
  EXPECT_EQ(s, want);

  // At the top level too: a record is left alone, a null list is an empty list.
  Sample top = fullSample();
  ASSERT_TRUE(DecodeJson("null", top).has_value());
  EXPECT_EQ(top, fullSample());
  std::vector<Child> list = {{"a", 1}};
  // The blanks around null also show that surrounding whitespace is accepted.
  ASSERT_TRUE(DecodeJson(" null ", list).has_value());
  EXPECT_TRUE(list.empty());
}

TEST(JsonRecordTest, ContainersFollowGo) {
  // A vector takes exactly the array; a map keeps the entries the object does not name; an
  // optional that holds a record is filled in place.
  Sample s = fullSample();
  ASSERT_TRUE(DecodeJson(R"({"children":[{"name":"only"}],"counts":{"b":20,"c":30},)"
                         R"("maybe_child":{"size":9}})",
                         s)
                  .has_value());
  // The old first element had size 1. The new one has no size key and must get 0, so elements are
  // not built on top of earlier ones.
  EXPECT_EQ(s.children, (std::vector<Child>{{"only", 0}}));
  // The entry a is kept, b changes from 2 to 20 and c is added.
  EXPECT_EQ(s.counts, (std::map<std::string, std::int64_t>{{"a", 1}, {"b", 20}, {"c", 30}}));
  // Only size is given, so the name "m" survives from the value already held.
  EXPECT_EQ(s.maybe_child, (Child{"m", 9}));
}

TEST(JsonRecordTest, TypeMismatchesFailNamingTheField) {
  // The number itself is quoted only when the target is a number type that cannot hold it: 5.5 for
  // an int is quoted, 5 for a string is not. It is printed from the parsed value, so 1e2 appears
  // as 100.0, and 18446744073709551616, one above the uint64 range, appears as a rounded double. A
  // whole value such as 5.0 is still refused for an integer. A bad element is reported under the
  // container's key with the element's type and no index.
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {R"({"count":"5"})", "cannot unmarshal string into Go struct field Sample.count of type int"},
      {R"({"text":5})", "cannot unmarshal number into Go struct field Sample.text of type string"},
      {R"({"text":{}})", "cannot unmarshal object into Go struct field Sample.text of type string"},
      {R"({"count":5.0})",
       "cannot unmarshal number 5.0 into Go struct field Sample.count of type int"},
      {R"({"count":5.5})",
       "cannot unmarshal number 5.5 into Go struct field Sample.count of type int"},
      {R"({"big":1e2})",
       "cannot unmarshal number 100.0 into Go struct field Sample.big of type int64"},
      {R"({"count":2147483648})",
       "cannot unmarshal number 2147483648 into Go struct field Sample.count of type int"},
      {R"({"big":9223372036854775808})",
       "cannot unmarshal number 9223372036854775808 into Go struct field Sample.big of type "
       "int64"},
      {R"({"huge":-1})",
       "cannot unmarshal number -1 into Go struct field Sample.huge of type uint64"},
      {R"({"huge":18446744073709551616})",
       "cannot unmarshal number 1.8446744073709552e+19 into Go struct field Sample.huge of type "
       "uint64"},
      {R"({"tiny":256})",
       "cannot unmarshal number 256 into Go struct field Sample.tiny of type uint8"},
      {R"({"flag":"true"})",
       "cannot unmarshal string into Go struct field Sample.flag of type bool"},
      {R"({"flag":1})", "cannot unmarshal number into Go struct field Sample.flag of type bool"},
      {R"({"ratio":"1.5"})",
       "cannot unmarshal string into Go struct field Sample.ratio of type float64"},
      {R"({"maybe":"x"})",
       "cannot unmarshal string into Go struct field Sample.maybe of type int64"},
      {R"({"tags":[1]})",
       "cannot unmarshal number into Go struct field Sample.tags of type string"},
      {R"({"tags":"x"})",
       "cannot unmarshal string into Go struct field Sample.tags of type []string"},
      {R"({"children":{}})",
       "cannot unmarshal object into Go struct field Sample.children of type []Child"},
      {R"({"counts":[]})",
       "cannot unmarshal array into Go struct field Sample.counts of type map[string]int64"},
      {R"({"counts":{"a":"x"}})",
       "cannot unmarshal string into Go struct field Sample.counts of type int64"},
      {R"({"child":[]})", "cannot unmarshal array into Go struct field Sample.child of type Child"},
      // Inside a nested record Go names the inner record, then the keys from the top.
      {R"({"child":{"size":true}})",
       "cannot unmarshal bool into Go struct field Child.child.size of type int64"},
      {R"({"children":[{"name":"a"},{"size":"x"}]})",
       "cannot unmarshal string into Go struct field Child.children.size of type int64"},
      {R"({"maybe_child":{"name":1}})",
       "cannot unmarshal number into Go struct field Child.maybe_child.name of type string"},
  };
  for (const auto& c : cases) {
    // A fresh target for each case, so nothing stored before one failure can affect the next.
    Sample s;
    const Status status = DecodeJson(c.json, s);
    ASSERT_FALSE(status.has_value()) << c.json;
    // The table leaves out the "json: " prefix that all these errors share.
    EXPECT_EQ(status.error().message(), "json: " + c.message) << c.json;
  }
}

TEST(JsonRecordTest, TimesMustBeRfc3339Texts) {
  Sample s;
  Status status = DecodeJson(R"({"when":"2024-03-05"})", s);
  ASSERT_FALSE(status.has_value());
  // The text ends after the date, so nothing is left where "T" is expected, hence the empty
  // quotes. Time errors carry neither the "json: " prefix nor a field name.
  EXPECT_EQ(status.error().message(),
            R"(parsing time "2024-03-05" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "T")");
  // A number is refused for its JSON type, with a different message from that of a badly formed
  // string.
  status = DecodeJson(R"({"when":1709634030})", s);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "Time.UnmarshalJSON: input is not a JSON string");
}

TEST(JsonRecordTest, TopLevelValuesOfOtherTypes) {
  std::vector<Child> children;
  Status status = DecodeJson(R"({})", children);
  ASSERT_FALSE(status.has_value());
  // With no enclosing record there is no field to name, so the text says "Go value" instead. In
  // the next case the list itself is valid, so the type named is that of the element.
  EXPECT_EQ(status.error().message(),
            "json: cannot unmarshal object into Go value of type []Child");
  status = DecodeJson(R"([1])", children);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "json: cannot unmarshal number into Go value of type Child");

  // Shows that optionals also work as map values: null stores an entry with no value and does not
  // drop the key. The integer 1 is accepted for a double and is written back as 1.
  std::map<std::string, std::optional<double>> ratios;
  ASSERT_TRUE(DecodeJson(R"({"a":1,"b":null,"c":-2.5e-3})", ratios).has_value());
  EXPECT_EQ(ratios, (std::map<std::string, std::optional<double>>{
                        {"a", 1.0}, {"b", std::nullopt}, {"c", -0.0025}}));
  EXPECT_EQ(EncodeJson(ratios), R"({"a":1,"b":null,"c":-0.0025})");
}

TEST(JsonRecordTest, MalformedTextFailsWithoutThrowing) {
  // Input that stops too early, including the cut-off literal tru, is kept apart from a wrong
  // character. Offsets count from zero: in [1,] the closing bracket is at 3. Text after a complete
  // value is an error too, and 1e400 fails because it exceeds the range of a double. These
  // messages are compared without a "json: " prefix.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {R"({"text":)", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {R"({"text" 1})", "invalid character '1' at offset 8"},
      {"[1,]", "invalid character ']' at offset 3"},
      {R"({"text":"a"} x)", "invalid character 'x' at offset 13"},
      {R"({'text':1})", R"(invalid character '\'' at offset 1)"},
      {"1e400", "number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    Sample s;
    const Status status = DecodeJson(c.text, s);
    ASSERT_FALSE(status.has_value()) << c.text;
    EXPECT_EQ(status.error().message(), c.message) << c.text;
  }
}

TEST(JsonRecordTest, ZeroValuesEncodeLikeGo) {
  // Empty containers are written as [] and {}, while an empty optional and the untouched extra
  // value become null. The zero time is the first instant of year 1, and internal does not appear
  // at all.
  EXPECT_EQ(EncodeJson(Sample{}),
            R"({"text":"","flag":false,"count":0,"big":0,"huge":0,"tiny":0,"ratio":0,)"
            R"("when":"0001-01-01T00:00:00Z","maybe":null,"maybe_child":null,"children":[],)"
            R"("tags":[],"counts":{},"extra":null,"child":{"name":"","size":0}})");
}

TEST(JsonRecordTest, OmitEmptyKeepsRecordsAndTimes) {
  // Records and times are never counted as empty, so these two remain although both hold zero
  // values and carry the flag.
  EXPECT_EQ(EncodeJson(Sparse{}),
            R"({"when":"0001-01-01T00:00:00Z","child":{"name":"","size":0}})");

  Sparse full;
  full.text = "t";
  full.flag = true;
  full.count = -1;
  full.ratio = 0.5;
  full.when = *Time::ParseRFC3339("2024-03-05T10:20:30Z");
  full.maybe = 0;  // present, even though zero
  // Emptiness depends on whether the optional holds something, not on what it holds, so a default
  // Child is written in full. Likewise, a list or map with a single zero entry is not empty.
  full.maybe_child = Child{};
  full.children = {Child{}};
  full.counts = {{"k", 0}};
  // A JSON false is a real value, unlike null, so it is written.
  full.extra = false;
  EXPECT_EQ(EncodeJson(full),
            R"({"text":"t","flag":true,"count":-1,"ratio":0.5,"when":"2024-03-05T10:20:30Z",)"
            R"("maybe":0,"maybe_child":{"name":"","size":0},"children":[{"name":"","size":0}],)"
            R"("counts":{"k":0},"extra":false,"child":{"name":"","size":0}})");
}

TEST(JsonRecordTest, DoublesEncodeLikeGoWhereItMatters) {
  // Whole values lose the ".0" a Go integer field would refuse; the rest keep their digits.
  const struct {
    // Whole values drop the fraction, so 3.0 becomes 3 and -1e15 is written out in full. Negative
    // zero keeps its sign and fraction, 1e300 keeps its exponent, and NaN, which JSON cannot
    // express, becomes null.
    double value;
    std::string want;
  } cases[] = {
      {3.0, "3"},        {-1e15, "-1000000000000000"},
      {-0.0, "-0.0"},    {0.1, "0.1"},
      {1e300, "1e+300"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeJson(c.value), c.want) << c.want;
  }
  double back = 0;
  ASSERT_TRUE(DecodeJson(EncodeJson(0.1), back).has_value());
  // Exact equality is intended: the text must carry enough digits to give back the same double.
  EXPECT_EQ(back, 0.1);
}

TEST(JsonRecordTest, InvalidUtf8IsReplacedWhenEncoding) {
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one
  // of them. The byte 0xff cannot occur in valid UTF-8.
  Child c{
      "a\xff"
      "b",
      0};
  // The bad byte becomes U+FFFD, encoded as ef bf bd, and the letters on both sides are kept.
  EXPECT_EQ(EncodeJson(c),
            "{\"name\":\"a\xef\xbf\xbd"
            "b\",\"size\":0}");
}

}  // namespace
}  // namespace base::json_record_test
