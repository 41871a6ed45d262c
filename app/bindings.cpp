/*
 * Publishes the program's operations to the page under two names, "App" and "ProjectAPI". Three
 * binders fill "App": one for operations open to anybody, one for App methods behind a sign-in
 * test and one for service client methods behind the same test. The binder an operation is added
 * through therefore decides both the object it runs on and whether a signed-out call is refused
 * early. "ProjectAPI" has a single binder and no such test.
 */
#include "app/bindings.h"

#include "api/credentials.h"
#include "api/files.h"
#include "api/folders.h"
#include "api/organizations.h"
#include "api/payments.h"
#include "api/projects.h"
#include "api/quota.h"
#include "api/upload_sessions.h"
#include "api/users.h"
#include "shell/binding.h"

namespace app {

// The guard keeps a reference to `app`, so `app` must outlive every call made through the
// registry. `projects.Client` is dereferenced here and must not be null. To add an operation,
// choose the binder by the method's class and by whether it needs a sign-in, and give the argument
// names in the order of the method's parameters: StartUpload takes the source path first, so
// "sourcePath" stands before Id("projectID").
void BindOperations(shell::Registry& registry, App& app, api::projects::ProjectAPI& projects) {
  using api::Client;
  using shell::Id;
  using shell::IdOrEmpty;
  using shell::NonNegative;

  // The page's App: the application's own operations, and the service client's records behind the
  // same sign-in test ("not logged in", nothing sent) that App's own guarded operations make.
  const shell::Guard signedIn = [&app]() -> base::Status {
    // Tests only that the application holds a token, not that the service still accepts it. An
    // expired token passes here and is found out by the service's 401, which makes App sign out.
    if (!app.IsLoggedIn())
      return base::Fail("not logged in");
    return {};
  };
  shell::Binder open(registry, "App", app);
  // Same name and object as `open`, with the guard added, so the page sees one "App" whichever
  // binder an operation came through.
  shell::Binder guarded(registry, "App", app, signedIn);
  // Runs on the service client while the guard asks `app`. App sets the sign-in's token on its own
  // client, so `projects` has to be built on that same client for these requests to carry it.
  shell::Binder service(registry, "App", *projects.Client, signedIn);

  // These have to stay open: a guarded DeviceLogin would need the sign-in it is there to make, and
  // a guarded IsLoggedIn would answer a signed-out page with an error instead of false.
  open.Bind("DeviceLogin", &App::DeviceLogin)
      .Bind("Logout", &App::Logout)
      .Bind("IsLoggedIn", &App::IsLoggedIn);
  // The method tests the sign-in again itself, which matters because a logout on another thread
  // can fall between the guard and the call.
  guarded.Bind("GetUserProfile", &App::GetUserProfile);
  // Closing, hiding and version questions concern the window and the program, not the account, so
  // they work signed out.
  open.Bind("Greet", &App::Greet, {"name"})
      .Bind("GetActiveTransferStatus", &App::GetActiveTransferStatus)
      .Bind("HasActiveTransfers", &App::HasActiveTransfers)
      .Bind("ForceClose", &App::ForceClose)
      .Bind("MinimizeToTray", &App::MinimizeToTray)
      .Bind("SetVersion", &App::SetVersion, {"version"})
      .Bind("GetVersion", &App::GetVersion);

  // Projects and their storage.
  service.Bind("GetProjects", &Client::GetProjects)
      .Bind("CreateProject", &Client::CreateProject,
            {"name", "region", "endpoint", IdOrEmpty("organizationID")})
      .Bind("CreateProjectWithDetails", &Client::CreateProjectWithDetails,
            {"name", "startDate", "endDate", "notes", "region", "endpoint",
             IdOrEmpty("organizationID")})
      .Bind("GetBucketInfo", &Client::GetBucketInfo)
      .Bind("GetProjectS3Statistics", &Client::GetProjectS3Statistics, {Id("projectID")})
      .Bind("GetProjectDBStatistics", &Client::GetProjectDBStatistics, {Id("projectID")})
      .Bind("GetProjectDBFiles", &Client::GetProjectDBFiles, {Id("projectID"), "folderPath"})
      .Bind("GetProjectDBFilesPaginated", &Client::GetProjectDBFilesPaginated,
            {Id("projectID"), "folderPath", NonNegative("page"), NonNegative("pageSize")});
  // Back to `guarded`, because these two are App methods and a chain stays with the binder it
  // began on. "path" is plain text because an empty one is valid and means the project's top; the
  // duration is a signed integer, so NonNegative marks its range.
  guarded.Bind("GetProjectS3Browse", &App::GetProjectS3Browse, {Id("projectID"), "path"})
      .Bind("GetS3Credentials", &App::GetS3Credentials,
            {Id("projectID"), NonNegative("durationSeconds")});
  // This sync is a service client call. SyncProjectWithS3Advanced, bound further down, goes
  // through App to the transfer coordinator instead, so the two are not interchangeable.
  service.Bind("SyncProjectWithS3", &Client::SyncProjectWithS3, {Id("projectID")});

  // Folder records.
  service
      .Bind("GetProjectFolders", &Client::GetProjectFolders, {Id("projectID")})
      // An empty parent asks for the project's top-level folders.
      .Bind("GetProjectFoldersByParent", &Client::GetProjectFoldersByParent,
            {Id("projectID"), IdOrEmpty("parentFolderID")});
  // Makes no request, yet is guarded like its neighbours, in line with the sign-in test inside the
  // method.
  guarded.Bind("GetProjectRootFolder", &App::GetProjectRootFolder, {Id("projectID")});
  // Folder and project IDs are marked with Id, while names and paths stay plain text. Creating and
  // updating a folder take the parent as Id here, whereas the ProjectAPI bindings below take
  // IdOrEmpty, so a caller moving between the two objects meets different rules for an empty
  // parent.
  service
      .Bind("GetProjectFoldersByPath", &Client::GetProjectFoldersByPath, {Id("projectID"), "path"})
      .Bind("GetProjectFoldersByDepth", &Client::GetProjectFoldersByDepth,
            {Id("projectID"), NonNegative("depth")})
      .Bind("GetProjectFolder", &Client::GetProjectFolder, {Id("projectID"), Id("folderID")})
      .Bind("GetProjectFolderByPath", &Client::GetProjectFolderByPath, {Id("projectID"), "path"})
      .Bind("GetProjectFolderAncestors", &Client::GetProjectFolderAncestors,
            {Id("projectID"), Id("folderID")})
      .Bind("GetProjectFolderDescendants", &Client::GetProjectFolderDescendants,
            {Id("projectID"), Id("folderID")})
      .Bind("GetProjectFolderContents", &Client::GetProjectFolderContents,
            {Id("projectID"), "path"})
      .Bind("CreateProjectFolder", &Client::CreateProjectFolder,
            {Id("projectID"), "name", Id("parentFolderID")})
      .Bind("UpdateProjectFolder", &Client::UpdateProjectFolder,
            {Id("projectID"), Id("folderID"), "name", Id("parentFolderID")})
      .Bind("UpdateProjectFolderStatistics", &Client::UpdateProjectFolderStatistics,
            {Id("projectID"), Id("folderID"), NonNegative("sizeBytes"), NonNegative("objectCount")})
      .Bind("DeleteProjectFolder", &Client::DeleteProjectFolder, {Id("projectID"), Id("folderID")});

  // Upload sessions and project members.
  guarded.Bind("GetProjectUploadSessions", &App::GetProjectUploadSessions, {Id("projectID")});
  service
      .Bind("GetProjectUploadSessionsByStatus", &Client::GetProjectUploadSessionsByStatus,
            {Id("projectID"), "status"})
      .Bind("GetProjectUploadSession", &Client::GetProjectUploadSession,
            {Id("projectID"), Id("sessionID")});
  // Goes through App because the coordinator runs the uploads; a call on the service client would
  // bypass it.
  guarded.Bind("CancelUploadSession", &App::CancelUploadSession,
               {Id("projectID"), Id("sessionID")});
  service.Bind("GetProjectUsers", &Client::GetProjectUsers, {Id("projectID")})
      .Bind("AddUserToProject", &Client::AddUserToProject,
            {Id("projectID"), "email", "role", "allowedPaths"})
      .Bind("UpdateProjectUserRole", &Client::UpdateProjectUserRole,
            {Id("projectID"), Id("userID"), "role", "allowedPaths"})
      .Bind("RemoveUserFromProject", &Client::RemoveUserFromProject,
            {Id("projectID"), Id("userID")});

  // Organizations, plans and quotas.
  service.Bind("GetOrganizations", &Client::GetOrganizations)
      .Bind("GetOrganization", &Client::GetOrganization, {Id("organizationID")})
      .Bind("CreateOrganization", &Client::CreateOrganization, {"name", "description"})
      .Bind("UpdateOrganization", &Client::UpdateOrganization,
            {Id("organizationID"), "name", "description", "status"})
      .Bind("GetOrganizationUsers", &Client::GetOrganizationUsers, {Id("organizationID")})
      .Bind("AddUserToOrganization", &Client::AddUserToOrganization,
            {Id("organizationID"), "email", "role"})
      .Bind("UpdateOrganizationUserRole", &Client::UpdateOrganizationUserRole,
            {Id("organizationID"), Id("userID"), "role"})
      .Bind("RemoveUserFromOrganization", &Client::RemoveUserFromOrganization,
            {Id("organizationID"), Id("userID")})
      .Bind("GetPaymentPlans", &Client::GetPaymentPlans)
      .Bind("CreateCheckoutSession", &Client::CreateCheckoutSession,
            {Id("planID"), "accountType", IdOrEmpty("organizationID")})
      .Bind("GetPaymentStatus", &Client::GetPaymentStatus, {Id("checkoutSessionID")})
      .Bind("GetPersonalQuota", &Client::GetPersonalQuota)
      .Bind("GetOrganizationQuota", &Client::GetOrganizationQuota, {Id("organizationID")});
  // Open because a sign-in needs the browser before there is a token. The limit on URL schemes
  // sits in App::OpenInBrowser, so it holds for the page's calls and for DeviceLogin's alike.
  open.Bind("OpenInBrowser", &App::OpenInBrowser, {"url"});

  // Listing, sync and transfers.
  guarded.Bind("ListS3Files", &App::ListS3Files, {Id("projectID"), "folderPath", "startAfter"})
      .Bind("ListS3FilesWithCredentials", &App::ListS3FilesWithCredentials,
            {Id("projectID"), "folderPath", "startAfter", "credentials"})
      .Bind("SyncProjectWithS3Advanced", &App::SyncProjectWithS3Advanced, {Id("projectID")})
      .Bind("StartSyncScheduler", &App::StartSyncScheduler)
      .Bind("ManualSyncAllProjects", &App::ManualSyncAllProjects)
      .Bind("StartUpload", &App::StartUpload, {"sourcePath", Id("projectID"), "subfolderPath"})
      .Bind("StartDownload", &App::StartDownload, {Id("projectID"), "path", "destination"})
      .Bind("StartFolderDownload", &App::StartFolderDownload,
            {Id("projectID"), "folderPath", "destination", NonNegative("totalSize")})
      .Bind("CreateDownloadZip", &App::CreateDownloadZip, {Id("projectID"), "paths"})
      // Session IDs are unique, so the project is not used: any text is taken.
      .Bind("CancelDownloadSession", &App::CancelDownloadSession, {"projectID", Id("sessionID")});

  // The local disk and self-update.
  open.Bind("OpenDirectory", &App::OpenDirectory)
      .Bind("OpenDownloadDirectory", &App::OpenDownloadDirectory)
      .Bind("GetDownloadsDirectory", &App::GetDownloadsDirectory)
      .Bind("CheckDiskSpace", &App::CheckDiskSpace, {"path"})
      .Bind("CanDownloadFile", &App::CanDownloadFile, {"size"})
      .Bind("IsDownloadWithinSafetyMargin", &App::IsDownloadWithinSafetyMargin, {"size"})
      .Bind("GetDiskSpaceSafetyMargin", &App::GetDiskSpaceSafetyMargin)
      .Bind("CountFilesInDirectory", &App::CountFilesInDirectory, {"path"})
      .Bind("CheckForUpdates", &App::CheckForUpdates)
      .Bind("ApplyUpdate", &App::ApplyUpdate);

  // ProjectAPI: the same records without a sign-in test (signed out, the service answers 401).
  using api::projects::ProjectAPI;
  // A signed-out GetProjects on "App" stops at the guard with nothing sent, while the same call
  // here goes out and fails at the service. A refusal that arrives when no token is held changes
  // nothing in App, because onTokenRefused returns at once on an empty token. The binder is a
  // temporary that lasts until the end of this one chained statement, so further ProjectAPI
  // operations belong inside the chain.
  shell::Binder(registry, "ProjectAPI", projects)
      .Bind("GetProjects", &ProjectAPI::GetProjects)
      .Bind("CreateProject", &ProjectAPI::CreateProject,
            {"name", "region", "endpoint", IdOrEmpty("organizationID")})
      .Bind("CreateProjectWithDetails", &ProjectAPI::CreateProjectWithDetails,
            {"name", "startDate", "endDate", "notes", "region", "endpoint",
             IdOrEmpty("organizationID")})
      .Bind("GetBucketInfo", &ProjectAPI::GetBucketInfo)
      .Bind("GetOrganizations", &ProjectAPI::GetOrganizations)
      .Bind("GetOrganization", &ProjectAPI::GetOrganization, {Id("organizationID")})
      .Bind("CreateOrganization", &ProjectAPI::CreateOrganization, {"name", "description"})
      .Bind("UpdateOrganization", &ProjectAPI::UpdateOrganization,
            {Id("organizationID"), "name", "description", "status"})
      .Bind("GetOrganizationUsers", &ProjectAPI::GetOrganizationUsers, {Id("organizationID")})
      .Bind("AddUserToOrganization", &ProjectAPI::AddUserToOrganization,
            {Id("organizationID"), "email", "role"})
      .Bind("UpdateOrganizationUserRole", &ProjectAPI::UpdateOrganizationUserRole,
            {Id("organizationID"), Id("userID"), "role"})
      .Bind("RemoveUserFromOrganization", &ProjectAPI::RemoveUserFromOrganization,
            {Id("organizationID"), Id("userID")})
      .Bind("GetProjectFolders", &ProjectAPI::GetProjectFolders,
            {Id("projectID"), IdOrEmpty("parentFolderID")})
      .Bind("GetProjectFolder", &ProjectAPI::GetProjectFolder, {Id("projectID"), Id("folderID")})
      .Bind("CreateProjectFolder", &ProjectAPI::CreateProjectFolder,
            {Id("projectID"), "name", IdOrEmpty("parentFolderID")})
      .Bind("UpdateProjectFolder", &ProjectAPI::UpdateProjectFolder,
            {Id("projectID"), Id("folderID"), "name", IdOrEmpty("parentFolderID")})
      .Bind("UpdateProjectFolderStatistics", &ProjectAPI::UpdateProjectFolderStatistics,
            {Id("projectID"), Id("folderID"), NonNegative("sizeBytes"), NonNegative("objectCount")})
      .Bind("DeleteProjectFolder", &ProjectAPI::DeleteProjectFolder,
            {Id("projectID"), Id("folderID")});
}

}  // namespace app
