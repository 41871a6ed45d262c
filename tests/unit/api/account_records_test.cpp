/*
 * Decodes JSON texts into the account records with base::DecodeJson and compares the outcome with
 * exact text. A test hands its table to ExpectDecodes, which prints the decoded record with
 * base::FormatRecord or takes the error's message. The wanted texts follow Go's %+v and
 * encoding/json wording, so field order, printed names and the struct named in an error are part
 * of what is checked. A field added to a record therefore changes the wanted texts of its cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/organizations.h"
#include "api/payments.h"
#include "api/quota.h"
#include "api/users.h"
#include "base/json_record.h"

namespace api {
namespace {

// One answer and what it must decode to: the record's %+v form, or the decoding error.
struct RecordCase {
  std::string name;
  std::string json;
  std::string want;
  std::string error;  // empty: decoding succeeds
};

// A fresh T per case makes a key the JSON leaves out show its zero value and no leftover of the
// case before. A failed ASSERT returns from this function and not from the test: the rest of that
// table is skipped, but a second table in the same test still runs.
template <class T>
void ExpectDecodes(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    T got{};
    auto status = base::DecodeJson(c.json, got);
    // The error column alone picks the branch; want is not looked at when an error is expected.
    if (c.error.empty()) {
      ASSERT_TRUE(status.has_value()) << status.error().message();
      EXPECT_EQ(base::FormatRecord(got), c.want);
    } else {
      ASSERT_FALSE(status.has_value()) << base::FormatRecord(got);
      EXPECT_EQ(status.error().message(), c.error);
    }
  }
}

// A time field's zero value as printed. The tests copy it into a std::string because a string
// literal and a string_view cannot be joined with +.
constexpr std::string_view kZeroTime = "0001-01-01 00:00:00 +0000 UTC";

// Go prints a zone without a name as its offset again, so +05:30 becomes "+0530 +0530". The last
// case fails after the date, where the layout wants a T, and the error quotes the rest of the text
// from the space found there.
TEST(AccountRecordsTest, Organizations) {
  const std::string zero(kZeroTime);
  ExpectDecodes<Organization>({
      {"every field, offsets kept",
       R"({"id": "o1", "name": "Acme", "description": "Lab", "status": "active",
           "created_by": "u1", "created_at": "2024-03-05T10:20:30.5+05:30",
           "updated_at": "2024-03-06T00:00:00-08:00", "unknown": [1]})",
       "{ID:o1 Name:Acme Description:Lab Status:active CreatedBy:u1 "
       "CreatedAt:2024-03-05 10:20:30.5 +0530 +0530 UpdatedAt:2024-03-06 00:00:00 -0800 -0800}",
       ""},
      {"missing keys and nulls leave zero values",
       R"({"name": null, "created_at": null, "status": "active"})",
       "{ID: Name: Description: Status:active CreatedBy: CreatedAt:" + zero + " UpdatedAt:" + zero +
           "}",
       ""},
      {"a number for a text", R"({"name": 5})", "",
       "json: cannot unmarshal number into Go struct field Organization.name of type string"},
      {"a time that is not RFC 3339", R"({"created_at": "2024-03-05 10:20:30"})", "",
       R"(parsing time "2024-03-05 10:20:30" as "2006-01-02T15:04:05Z07:00": cannot parse " 10:20:30" as "T")"},
  });
}

// A type error names the innermost struct and then the key path from the root: a bad email gives
// User.user.email. When the value of user itself does not fit, the struct is the outer one, as in
// OrganizationUser.user.
TEST(AccountRecordsTest, OrganizationMembersAndUsers) {
  const std::string zero(kZeroTime);
  ExpectDecodes<OrganizationUser>({
      {"with the member's record",
       R"({"organization_id": "o1", "user_id": "u1", "role": "admin",
           "user": {"id": "u1", "auth0_id": "auth0|42", "email": "a@b.example", "name": "Ann",
                    "created_at": "2024-01-02T03:04:05Z"}})",
       "{OrganizationID:o1 UserID:u1 Role:admin CreatedAt:" + zero + " UpdatedAt:" + zero +
           " User:{ID:u1 Auth0ID:auth0|42 Email:a@b.example Name:Ann "
           "CreatedAt:2024-01-02 03:04:05 +0000 UTC UpdatedAt:" +
           zero + "}}",
       ""},
      {"a null member record is none", R"({"role": "member", "user": null})",
       "{OrganizationID: UserID: Role:member CreatedAt:" + zero + " UpdatedAt:" + zero +
           " User:<nil>}",
       ""},
      {"a wrong type inside the member record", R"({"user": {"email": ["a@b.example"]}})", "",
       "json: cannot unmarshal array into Go struct field User.user.email of type string"},
      {"a member record that is not an object", R"({"user": "u1"})", "",
       "json: cannot unmarshal string into Go struct field OrganizationUser.user of type User"},
  });
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold: read by way of a double it would come
// out as 9007199254740992. The second plan shows that values of the first do not carry over.
TEST(AccountRecordsTest, PlansAndCheckout) {
  ExpectDecodes<std::vector<PaymentPlan>>({
      {"plans",
       R"([{"id": "p1", "name": "1 TB", "description": "a year", "bytes": 9007199254740993,
            "price_eur": 120, "popular": true}, {"id": "p2"}])",
       "[{ID:p1 Name:1 TB Description:a year Bytes:9007199254740993 PriceEUR:120 Popular:true} "
       "{ID:p2 Name: Description: Bytes:0 PriceEUR:0 Popular:false}]",
       ""},
      {"null is no plans", "null", "[]", ""},
      {"a price with a fraction", R"([{"price_eur": 9.5}])", "",
       "json: cannot unmarshal number 9.5 into Go struct field PaymentPlan.price_eur of type "
       "int64"},
      {"a flag as text", R"([{"popular": "true"}])", "",
       "json: cannot unmarshal string into Go struct field PaymentPlan.popular of type bool"},
  });
  ExpectDecodes<CheckoutSessionResponse>({
      {"checkout", R"({"checkout_url": "https://pay.example/c/1", "session_id": "cs_1"})",
       "{CheckoutURL:https://pay.example/c/1 SessionID:cs_1}", ""},
      {"a session id as a number", R"({"session_id": 1})", "",
       "json: cannot unmarshal number into Go struct field CheckoutSessionResponse.session_id of "
       "type string"},
  });
}

// recent_purchases takes JSON values of mixed types. An object prints as a map with sorted keys,
// so paid comes before plan. A null item stays in the list as nil, whereas a null in place of the
// list gives an empty one.
TEST(AccountRecordsTest, PersonalQuota) {
  ExpectDecodes<PersonalQuotaResponse>({
      {"every part",
       R"({"quota": {"purchased": "1 TB", "used": "250 GB", "remaining": "750 GB",
                     "percentage_used": 25, "can_upload": true},
           "billable_storage": {"bytes": 250000000000, "formatted": "250 GB",
                                "records_count": 12},
           "settings": {"free_storage_days": 30, "grace_period_days": 7},
           "account_type": "user",
           "recent_purchases": [{"plan": "p1", "paid": 12.5}, "note", 3, null]})",
       "{Quota:{Purchased:1 TB Used:250 GB Remaining:750 GB PercentageUsed:25 CanUpload:true} "
       "BillableStorage:{Bytes:250000000000 Formatted:250 GB RecordsCount:12} "
       "Settings:{FreeStorageDays:30 GracePeriodDays:7} AccountType:user "
       "RecentPurchases:[map[paid:12.5 plan:p1] note 3 <nil>]}",
       ""},
      {"nulls and missing parts",
       R"({"quota": {"percentage_used": 0.5}, "billable_storage": null,
           "recent_purchases": null})",
       "{Quota:{Purchased: Used: Remaining: PercentageUsed:0.5 CanUpload:false} "
       "BillableStorage:{Bytes:0 Formatted: RecordsCount:0} "
       "Settings:{FreeStorageDays:0 GracePeriodDays:0} AccountType: RecentPurchases:[]}",
       ""},
      {"purchases that are not a list", R"({"recent_purchases": {"plan": "p1"}})", "",
       "json: cannot unmarshal object into Go struct field PersonalQuotaResponse.recent_purchases "
       "of type []interface {}"},
      {"a day count with a fraction", R"({"settings": {"grace_period_days": 1.5}})", "",
       "json: cannot unmarshal number 1.5 into Go struct field "
       "PersonalQuotaSettings.settings.grace_period_days of type int64"},
  });
}

// Here billable_storage and account_type belong under settings, while PersonalQuotaResponse has
// them at the top level. In the second case the top-level keys therefore count as unknown, and the
// settings keep their zero values.
TEST(AccountRecordsTest, OrganizationQuotaKeepsBillableStorageInItsSettings) {
  ExpectDecodes<OrganizationQuotaResponse>({
      {"billable storage inside the settings",
       R"({"quota": {"purchased": "5 TB", "can_upload": true},
           "settings": {"billable_storage": {"bytes": 10, "formatted": "10 B",
                                             "records_count": 1},
                        "account_type": "organization"},
           "recent_purchases": []})",
       "{Quota:{Purchased:5 TB Used: Remaining: PercentageUsed:0 CanUpload:true} "
       "Settings:{BillableStorage:{Bytes:10 Formatted:10 B RecordsCount:1} "
       "AccountType:organization} RecentPurchases:[]}",
       ""},
      {"billable storage at the top level is ignored",
       R"({"billable_storage": {"bytes": 10, "formatted": "10 B", "records_count": 1},
           "account_type": "organization", "settings": {}})",
       "{Quota:{Purchased: Used: Remaining: PercentageUsed:0 CanUpload:false} "
       "Settings:{BillableStorage:{Bytes:0 Formatted: RecordsCount:0} AccountType:} "
       "RecentPurchases:[]}",
       ""},
      {"a wrong type deep in the settings",
       R"({"settings": {"billable_storage": {"bytes": "10"}}})", "",
       "json: cannot unmarshal string into Go struct field "
       "BillableStorage.settings.billable_storage.bytes of type int64"},
      {"settings that are not an object", R"({"settings": []})", "",
       "json: cannot unmarshal array into Go struct field OrganizationQuotaResponse.settings of "
       "type OrganizationQuotaSettings"},
  });
}

}  // namespace
}  // namespace api
