/*
 * Covers projects, their tasks, their members and the bucket information. Both ways of creating a
 * project fill a CreateProjectRequest and hand it to one shared function, which checks the
 * endpoint, logs, posts and returns the decoded project. The other methods are single requests
 * through call<T>, or through exec where no record is expected back. Project and user IDs are
 * escaped in each method as the path is formatted, so a new method has to do the same.
 */
#include <fmt/format.h>

#include "api/client.h"
#include "api/projects.h"
#include "base/log.h"
#include "net/escape.h"

namespace api {
namespace {

// Both forms of project creation: `op` names the operation on the first log line. A malformed
// endpoint is refused before anything is sent.
base::Result<Project> createProject(const Client& client, std::string_view op,
                                    const CreateProjectRequest& request) {
  // A reference into the request, which the caller keeps alive for the whole call.
  const auto& fields = request.Project;
  base::Log("{} called with: projectName={}, s3Region={}, s3Endpoint={}, organizationID={}", op,
            fields.ProjectName, fields.S3Region, fields.S3Endpoint, fields.OrganizationID);
  if (!fields.S3Endpoint.empty() && !fields.S3Endpoint.starts_with("http://") &&
      !fields.S3Endpoint.starts_with("https://")) {
    return base::Fail("S3 endpoint must start with http:// or https://");
  }
  base::Log("Request struct: {}", base::FormatRecord(request));
  // Post fills this through its output parameter, so it is logged and returned only after the
  // error check below has passed.
  Project project;
  if (auto sent = client.Post("/projects", request, project); !sent)
    return base::Fail(base::Wrap("failed to create project", sent.error()));
  base::Log("Created project response: {}", base::FormatRecord(project));
  return project;
}

}  // namespace

base::Result<std::vector<Project>> Client::GetProjects() const {
  return call<std::vector<Project>>("failed to get projects", "GET", "/projects");
}

// The short form leaves the start date, end date and notes at their defaults; use
// CreateProjectWithDetails to set them.
base::Result<Project> Client::CreateProject(std::string_view projectName, std::string_view s3Region,
                                            std::string_view s3Endpoint,
                                            std::string_view organizationID) const {
  CreateProjectRequest request;
  // Assigning a string_view to a std::string copies the text, so the request does not depend on
  // the caller's buffers.
  request.Project.ProjectName = projectName;
  request.Project.S3Region = s3Region;
  request.Project.S3Endpoint = s3Endpoint;
  request.Project.OrganizationID = organizationID;
  return createProject(*this, "CreateProject", request);
}

base::Result<Project> Client::CreateProjectWithDetails(
    std::string_view projectName, std::string_view projectStartDate,
    std::string_view projectEndDate, std::string_view notes, std::string_view s3Region,
    std::string_view s3Endpoint, std::string_view organizationID) const {
  // Designated initializers must follow the order in which the members are declared, so reordering
  // the members of the request breaks this code at compile time. Naming them also keeps seven
  // arguments of the same type from being mixed up here, though a caller can still swap them.
  const CreateProjectRequest request{{
      .ProjectName = std::string(projectName),
      .ProjectStartDate = std::string(projectStartDate),
      .ProjectEndDate = std::string(projectEndDate),
      .Notes = std::string(notes),
      .S3Region = std::string(s3Region),
      .S3Endpoint = std::string(s3Endpoint),
      .OrganizationID = std::string(organizationID),
  }};
  return createProject(*this, "CreateProjectWithDetails", request);
}

// Takes no project ID: "bucket_info" stands in the place where the other paths have one.
base::Result<BucketInfo> Client::GetBucketInfo() const {
  return call<BucketInfo>("failed to get bucket info", "GET", "/projects/bucket_info");
}

base::Result<std::vector<Task>> Client::GetProjectTasks(std::string_view projectID) const {
  return call<std::vector<Task>>("failed to get project tasks", "GET",
                                 fmt::format("/projects/{}/tasks", net::PathEscape(projectID)));
}

base::Result<std::vector<ProjectUser>> Client::GetProjectUsers(std::string_view projectID) const {
  return call<std::vector<ProjectUser>>(
      "failed to get project users", "GET",
      fmt::format("/projects/{}/project_users", net::PathEscape(projectID)));
}

// The allowed paths are copied into the body in the order given, and an empty list is accepted
// here without complaint.
base::Result<ProjectUser> Client::AddUserToProject(
    std::string_view projectID, std::string_view email, std::string_view role,
    const std::vector<std::string>& allowedPaths) const {
  const AddProjectUserRequest body{{std::string(email), std::string(role), allowedPaths}};
  return call<ProjectUser>("failed to add user to project", "POST",
                           fmt::format("/projects/{}/project_users", net::PathEscape(projectID)),
                           body);
}

// Sends the role and the allowed paths together, so a caller that wants to change only the role
// still has to decide what to pass as allowedPaths.
base::Result<ProjectUser> Client::UpdateProjectUserRole(
    std::string_view projectID, std::string_view userID, std::string_view role,
    const std::vector<std::string>& allowedPaths) const {
  const UpdateProjectUserRequest body{{std::string(role), allowedPaths}};
  return call<ProjectUser>("failed to update user role", "PATCH",
                           fmt::format("/projects/{}/project_users/{}", net::PathEscape(projectID),
                                       net::PathEscape(userID)),
                           body);
}

// Uses the same member path as UpdateProjectUserRole; only the HTTP method differs, and success
// yields no record.
base::Status Client::RemoveUserFromProject(std::string_view projectID,
                                           std::string_view userID) const {
  return exec("failed to remove user from project", "DELETE",
              fmt::format("/projects/{}/project_users/{}", net::PathEscape(projectID),
                          net::PathEscape(userID)));
}

}  // namespace api
