/*
 * Describes the storage quota answers for a person and for an organization, and maps them to JSON
 * through one base::Record per struct. Both answers share QuotaInfo and BillableStorage but place
 * them differently: the personal one has the billable storage and account type at its top level,
 * the organization one inside its settings. Code that handles both therefore cannot read them by
 * the same path. None of the records here omits empty members.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/record.h"

namespace api {

// How much storage is bought and used; the texts come formatted for display.
struct QuotaInfo {
  std::string Purchased;
  std::string Used;
  std::string Remaining;
  // Already a number, unlike the three texts above, so comparisons and progress displays should
  // use this and not parse those. The type sets no upper bound.
  double PercentageUsed = 0;
  // Starts as false, so a quota that was never filled in does not permit an upload.
  bool CanUpload = false;
};

// The storage that is billed.
struct BillableStorage {
  // The exact count for calculations; Formatted is the text for display and should not be parsed
  // back.
  std::int64_t Bytes = 0;
  std::string Formatted;
  std::int64_t RecordsCount = 0;
};

// Day counts found only in the personal answer; an organization's settings have no such members.
// Both are zero until they are filled in.
struct PersonalQuotaSettings {
  std::int64_t FreeStorageDays = 0;
  std::int64_t GracePeriodDays = 0;
};

// GET /quota/personal.
struct PersonalQuotaResponse {
  QuotaInfo Quota;
  // Qualified with api:: because the member has the same name as its type; the bare name would
  // change its meaning within the struct.
  api::BillableStorage BillableStorage;
  PersonalQuotaSettings Settings;
  std::string AccountType;
  // The elements stay raw JSON, so a reader must check that a key exists and has the expected type
  // before using it.
  std::vector<nlohmann::json> RecentPurchases;  // free-form
};

// An organization's settings carry its billable storage (unlike the personal answer).
struct OrganizationQuotaSettings {
  api::BillableStorage BillableStorage;
  std::string AccountType;
};

// GET /quota/organization/{id}.
struct OrganizationQuotaResponse {
  QuotaInfo Quota;
  OrganizationQuotaSettings Settings;
  std::vector<nlohmann::json> RecentPurchases;  // free-form
};

}  // namespace api

template <>
struct base::Record<api::QuotaInfo> {
  static constexpr std::string_view kName = "QuotaInfo";
  // No member is dropped when empty, so a false CanUpload or a zero percentage is written out like
  // any other value.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Purchased", "purchased", &api::QuotaInfo::Purchased),
      base::Field("Used", "used", &api::QuotaInfo::Used),
      base::Field("Remaining", "remaining", &api::QuotaInfo::Remaining),
      base::Field("PercentageUsed", "percentage_used", &api::QuotaInfo::PercentageUsed),
      base::Field("CanUpload", "can_upload", &api::QuotaInfo::CanUpload));
};

template <>
struct base::Record<api::BillableStorage> {
  static constexpr std::string_view kName = "BillableStorage";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Bytes", "bytes", &api::BillableStorage::Bytes),
      base::Field("Formatted", "formatted", &api::BillableStorage::Formatted),
      base::Field("RecordsCount", "records_count", &api::BillableStorage::RecordsCount));
};

template <>
struct base::Record<api::PersonalQuotaSettings> {
  static constexpr std::string_view kName = "PersonalQuotaSettings";
  static constexpr auto kFields =
      std::make_tuple(base::Field("FreeStorageDays", "free_storage_days",
                                  &api::PersonalQuotaSettings::FreeStorageDays),
                      base::Field("GracePeriodDays", "grace_period_days",
                                  &api::PersonalQuotaSettings::GracePeriodDays));
};

template <>
struct base::Record<api::PersonalQuotaResponse> {
  static constexpr std::string_view kName = "PersonalQuotaResponse";
  // The billable bytes of a person are found under billable_storage.bytes, next to "settings" and
  // not within it.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Quota", "quota", &api::PersonalQuotaResponse::Quota),
      base::Field("BillableStorage", "billable_storage",
                  &api::PersonalQuotaResponse::BillableStorage),
      base::Field("Settings", "settings", &api::PersonalQuotaResponse::Settings),
      base::Field("AccountType", "account_type", &api::PersonalQuotaResponse::AccountType),
      base::Field("RecentPurchases", "recent_purchases",
                  &api::PersonalQuotaResponse::RecentPurchases));
};

template <>
struct base::Record<api::OrganizationQuotaSettings> {
  static constexpr std::string_view kName = "OrganizationQuotaSettings";
  // For an organization the same figure is one level deeper, under
  // settings.billable_storage.bytes, and the account type is at settings.account_type.
  static constexpr auto kFields = std::make_tuple(
      base::Field("BillableStorage", "billable_storage",
                  &api::OrganizationQuotaSettings::BillableStorage),
      base::Field("AccountType", "account_type", &api::OrganizationQuotaSettings::AccountType));
};

template <>
struct base::Record<api::OrganizationQuotaResponse> {
  static constexpr std::string_view kName = "OrganizationQuotaResponse";
  // There is no top-level "billable_storage" or "account_type" here; both reach the JSON through
  // the Record of OrganizationQuotaSettings.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Quota", "quota", &api::OrganizationQuotaResponse::Quota),
      base::Field("Settings", "settings", &api::OrganizationQuotaResponse::Settings),
      base::Field("RecentPurchases", "recent_purchases",
                  &api::OrganizationQuotaResponse::RecentPurchases));
};
