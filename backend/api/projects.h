/*
 * Describes projects, their members, their tasks and the overview of buckets by region, together
 * with the request bodies that create projects and change memberships. Each struct is plain data,
 * and a base::Record specialization further down pairs its members with JSON keys and marks those
 * dropped when empty. A request keeps its fields in a nested struct called Fields and has one
 * member of that type, which gives the body its single outer key. A change to a struct therefore
 * has to be made in its Record as well, or the new member has no key.
 */
#pragma once

#include <string>
#include <vector>

#include "base/record.h"
#include "base/time.h"

namespace api {

// A project: a named bucket (or bucket prefix) at a storage endpoint, kept by the service.
struct Project {
  std::string ID;
  std::string ProjectName;
  // Both dates are plain texts, unlike CreatedAt and UpdatedAt; nothing here checks their format
  // or that the start comes before the end.
  std::string ProjectStartDate;
  std::string ProjectEndDate;
  std::string Notes;
  std::string CreatedBy;
  std::string Status;
  // CreateProjectRequest has no counterpart for the bucket: a caller can ask for a region and an
  // endpoint, but learns the bucket's name from the project it gets back.
  std::string S3Bucket;
  std::string S3Region;
  std::string S3Endpoint;
  std::string OrganizationID;
  // The initializer matters because a bool, unlike the texts around it, would otherwise hold an
  // indeterminate value when the struct is default-initialized.
  bool BucketCreated = false;
  std::string Message;
  base::Time CreatedAt;
  base::Time UpdatedAt;
};

// POST /projects: {"project": {...}}.
struct CreateProjectRequest {
  // Being nested, this type can share the short name Fields with those of the two membership
  // requests without a clash. It still needs a Record of its own, since the outer Record only
  // names the member that holds it.
  struct Fields {
    std::string ProjectName;
    std::string ProjectStartDate;
    std::string ProjectEndDate;
    std::string Notes;
    std::string S3Region;
    std::string S3Endpoint;
    std::string OrganizationID;
  };
  // Inside this struct the name Project means this member, so the record type has to be written
  // api::Project if it is ever needed here.
  Fields Project;
};

// The signed-in user as the bucket overview names them.
struct BucketInfoUser {
  std::string ID;
  std::string Name;
  // Each inner list is a row of texts told apart by position, not by key, and nothing here fixes
  // its length; check the size before indexing into one.
  std::vector<std::vector<std::string>> Organizations;
};

// A project that already uses a bucket in some region.
struct ProjectInRegion {
  std::string ID;
  std::string Name;
  std::string Bucket;
  std::string Organization;
};

// One region with the projects that hold a bucket there; an element of
// BucketInfo::ExistingProjectsByRegion.
struct RegionProjects {
  std::string Region;
  std::vector<ProjectInRegion> Projects;
};

// GET /projects/bucket_info: who asks, and which projects hold buckets in which region.
struct BucketInfo {
  BucketInfoUser User;
  // This is a list and not a map, so finding a region means searching it, and the type itself does
  // not keep a region from appearing twice.
  std::vector<RegionProjects> ExistingProjectsByRegion;
};

// A member of a project, limited to `AllowedPaths` when that is not empty.
struct ProjectUser {
  std::string ProjectID;
  std::string UserID;
  std::string Role;
  std::vector<std::string> AllowedPaths;
};

// POST /projects/{id}/project_users: {"user": {...}}.
struct AddProjectUserRequest {
  struct Fields {
    std::string Email;
    std::string Role;
    std::vector<std::string> AllowedPaths;
  };
  Fields User;
};

// PATCH /projects/{id}/project_users/{user}: {"user": {...}}.
struct UpdateProjectUserRequest {
  struct Fields {
    std::string Role;
    // An empty list is dropped from the body, so it cannot say "lift the limit": Role "x" with no
    // paths sends just {"user": {"role": "x"}}.
    std::vector<std::string> AllowedPaths;
  };
  Fields User;
};

// A piece of work the service runs for a project.
struct Task {
  std::string ID;
  std::string ProjectID;
  std::string TaskType;
  std::string TaskSourcepath;
  std::string Status;
  base::Time CreatedAt;
  base::Time UpdatedAt;
};

}  // namespace api

