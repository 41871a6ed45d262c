#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace base {

// The text forms that Go's fmt package prints, so messages read the same as the service's own
// tools. All functions are pure and safe to call from any thread.

// Go's time.Duration.String(): "0s", "1.5µs", "2.1ms", "1m30s", "1h0m0s", "-2.5s".
std::string FormatDuration(std::chrono::nanoseconds d);

// Go's %q of a string (strconv.Quote): printable UTF-8 is kept, the usual C escapes are used,
// other characters become \xHH (control bytes and invalid UTF-8), \uXXXX or \UXXXXXXXX.
//
// Printable means what Go calls printable: letters, marks, numbers, punctuation, symbols and the
// ASCII space. The table behind it lists every assigned character outside those classes (controls,
// other spaces, format characters such as the BOM, line and paragraph separators), surrogates,
// private use, non-characters and the large unassigned areas; scattered unassigned code points
// inside the graphic blocks count as printable.
std::string Quote(std::string_view s);

// "true" or "false".
std::string FormatBool(bool b);

// Go's %v of a float64 (strconv.FormatFloat(f, 'g', -1, 64)): the shortest digits that read back
// as `f`, in exponent form ("1e+06", "1e-05") when the leading digit's decimal exponent is below -4
// or at least 6, plain otherwise ("100000", "0.0001"); "+Inf", "-Inf", "NaN"; "-0" for -0.0.
std::string FormatFloat(double f);

// `s` with the ASCII letters in lower case (Go's strings.ToLower for ASCII text); other bytes stay.
std::string ToLowerASCII(std::string_view s);

}  // namespace base
