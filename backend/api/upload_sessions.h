/*
 * Gives upload sessions their in-memory shapes and the tables that map them to JSON. Both request
 * types nest their values in a Fields struct, because the body carries them under one
 * "upload_session" key, while UploadSession itself is flat. Each base::Record specialization pairs
 * a member pointer with its name and its JSON key. A member added to a struct but not to its
 * kFields tuple gets no key here, so the two must change together.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/keyed_table.h"
#include "api/users.h"
#include "base/record.h"
#include "base/time.h"

namespace api {

// The service's record of one upload into a project.
struct UploadSession {
  std::string ID;
  std::string ProjectID;
  std::string UserID;
  std::string TargetPath;
  std::int64_t BytesTotal = 0;
  std::int64_t ObjectsTotal = 0;
  std::string Status;  // this client sets "completed", "failed" and "cancelled"
  KeyedTable Meta;
  base::Time StartedAt;
  // Optional, so a session without a finish time needs no special time value to say so.
  std::optional<base::Time> FinishedAt;
  base::Time CreatedAt;
  base::Time UpdatedAt;
  std::optional<api::User> User;
};

// POST /projects/{id}/upload_sessions: {"upload_session": {...}}.
struct CreateUploadSessionRequest {
  struct Fields {
    std::string TargetPath;
    std::int64_t BytesTotal = 0;
    std::int64_t ObjectsTotal = 0;
    KeyedTable Meta;
  };
  Fields UploadSession;
};

// PATCH /projects/{id}/upload_sessions/{session}: {"upload_session": {...}}; empty values are
// left out.
struct UpdateUploadSessionRequest {
  struct Fields {
    std::string Status;
    // Both totals are plain integers starting at 0, so a total of 0 can't be told from one that
    // was never set.
    std::int64_t BytesTotal = 0;
    std::int64_t ObjectsTotal = 0;
    KeyedTable Meta;
    std::optional<base::Time> FinishedAt;
  };
  Fields UploadSession;
};

}  // namespace api

// The specializations stand at global scope because C++ accepts them only in a namespace that
// encloses base; inside api they would not compile.
template <>
struct base::Record<api::UploadSession> {
  using T = api::UploadSession;
  static constexpr std::string_view kName = "UploadSession";
  // ProjectID, StartedAt, CreatedAt and UpdatedAt carry no kOmitEmpty, unlike the other members.
  static constexpr auto kFields = std::make_tuple(
      base::Field("ID", "id", &T::ID, base::kOmitEmpty),
      base::Field("ProjectID", "project_id", &T::ProjectID),
      base::Field("UserID", "user_id", &T::UserID, base::kOmitEmpty),
      base::Field("TargetPath", "target_path", &T::TargetPath, base::kOmitEmpty),
      base::Field("BytesTotal", "bytes_total", &T::BytesTotal, base::kOmitEmpty),
      base::Field("ObjectsTotal", "objects_total", &T::ObjectsTotal, base::kOmitEmpty),
      base::Field("Status", "status", &T::Status, base::kOmitEmpty),
      base::Field("Meta", "meta", &T::Meta, base::kOmitEmpty),
      base::Field("StartedAt", "started_at", &T::StartedAt),
      base::Field("FinishedAt", "finished_at", &T::FinishedAt, base::kOmitEmpty),
      base::Field("CreatedAt", "created_at", &T::CreatedAt),
      base::Field("UpdatedAt", "updated_at", &T::UpdatedAt),
      base::Field("User", "user", &T::User, base::kOmitEmpty));
};

template <>
struct base::Record<api::CreateUploadSessionRequest::Fields> {
  using T = api::CreateUploadSessionRequest::Fields;
  static constexpr std::string_view kName = "CreateUploadSessionRequest.UploadSession";
  static constexpr auto kFields = std::make_tuple(
      base::Field("TargetPath", "target_path", &T::TargetPath, base::kOmitEmpty),
      base::Field("BytesTotal", "bytes_total", &T::BytesTotal, base::kOmitEmpty),
      base::Field("ObjectsTotal", "objects_total", &T::ObjectsTotal, base::kOmitEmpty),
      base::Field("Meta", "meta", &T::Meta, base::kOmitEmpty));
};

template <>
struct base::Record<api::CreateUploadSessionRequest> {
  static constexpr std::string_view kName = "CreateUploadSessionRequest";
  // The wrapper key has no kOmitEmpty, unlike the members inside it, so it isn't marked for
  // omission even when all of them are empty.
  static constexpr auto kFields = std::make_tuple(base::Field(
      "UploadSession", "upload_session", &api::CreateUploadSessionRequest::UploadSession));
};

template <>
struct base::Record<api::UpdateUploadSessionRequest::Fields> {
  using T = api::UpdateUploadSessionRequest::Fields;
  static constexpr std::string_view kName = "UpdateUploadSessionRequest.UploadSession";
  // There is no "target_path" entry, so an update has no way to name a new target for the session.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Status", "status", &T::Status, base::kOmitEmpty),
      base::Field("BytesTotal", "bytes_total", &T::BytesTotal, base::kOmitEmpty),
      base::Field("ObjectsTotal", "objects_total", &T::ObjectsTotal, base::kOmitEmpty),
      base::Field("Meta", "meta", &T::Meta, base::kOmitEmpty),
      base::Field("FinishedAt", "finished_at", &T::FinishedAt, base::kOmitEmpty));
};

template <>
struct base::Record<api::UpdateUploadSessionRequest> {
  static constexpr std::string_view kName = "UpdateUploadSessionRequest";
  static constexpr auto kFields = std::make_tuple(base::Field(
      "UploadSession", "upload_session", &api::UpdateUploadSessionRequest::UploadSession));
};
