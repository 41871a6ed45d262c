/*
 * Declares the object through which the page reaches projects, organizations and folders. Each
 * method is const and hands its arguments to the one client given at construction, so the object
 * itself has nothing to keep in step between calls and no required order of calls. Answers that
 * carry data come back as base::Result, and removals as base::Status, so a caller has to look at
 * the outcome before using a value. Ids and texts are taken as views and are not stored here.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/organizations.h"

namespace api::projects {

// The second object the page calls: project, organization and folder operations passed straight
// to the service client, with no sign-in check of their own (signed out, the service's 401 is the
// answer). Thread-safe as the client is; holds no state besides it.
class ProjectAPI {
 public:
  // Takes a share in the client, so the client lives at least as long as this object. The pointer
  // must not be null: every method dereferences it without a check. Being explicit, the
  // constructor keeps a client pointer from silently turning into a ProjectAPI.
  explicit ProjectAPI(std::shared_ptr<api::Client> client) : Client(std::move(client)) {}

  base::Result<std::vector<Project>> GetProjects() const;
  base::Result<Project> CreateProject(std::string_view name, std::string_view region,
                                      std::string_view endpoint,
                                      std::string_view organizationID) const;
  // Adds dates and notes to what CreateProject takes. The dates are texts and are not parsed or
  // compared on this level.
  base::Result<Project> CreateProjectWithDetails(std::string_view name, std::string_view startDate,
                                                 std::string_view endDate, std::string_view notes,
                                                 std::string_view region, std::string_view endpoint,
                                                 std::string_view organizationID) const;
  base::Result<BucketInfo> GetBucketInfo() const;

  base::Result<std::vector<Organization>> GetOrganizations() const;
  base::Result<Organization> GetOrganization(std::string_view organizationID) const;
  base::Result<Organization> CreateOrganization(std::string_view name,
                                                std::string_view description) const;
  base::Result<Organization> UpdateOrganization(std::string_view organizationID,
                                                std::string_view name, std::string_view description,
                                                std::string_view status) const;
  base::Result<std::vector<OrganizationUser>> GetOrganizationUsers(
      std::string_view organizationID) const;
  base::Result<OrganizationUser> AddUserToOrganization(std::string_view organizationID,
                                                       std::string_view email,
                                                       std::string_view role) const;
  base::Result<OrganizationUser> UpdateOrganizationUserRole(std::string_view organizationID,
                                                            std::string_view userID,
                                                            std::string_view role) const;
  // Takes the user's id, not the email used to add the member; AddUserToOrganization returns an
  // OrganizationUser that has a UserID for this.
  base::Status RemoveUserFromOrganization(std::string_view organizationID,
                                          std::string_view userID) const;

  // With a parent folder: its children; with an empty one: every folder of the project.
  base::Result<std::vector<ProjectFolder>> GetProjectFolders(std::string_view projectID,
                                                             std::string_view parentFolderID) const;
  base::Result<ProjectFolder> GetProjectFolder(std::string_view projectID,
                                               std::string_view folderID) const;
  // An empty parent folder means a top-level folder (no parent is sent).
  base::Result<ProjectFolder> CreateProjectFolder(std::string_view projectID, std::string_view name,
                                                  std::string_view parentFolderID) const;
  // The parent follows the rule of CreateProjectFolder: an empty text is passed to the client as
  // no parent at all.
  base::Result<ProjectFolder> UpdateProjectFolder(std::string_view projectID,
                                                  std::string_view folderID, std::string_view name,
                                                  std::string_view parentFolderID) const;
  // The caller supplies the finished figures; nothing is counted here.
  base::Result<ProjectFolder> UpdateProjectFolderStatistics(std::string_view projectID,
                                                            std::string_view folderID,
                                                            std::int64_t sizeBytes,
                                                            std::int64_t objectCount) const;
  base::Status DeleteProjectFolder(std::string_view projectID, std::string_view folderID) const;

  // The pointer is const, so it cannot be redirected after construction, which also rules out
  // assigning one ProjectAPI to another; a copy shares the same client. The type is written
  // api::Client because the member has the same name.
  const std::shared_ptr<api::Client> Client;
};

}  // namespace api::projects