template <>
struct base::Record<api::Project> {
  using T = api::Project;
  static constexpr std::string_view kName = "Project";
  // The project's name and its two times are the only members without the omit flag; every other
  // key is missing from the JSON when its member is empty. The alias T merely keeps the member
  // pointers short.
  static constexpr auto kFields = std::make_tuple(
      base::Field("ID", "id", &T::ID, base::kOmitEmpty),
      base::Field("ProjectName", "project_name", &T::ProjectName),
      base::Field("ProjectStartDate", "project_start_date", &T::ProjectStartDate, base::kOmitEmpty),
      base::Field("ProjectEndDate", "project_end_date", &T::ProjectEndDate, base::kOmitEmpty),
      base::Field("Notes", "notes", &T::Notes, base::kOmitEmpty),
      base::Field("CreatedBy", "created_by", &T::CreatedBy, base::kOmitEmpty),
      base::Field("Status", "status", &T::Status, base::kOmitEmpty),
      base::Field("S3Bucket", "s3_bucket", &T::S3Bucket, base::kOmitEmpty),
      base::Field("S3Region", "s3_region", &T::S3Region, base::kOmitEmpty),
      base::Field("S3Endpoint", "s3_endpoint", &T::S3Endpoint, base::kOmitEmpty),
      base::Field("OrganizationID", "organization_id", &T::OrganizationID, base::kOmitEmpty),
      base::Field("BucketCreated", "bucket_created", &T::BucketCreated, base::kOmitEmpty),
      base::Field("Message", "message", &T::Message, base::kOmitEmpty),
      base::Field("CreatedAt", "created_at", &T::CreatedAt),
      base::Field("UpdatedAt", "updated_at", &T::UpdatedAt));
};

template <>
struct base::Record<api::CreateProjectRequest::Fields> {
  using T = api::CreateProjectRequest::Fields;
  // The name follows the path to the member, not the type name, because three nested types in
  // these requests are all called Fields and would be indistinguishable.
  static constexpr std::string_view kName = "CreateProjectRequest.Project";
  // Only the name is written regardless of its value. ProjectName "Atlas" with S3Region "eu" and
  // nothing else gives {"project": {"project_name": "Atlas", "s3_region": "eu"}}.
  static constexpr auto kFields = std::make_tuple(
      base::Field("ProjectName", "project_name", &T::ProjectName),
      base::Field("ProjectStartDate", "project_start_date", &T::ProjectStartDate, base::kOmitEmpty),
      base::Field("ProjectEndDate", "project_end_date", &T::ProjectEndDate, base::kOmitEmpty),
      base::Field("Notes", "notes", &T::Notes, base::kOmitEmpty),
      base::Field("S3Region", "s3_region", &T::S3Region, base::kOmitEmpty),
      base::Field("S3Endpoint", "s3_endpoint", &T::S3Endpoint, base::kOmitEmpty),
      base::Field("OrganizationID", "organization_id", &T::OrganizationID, base::kOmitEmpty));
};

template <>
struct base::Record<api::CreateProjectRequest> {
  static constexpr std::string_view kName = "CreateProjectRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Project", "project", &api::CreateProjectRequest::Project));
};

template <>
struct base::Record<api::BucketInfoUser> {
  using T = api::BucketInfoUser;
  static constexpr std::string_view kName = "BucketInfoUser";
  // None of the four records that make up the bucket overview uses the omit flag, so a user
  // without organizations is written with an empty list, not without the key.
  static constexpr auto kFields =
      std::make_tuple(base::Field("ID", "id", &T::ID), base::Field("Name", "name", &T::Name),
                      base::Field("Organizations", "organizations", &T::Organizations));
};

