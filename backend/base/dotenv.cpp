/*
 * Turns dotenv text into a name-to-value map in one forward pass, then offers the entries to the
 * process environment. Parser keeps a cursor, a line counter and the map; Run skips to an entry,
 * reads its key and then its value, each step starting where the last one left the cursor. Unless
 * single-quoted, a value is expanded as it is read, so it sees just the entries stored before it.
 * LoadDotEnv touches the environment only after the whole text has parsed.
 */
#include "base/dotenv.h"

#include <fmt/format.h>

#include <cctype>

#include "base/env.h"
#include "base/read_file.h"

namespace base {
namespace {

// The cast keeps bytes above 127 from reaching std::isalnum as negative values, which is
// undefined. A dot may be part of a key, but expand() ends a name at one.
bool isKeyChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<std::map<std::string, std::string>> Run() {
    while (skipBlankLinesAndComments()) {
      auto key = readKey();
      if (!key)
        return std::unexpected(key.error());
      auto value = readValue();
      if (!value)
        return std::unexpected(value.error());
      // Stored only after the value is read, so A=$A picks up an earlier A or else the
      // environment's. A repeated key overwrites, so the last one wins.
      vars_[*key] = *value;
    }
    return vars_;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  std::unexpected<Error> failure(std::string_view what) const {
    return Fail(fmt::format(".env line {}: {}", line_, what));
  }

  // Moves to the start of the next entry; false at the end of the text.
  bool skipBlankLinesAndComments() {
    for (;;) {
      while (!atEnd() && (isBlank(peek()) || peek() == '\r'))
        ++pos_;
      if (atEnd())
        return false;
      if (peek() == '\n') {
        ++pos_;
        ++line_;
      } else if (peek() == '#') {
        skipRestOfLine();
      } else {
        return true;
      }
    }
  }

  // Stops on the newline rather than past it, so that skipBlankLinesAndComments() consumes it and
  // counts the line once.
  void skipRestOfLine() {
    while (!atEnd() && peek() != '\n')
      ++pos_;
  }

  Result<std::string> readKey() {
    // The blank after the word is required: export=1 defines a key called export, and exported=1
    // is read whole.
    if (text_.substr(pos_).starts_with("export") && pos_ + 6 < text_.size() &&
        isBlank(text_[pos_ + 6])) {
      pos_ += 6;
      while (!atEnd() && isBlank(peek()))
        ++pos_;
    }
    const std::size_t start = pos_;
    while (!atEnd() && isKeyChar(peek()))
      ++pos_;
    std::string key(text_.substr(start, pos_ - start));
    while (!atEnd() && isBlank(peek()))
      ++pos_;
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key.front())) || atEnd() ||
        peek() != '=') {
      return failure("expected NAME=VALUE");
    }
    ++pos_;
    while (!atEnd() && isBlank(peek()))
      ++pos_;
    return key;
  }

  Result<std::string> readValue() {
    if (!atEnd() && (peek() == '\'' || peek() == '"'))
      return readQuoted(peek());
    const std::size_t start = pos_;
    std::size_t end = pos_;
    while (!atEnd() && peek() != '\n') {
      // A # needs a blank before it to end the value: a#b stays whole, while "a #b" gives "a "
      // here and "a" after the trim below.
      if (peek() == '#' && pos_ > start && isBlank(text_[pos_ - 1]))
        break;
      ++pos_;
      end = pos_;
    }
    skipRestOfLine();
    std::string_view raw = text_.substr(start, end - start);
    while (!raw.empty() && (isBlank(raw.back()) || raw.back() == '\r'))
      raw.remove_suffix(1);
    return expand(raw);
  }

  Result<std::string> readQuoted(char quote) {
    const int first_line = line_;
    ++pos_;
    std::string value;
    while (!atEnd() && peek() != quote) {
      char c = text_[pos_++];
      if (c == '\n')
        ++line_;
      if (quote == '"' && c == '\\' && !atEnd()) {
        char e = text_[pos_++];
        switch (e) {
          case 'n':
            value += '\n';
            break;
          case 'r':
            value += '\r';
            break;
          case 't':
            value += '\t';
            break;
          case '$':
            value += "\\$";
            break;  // kept literal through expansion below
          default:
            value += e;
            break;
        }
        continue;
      }
      value += c;
    }
    if (atEnd()) {
      // The search for the closing quote ran to the end of the text, so the error goes back to the
      // line of the opening one.
      line_ = first_line;
      return failure(fmt::format("unterminated {} quote", quote == '"' ? "double" : "single"));
    }
    ++pos_;  // the closing quote
    while (!atEnd() && isBlank(peek()))
      ++pos_;
    if (!atEnd() && peek() != '\n' && peek() != '\r' && peek() != '#') {
      return failure("unexpected text after the closing quote");
    }
    skipRestOfLine();
    if (quote == '\'')
      return value;
    return expand(value);
  }

  // Expands references, earlier keys of this file first; "\$" stays a literal "$".
  std::string expand(std::string_view raw) const {
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '$') {
        out += '$';
        i += 2;
        continue;
      }
      if (raw[i] != '$' || i + 1 == raw.size()) {
        out += raw[i++];
        continue;
      }
      const bool braced = raw[i + 1] == '{';
      std::size_t j = i + (braced ? 2 : 1);
      const std::size_t name_start = j;
      while (j < raw.size() && (std::isalnum(static_cast<unsigned char>(raw[j])) || raw[j] == '_'))
        ++j;
      std::string name(raw.substr(name_start, j - name_start));
      // Without a usable name only the $ is copied and the scan resumes right after it, so "${A"
      // and "$-" come out unchanged.
      if (name.empty() || (braced && (j == raw.size() || raw[j] != '}'))) {
        out += raw[i++];
        continue;
      }
      if (auto it = vars_.find(name); it != vars_.end()) {
        out += it->second;
      } else {
        out += GetEnvOrEmpty(name);
      }
      // Resumes after the reference, so an inserted value is not scanned again. For "${AB}/c" at i
      // = 0, j stops at 4 on the brace and i becomes 5.
      i = braced ? j + 1 : j;
    }
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::map<std::string, std::string> vars_;
};

}  // namespace

Result<std::map<std::string, std::string>> ParseDotEnv(std::string_view text) {
  return Parser(text).Run();
}

Result<std::vector<std::string>> LoadDotEnv(const std::string& path,
                                            const std::function<bool(std::string_view)>& wanted) {
  auto text = ReadFile(path);
  if (!text)
    return Fail(text.error());
  auto vars = ParseDotEnv(*text);
  if (!vars)
    return Fail(Wrap(path, vars.error()));
  std::vector<std::string> left_out;
  // The map iterates in name order, which gives left_out its order. A wanted name that is already
  // set is neither replaced nor reported.
  for (const auto& [name, value] : *vars) {
    if (wanted(name))
      SetEnvIfUnset(name, value);
    else
      left_out.push_back(name);
  }
  return left_out;
}

}  // namespace base
