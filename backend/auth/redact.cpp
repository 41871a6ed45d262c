#include "auth/redact.h"

#include <array>
#include <nlohmann/json.hpp>

namespace auth {
namespace {

constexpr std::array<std::string_view, 4> kSecretMembers = {"device_code", "access_token",
                                                            "id_token", "refresh_token"};
constexpr std::string_view kRedacted = "\"[redacted]\"";

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSpace(text[pos]))
    ++pos;
  return pos;
}

// The end (one past the closing quote) of the string literal that starts at `pos`; the end of
// the text when it is not closed.
std::size_t stringEnd(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The end of the value that starts at `pos`: a string, a whole object or array, or a bare word.
std::size_t valueEnd(std::string_view text, std::size_t pos) {
  if (pos >= text.size())
    return pos;
  if (text[pos] == '"')
    return stringEnd(text, pos);
  if (text[pos] == '{' || text[pos] == '[') {
    int depth = 0;
    for (std::size_t i = pos; i < text.size();) {
      const char c = text[i];
      if (c == '"') {
        i = stringEnd(text, i);
        continue;
      }
      if (c == '{' || c == '[')
        ++depth;
      if ((c == '}' || c == ']') && --depth == 0)
        return i + 1;
      ++i;
    }
    return text.size();
  }
  std::size_t i = pos;
  while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']')
    ++i;
  return i;
}

// True when the string literal `literal` (quotes included) names a secret member; escapes in
// the name are decoded first.
bool isSecretName(std::string_view literal) {
  const auto decoded = nlohmann::json::parse(literal, nullptr, false);
  if (!decoded.is_string())
    return false;
  const auto& name = decoded.get_ref<const std::string&>();
  for (std::string_view secret : kSecretMembers) {
    if (name == secret)
      return true;
  }
  return false;
}

}  // namespace

std::string RedactSecrets(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t quote = body.find('"', pos);
    if (quote == std::string_view::npos) {
      out += body.substr(pos);
      break;
    }
    const std::size_t end = stringEnd(body, quote);
    out += body.substr(pos, end - pos);
    pos = end;
    const std::size_t colon = skipSpace(body, end);
    if (colon >= body.size() || body[colon] != ':' ||
        !isSecretName(body.substr(quote, end - quote))) {
      continue;
    }
    const std::size_t value = skipSpace(body, colon + 1);
    out += body.substr(end, value - end);  // the colon and the blanks around it
    if (value < body.size())
      out += kRedacted;
    pos = valueEnd(body, value);
  }
  return out;
}

}  // namespace auth
