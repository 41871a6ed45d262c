/*
 * Builds form bodies; even an empty pair adds '=', so a non-empty buffer reliably means '&' is
 * due.
 */
#include "auth/form.h"

#include "net/escape.h"

namespace auth {

std::string EncodeForm(const std::vector<FormField>& fields) {
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty())
      form += '&';
    form += net::QueryEscape(name);
    form += '=';
    form += net::QueryEscape(value);
  }
  return form;
}

}  // namespace auth