template <>
struct base::Record<api::ProjectInRegion> {
  using T = api::ProjectInRegion;
  static constexpr std::string_view kName = "ProjectInRegion";
  static constexpr auto kFields =
      std::make_tuple(base::Field("ID", "id", &T::ID), base::Field("Name", "name", &T::Name),
                      base::Field("Bucket", "bucket", &T::Bucket),
                      base::Field("Organization", "organization", &T::Organization));
};

template <>
struct base::Record<api::RegionProjects> {
  using T = api::RegionProjects;
  static constexpr std::string_view kName = "RegionProjects";
  // The elements of the list are mapped by the Record of ProjectInRegion, so a change to one
  // project's keys belongs there.
  static constexpr auto kFields =
      std::make_tuple(base::Field("Region", "region", &T::Region),
                      base::Field("Projects", "projects", &T::Projects));
};

template <>
struct base::Record<api::BucketInfo> {
  using T = api::BucketInfo;
  static constexpr std::string_view kName = "BucketInfo";
  static constexpr auto kFields =
      std::make_tuple(base::Field("User", "user", &T::User),
                      base::Field("ExistingProjectsByRegion", "existing_projects_by_region",
                                  &T::ExistingProjectsByRegion));
};

template <>
struct base::Record<api::ProjectUser> {
  using T = api::ProjectUser;
  static constexpr std::string_view kName = "ProjectUser";
  // A member without path limits has no "allowed_paths" key at all, which fits the rule that an
  // empty list means no limit.
  static constexpr auto kFields = std::make_tuple(
      base::Field("ProjectID", "project_id", &T::ProjectID),
      base::Field("UserID", "user_id", &T::UserID, base::kOmitEmpty),
      base::Field("Role", "role", &T::Role),
      base::Field("AllowedPaths", "allowed_paths", &T::AllowedPaths, base::kOmitEmpty));
};

template <>
struct base::Record<api::AddProjectUserRequest::Fields> {
  using T = api::AddProjectUserRequest::Fields;
  static constexpr std::string_view kName = "AddProjectUserRequest.User";
  // A person is added by email, whereas later updates name the member by the user id in the path;
  // that is why only this request has an email.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Email", "email", &T::Email), base::Field("Role", "role", &T::Role),
      base::Field("AllowedPaths", "allowed_paths", &T::AllowedPaths, base::kOmitEmpty));
};

template <>
struct base::Record<api::AddProjectUserRequest> {
  static constexpr std::string_view kName = "AddProjectUserRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("User", "user", &api::AddProjectUserRequest::User));
};

template <>
struct base::Record<api::UpdateProjectUserRequest::Fields> {
  using T = api::UpdateProjectUserRequest::Fields;
  static constexpr std::string_view kName = "UpdateProjectUserRequest.User";
  // The role lacks the omit flag, so a caller who wants to change only the paths must still fill
  // in the current role, or an empty one is sent.
  static constexpr auto kFields = std::make_tuple(
      base::Field("Role", "role", &T::Role),
      base::Field("AllowedPaths", "allowed_paths", &T::AllowedPaths, base::kOmitEmpty));
};

template <>
struct base::Record<api::UpdateProjectUserRequest> {
  static constexpr std::string_view kName = "UpdateProjectUserRequest";
  static constexpr auto kFields =
      std::make_tuple(base::Field("User", "user", &api::UpdateProjectUserRequest::User));
};

template <>
struct base::Record<api::Task> {
  using T = api::Task;
  static constexpr std::string_view kName = "Task";
  // The id and the source path are dropped when empty; the project id, type, status and times are
  // written in any case.
  static constexpr auto kFields = std::make_tuple(
      base::Field("ID", "id", &T::ID, base::kOmitEmpty),
      base::Field("ProjectID", "project_id", &T::ProjectID),
      base::Field("TaskType", "task_type", &T::TaskType),
      base::Field("TaskSourcepath", "task_sourcepath", &T::TaskSourcepath, base::kOmitEmpty),
      base::Field("Status", "status", &T::Status),
      base::Field("CreatedAt", "created_at", &T::CreatedAt),
      base::Field("UpdatedAt", "updated_at", &T::UpdatedAt));
};
