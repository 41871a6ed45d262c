/*
 * Turns a storage service's XML answers and HTTP header values into typed values, and builds the
 * XML body that completes a multipart upload. The XML readers first load the text into a pugixml
 * tree, then copy out what they need before the tree is destroyed on return. pugixml answers a
 * lookup of a missing element with a null node or an empty string, so each reader tests for itself
 * the elements it cannot do without. The header readers work on plain text instead, and report bad
 * input as an empty optional without a reason.
 */
#include "storage/responses.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <pugixml.hpp>
#include <sstream>

#include "storage/errors.h"

namespace storage {
namespace {

// The returned document owns the tree, and nodes and child_value pointers refer into it, so a
// caller must keep it alive while using them. load_buffer works on its own copy of the text, so
// `xml` need not outlive the call.
base::Result<pugi::xml_document> parseXml(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default);
  if (!parsed)
    return base::Fail(fmt::format("malformed XML answer: {}", parsed.description()));
  return doc;
}

// Strict: the whole text must be decimal digits. from_chars takes no sign or leading blank for an
// unsigned type and reports overflow, and the test of `end` refuses trailing characters, so "12a",
// "-1" and "" all give nullopt.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

// The value 0 to 15 of a hex digit in either case, or -1 for any other character, which urlDecode
// uses to recognise a real escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Form decoding, as the service writes keys with encoding-type=url: '+' is a space and %XX a
// byte; a '%' that does not start an escape stays.
std::string urlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Tested on the encoded text, so an escaped plus, "%2B", still decodes to '+' and does not
    // become a space.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, which is '/'. The index then skips the two digits, and the
      // loop's own step passes the '%'.
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

base::Result<ListObjectsPage> ParseListObjectsV2(std::string_view xml) {
  auto doc = parseXml(xml);
  if (!doc)
    return base::Fail(doc.error());
  const pugi::xml_node result = doc->child("ListBucketResult");
  if (!result)
    return base::Fail("malformed XML answer: no ListBucketResult");
  // An answer without EncodingType reads as "" here, so its keys are copied as they stand;
  // decoding them would damage a key that holds a real '+' or '%'.
  const bool encoded = std::string_view(result.child_value("EncodingType")) == "url";
  const auto text = [encoded](const char* value) {
    return encoded ? urlDecode(value) : std::string(value);
  };
  ListObjectsPage page;
  page.is_truncated = std::string_view(result.child_value("IsTruncated")) == "true";
  page.next_continuation_token = result.child_value("NextContinuationToken");
  for (const pugi::xml_node contents : result.children("Contents")) {
    ObjectSummary object;
    object.key = text(contents.child_value("Key"));
    object.etag = contents.child_value("ETag");
    const auto size = parseNumber(contents.child_value("Size"));
    // A missing Size fails here too, since child_value gives "" and parseNumber refuses it. One
    // bad entry fails the whole page, so no partial list is returned.
    if (!size)
      return base::Fail(fmt::format("malformed XML answer: bad size for key \"{}\"", object.key));
    object.size = *size;
    // A missing or empty date leaves last_modified at its default, while one that is present but
    // unreadable fails the page.
    if (const std::string_view modified = contents.child_value("LastModified"); !modified.empty()) {
      auto time = base::Time::ParseRFC3339(modified);
      if (!time)
        return base::Fail(time.error());
      object.last_modified = *time;
    }
    page.objects.push_back(std::move(object));
  }
  for (const pugi::xml_node prefix : result.children("CommonPrefixes"))
    page.common_prefixes.push_back(text(prefix.child_value("Prefix")));
  return page;
}

base::Result<std::string> ParseInitiateMultipartUpload(std::string_view xml) {
  auto doc = parseXml(xml);
  if (!doc)
    return base::Fail(doc.error());
  // The lookup needs no test of the root element: a null node's child_value is "", so a wrong root
  // and an empty UploadId both end in the check below.
  std::string upload_id = doc->child("InitiateMultipartUploadResult").child_value("UploadId");
  if (upload_id.empty())
    return base::Fail("malformed XML answer: no UploadId");
  return upload_id;
}

base::Result<std::string> ParseCompleteMultipartUpload(const net::HttpResponse& response) {
  auto doc = parseXml(response.body);
  if (!doc)
    return base::Fail(doc.error());
  // Looked for before the expected root, so that a failure sent as XML comes back as the service's
  // own error and not as a malformed answer.
  if (doc->child("Error"))
    return base::Fail(ResponseError(response));
  const pugi::xml_node result = doc->child("CompleteMultipartUploadResult");
  if (!result)
    return base::Fail("malformed XML answer: no CompleteMultipartUploadResult");
  return std::string(result.child_value("ETag"));
}

std::string CompleteMultipartUploadBody(const std::vector<CompletedPart>& parts) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("CompleteMultipartUpload");
  root.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  for (const CompletedPart& part : parts) {
    pugi::xml_node node = root.append_child("Part");
    node.append_child("PartNumber").text().set(part.part_number);
    // Set as text, so pugixml escapes markup characters in the ETag when the document is saved.
    node.append_child("ETag").text().set(part.etag.c_str());
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

std::optional<base::Time> ParseHttpDate(std::string_view text) {
  // "Wed, 12 Oct 2009 17:50:00 GMT": fixed positions.
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length test comes first because substr throws when its start is past the end. The weekday
  // and the separators between the fields are not compared.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT")
    return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t length) {
    return parseNumber(text.substr(at, length));
  };
  const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
             second = number(23, 2);
  const auto month = std::ranges::find(kMonths, text.substr(8, 3));
  // Second 60 is let through for a leap second; the sum below carries it into the next minute, so
  // 23:59:60 becomes 00:00:00 of the next day.
  if (!day || !year || !hour || !minute || !second || month == kMonths.end() || *hour > 23 ||
      *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // The array counts from 0 and chrono's months from 1: "Oct" is at index 9 and gives month 10.
  const std::chrono::year_month_day date(
      std::chrono::year(static_cast<int>(*year)),
      std::chrono::month(static_cast<unsigned>(month - kMonths.begin() + 1)),
      std::chrono::day(static_cast<unsigned>(*day)));
  // Catches days that the month does not have, such as 31 Feb, or 29 Feb outside a leap year.
  if (!date.ok())
    return std::nullopt;
  const auto instant = std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                       std::chrono::minutes(*minute) + std::chrono::seconds(*second);
  return base::Time::FromSys(instant);
}

std::optional<ContentRange> ParseContentRange(std::string_view text) {
  if (!text.starts_with("bytes "))
    return std::nullopt;
  text.remove_prefix(6);
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return std::nullopt;
  // For "100-199/1000" the dash is at 3 and the slash at 7, so `last` is the 7 - 3 - 1 = 3
  // characters from 4. An unknown total, written "*", is no number and gives nullopt.
  const auto first = parseNumber(text.substr(0, dash));
  const auto last = parseNumber(text.substr(dash + 1, slash - dash - 1));
  const auto total = parseNumber(text.substr(slash + 1));
  // Both ends are inclusive, so `last` must stay below `total`: 0-999/1000 passes and 0-1000/1000
  // does not.
  if (!first || !last || !total || *first > *last || *last >= *total)
    return std::nullopt;
  return ContentRange{*first, *last, *total};
}

}  // namespace storage
