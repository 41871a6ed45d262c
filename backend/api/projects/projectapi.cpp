/*
 * Forwards the page's project, organization and folder calls to the shared service client and
 * hands its results back unchanged, failures included. No method checks its arguments, retries or
 * keeps anything between calls. The only decisions made here concern folders: an empty parent id
 * selects a different listing call, and on create or update it is turned into an absent value
 * before the client sees it.
 */
#include "api/projects/projectapi.h"

namespace api::projects {
namespace {

// Turns the page's convention, where an empty text means no parent, into the client's, where the
// optional is unset: "" gives nullopt and "f1" gives an optional holding "f1". The result is an
// owned copy, so it does not depend on the text behind the view. Without this step an empty id
// would reach the client as if it were a real parent.
std::optional<std::string> parentOrNone(std::string_view parentFolderID) {
  if (parentFolderID.empty())
    return std::nullopt;
  return std::string(parentFolderID);
}

}  // namespace

base::Result<std::vector<Project>> ProjectAPI::GetProjects() const {
  return Client->GetProjects();
}

base::Result<Project> ProjectAPI::CreateProject(std::string_view name, std::string_view region,
                                                std::string_view endpoint,
                                                std::string_view organizationID) const {
  // The arguments keep their order on the way to the client. All four have the same type, so the
  // compiler would not notice if two were swapped.
  return Client->CreateProject(name, region, endpoint, organizationID);
}

base::Result<Project> ProjectAPI::CreateProjectWithDetails(
    std::string_view name, std::string_view startDate, std::string_view endDate,
    std::string_view notes, std::string_view region, std::string_view endpoint,
    std::string_view organizationID) const {
  // Seven arguments of one type in a row: when changing this list, compare the order in the
  // header, here and in the client by hand, above all the start and end dates.
  return Client->CreateProjectWithDetails(name, startDate, endDate, notes, region, endpoint,
                                          organizationID);
}

base::Result<BucketInfo> ProjectAPI::GetBucketInfo() const {
  return Client->GetBucketInfo();
}

base::Result<std::vector<Organization>> ProjectAPI::GetOrganizations() const {
  return Client->GetOrganizations();
}

base::Result<Organization> ProjectAPI::GetOrganization(std::string_view organizationID) const {
  return Client->GetOrganization(organizationID);
}

base::Result<Organization> ProjectAPI::CreateOrganization(std::string_view name,
                                                          std::string_view description) const {
  return Client->CreateOrganization(name, description);
}

base::Result<Organization> ProjectAPI::UpdateOrganization(std::string_view organizationID,
                                                          std::string_view name,
                                                          std::string_view description,
                                                          std::string_view status) const {
  // Empty texts are passed on as they are; this layer does not decide whether they mean
  // "unchanged".
  return Client->UpdateOrganization(organizationID, name, description, status);
}

base::Result<std::vector<OrganizationUser>> ProjectAPI::GetOrganizationUsers(
    std::string_view organizationID) const {
  return Client->GetOrganizationUsers(organizationID);
}

base::Result<OrganizationUser> ProjectAPI::AddUserToOrganization(std::string_view organizationID,
                                                                 std::string_view email,
                                                                 std::string_view role) const {
  return Client->AddUserToOrganization(organizationID, email, role);
}

base::Result<OrganizationUser> ProjectAPI::UpdateOrganizationUserRole(
    std::string_view organizationID, std::string_view userID, std::string_view role) const {
  // Organization id first, user id second, as in the removal below; mixing them up compiles but
  // names the wrong records.
  return Client->UpdateOrganizationUserRole(organizationID, userID, role);
}

base::Status ProjectAPI::RemoveUserFromOrganization(std::string_view organizationID,
                                                    std::string_view userID) const {
  // There is no record to hand back after a removal, so the answer is a bare Status that tells
  // success from failure.
  return Client->RemoveUserFromOrganization(organizationID, userID);
}

base::Result<std::vector<ProjectFolder>> ProjectAPI::GetProjectFolders(
    std::string_view projectID, std::string_view parentFolderID) const {
  // Two different client calls serve one method: parent "f1" lists the children of f1, while ""
  // asks for the project's folders without naming a parent.
  if (!parentFolderID.empty())
    return Client->GetProjectFoldersByParent(projectID, parentFolderID);
  return Client->GetProjectFolders(projectID);
}

base::Result<ProjectFolder> ProjectAPI::GetProjectFolder(std::string_view projectID,
                                                         std::string_view folderID) const {
  return Client->GetProjectFolder(projectID, folderID);
}

base::Result<ProjectFolder> ProjectAPI::CreateProjectFolder(std::string_view projectID,
                                                            std::string_view name,
                                                            std::string_view parentFolderID) const {
  // The parent goes through parentOrNone, so a top-level folder is created with no parent instead
  // of one whose id is empty.
  return Client->CreateProjectFolder(projectID, name, parentOrNone(parentFolderID));
}

base::Result<ProjectFolder> ProjectAPI::UpdateProjectFolder(std::string_view projectID,
                                                            std::string_view folderID,
                                                            std::string_view name,
                                                            std::string_view parentFolderID) const {
  // The same conversion as on creation: an empty parent reaches the client as nullopt, so a caller
  // renaming a folder should know that this is not the same as passing its current parent.
  return Client->UpdateProjectFolder(projectID, folderID, name, parentOrNone(parentFolderID));
}

base::Result<ProjectFolder> ProjectAPI::UpdateProjectFolderStatistics(
    std::string_view projectID, std::string_view folderID, std::int64_t sizeBytes,
    std::int64_t objectCount) const {
  // Size first, then count. Both are 64-bit integers, so a swap would go unnoticed, and negative
  // values are not stopped here.
  return Client->UpdateProjectFolderStatistics(projectID, folderID, sizeBytes, objectCount);
}

base::Status ProjectAPI::DeleteProjectFolder(std::string_view projectID,
                                             std::string_view folderID) const {
  return Client->DeleteProjectFolder(projectID, folderID);
}

}  // namespace api::projects
