/*
 * Fetches quotas, either the personal one, which needs no ID, or that of one organization, whose
 * ID is escaped into the path.
 */
#include "api/client.h"
#include "api/quota.h"
#include "net/escape.h"

namespace api {

base::Result<PersonalQuotaResponse> Client::GetPersonalQuota() const {
  return call<PersonalQuotaResponse>("failed to get personal quota", "GET", "/quota/personal");
}

base::Result<OrganizationQuotaResponse> Client::GetOrganizationQuota(
    std::string_view organizationID) const {
  return call<OrganizationQuotaResponse>("failed to get organization quota", "GET",
                                         "/quota/organization/" + net::PathEscape(organizationID));
}

}  // namespace api
