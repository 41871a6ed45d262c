/*
 * Compares what FormatRecord prints for whole values with exact strings in the style of Go's %+v
 * verb. Two sample structs are described by Record specialisations, whose field tuples tie names
 * to member pointers, and FormatRecord is then run on an empty struct, a filled one and on bare
 * containers and scalars. A specialisation may not be written inside the nested test namespace, so
 * that namespace closes before the two of them and opens again after.
 */
#include "base/record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace base::record_test {

struct Point {
  int X = 0;
  int Y = 0;
};

// Holds one member for each kind of value that the printer has to tell apart, from plain scalars
// to optionals, containers, free-form JSON and a nested record.
struct Shape {
  std::string Name;
  bool Visible = false;
  std::int64_t Id = 0;
  std::uint8_t Small = 0;
  double Scale = 0;
  Time Created;
  std::optional<std::string> Note;
  std::optional<Point> Anchor;
  std::vector<Point> Points;
  std::vector<std::string> Tags;
  std::map<std::string, int> Counts;
  nlohmann::json Extra;
  Point Origin;
};

}  // namespace base::record_test

template <>
struct base::Record<base::record_test::Point> {
  static constexpr std::string_view kName = "Point";
  static constexpr auto kFields = std::make_tuple(base::Field("X", "x", &record_test::Point::X),
                                                  base::Field("Y", "y", &record_test::Point::Y));
};

template <>
struct base::Record<base::record_test::Shape> {
  using S = record_test::Shape;
  static constexpr std::string_view kName = "Shape";
  // The order of this tuple is the order of the printed fields, and the first argument is the
  // printed label. Note carries kOmitEmpty, yet the zero record still expects "Note:<nil>", so the
  // flag does not drop a field from this text.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Name", "name", &S::Name), base::Field("Visible", "visible", &S::Visible),
      base::Field("Id", "id", &S::Id), base::Field("Small", "", &S::Small),
      base::Field("Scale", "scale", &S::Scale), base::Field("Created", "created", &S::Created),
      base::Field("Note", "note", &S::Note, base::kOmitEmpty),
      base::Field("Anchor", "anchor", &S::Anchor), base::Field("Points", "points", &S::Points),
      base::Field("Tags", "tags", &S::Tags), base::Field("Counts", "counts", &S::Counts),
      base::Field("Extra", "extra", &S::Extra), base::Field("Origin", "origin", &S::Origin));
};

namespace base::record_test {
namespace {

// Checked while compiling, so these must come after the specialisations that they look up.
static_assert(IsRecord<Shape>);
static_assert(!IsRecord<std::string>);
static_assert(!IsRecord<nlohmann::json>);

TEST(RecordTest, ZeroRecordPrintsLikeGo) {
  EXPECT_EQ(FormatRecord(Shape{}),
            "{Name: Visible:false Id:0 Small:0 Scale:0 "
            "Created:0001-01-01 00:00:00 +0000 UTC Note:<nil> Anchor:<nil> Points:[] Tags:[] "
            "Counts:map[] Extra:<nil> Origin:{X:0 Y:0}}");
}

TEST(RecordTest, FilledRecordPrintsLikeGo) {
  Shape shape;
  shape.Name = "box with spaces";
  shape.Visible = true;
  shape.Id = -7;
  shape.Small = 200;
  // Printed as 1e+06, since exponent form starts at a million.
  shape.Scale = 1e6;
  shape.Created = *Time::ParseRFC3339("2024-03-05T10:20:30.5+02:00");
  shape.Note = "";
  shape.Anchor = Point{1, 2};
  shape.Points = {{1, 2}, {3, 4}};
  shape.Tags = {"a", "b c"};
  // std::map orders its keys, so "a:1" is printed before "z:26" whatever the order here.
  shape.Counts = {{"z", 26}, {"a", 1}};
  shape.Extra = nlohmann::json::parse(
      R"({"list":[1,"x",true,null,{}],"n":1.5,"big":1234567,"empty":[],"a":{"b":"c"}})");
  shape.Origin = {-1, 0};
  EXPECT_EQ(FormatRecord(shape),
            "{Name:box with spaces Visible:true Id:-7 Small:200 Scale:1e+06 "
            "Created:2024-03-05 10:20:30.5 +0200 +0200 Note: Anchor:{X:1 Y:2} "
            "Points:[{X:1 Y:2} {X:3 Y:4}] Tags:[a b c] Counts:map[a:1 z:26] "
            // Go decodes free-form numbers as float64, hence 1.234567e+06.
            "Extra:map[a:map[b:c] big:1.234567e+06 empty:[] list:[1 x true <nil> map[]] n:1.5] "
            "Origin:{X:-1 Y:0}}");
}

TEST(RecordTest, OtherValuesPrintLikeGo) {
  EXPECT_EQ(FormatRecord(std::vector<Point>{{1, 2}, {3, 4}}), "[{X:1 Y:2} {X:3 Y:4}]");
  // The elements of std::vector<bool> are proxy objects and not real bools, so they need a case of
  // their own.
  EXPECT_EQ(FormatRecord(std::vector<bool>{true, false}), "[true false]");
  EXPECT_EQ(FormatRecord(std::map<std::string, std::vector<int>>{{"k", {1, 2}}, {"e", {}}}),
            "map[e:[] k:[1 2]]");
  EXPECT_EQ(FormatRecord(std::optional<int>()), "<nil>");
  // The largest 64-bit value, which would come out as -1 if it passed through a signed type.
  EXPECT_EQ(FormatRecord(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  // std::int8_t is usually a character type, which a stream would print as a character and not as
  // a number.
  EXPECT_EQ(FormatRecord(std::int8_t{-5}), "-5");
  EXPECT_EQ(FormatRecord(nlohmann::json("text")), "text");
  EXPECT_EQ(FormatRecord(nlohmann::json(-0.5)), "-0.5");
}

}  // namespace
}  // namespace base::record_test
