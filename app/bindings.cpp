#include "app/bindings.h"

#include "shell/binding.h"

namespace app {

void BindOperations(shell::Registry& registry, App& app, api::projects::ProjectAPI& projects) {
  shell::Binder(registry, "App", app)
      .Bind("DeviceLogin", &App::DeviceLogin)
      .Bind("Logout", &App::Logout)
      .Bind("IsLoggedIn", &App::IsLoggedIn)
      .Bind("GetUserProfile", &App::GetUserProfile)
      .Bind("Greet", &App::Greet)
      .Bind("GetActiveTransferStatus", &App::GetActiveTransferStatus)
      .Bind("HasActiveTransfers", &App::HasActiveTransfers)
      .Bind("ForceClose", &App::ForceClose)
      .Bind("MinimizeToTray", &App::MinimizeToTray)
      .Bind("SetVersion", &App::SetVersion)
      .Bind("GetVersion", &App::GetVersion)
      .Bind("OpenInBrowser", &App::OpenInBrowser)
      .Bind("OpenDirectory", &App::OpenDirectory)
      .Bind("OpenDownloadDirectory", &App::OpenDownloadDirectory)
      .Bind("GetDownloadsDirectory", &App::GetDownloadsDirectory)
      .Bind("CheckDiskSpace", &App::CheckDiskSpace)
      .Bind("CanDownloadFile", &App::CanDownloadFile)
      .Bind("IsDownloadWithinSafetyMargin", &App::IsDownloadWithinSafetyMargin)
      .Bind("GetDiskSpaceSafetyMargin", &App::GetDiskSpaceSafetyMargin)
      .Bind("CountFilesInDirectory", &App::CountFilesInDirectory)
      .Bind("GetS3Credentials", &App::GetS3Credentials)
      .Bind("GetProjectS3Browse", &App::GetProjectS3Browse)
      .Bind("ListS3Files", &App::ListS3Files)
      .Bind("ListS3FilesWithCredentials", &App::ListS3FilesWithCredentials)
      .Bind("SyncProjectWithS3Advanced", &App::SyncProjectWithS3Advanced)
      .Bind("StartSyncScheduler", &App::StartSyncScheduler)
      .Bind("ManualSyncAllProjects", &App::ManualSyncAllProjects)
      .Bind("StartUpload", &App::StartUpload)
      .Bind("GetProjectUploadSessions", &App::GetProjectUploadSessions)
      .Bind("CancelUploadSession", &App::CancelUploadSession)
      .Bind("StartDownload", &App::StartDownload)
      .Bind("StartFolderDownload", &App::StartFolderDownload)
      .Bind("CreateDownloadZip", &App::CreateDownloadZip)
      .Bind("CancelDownloadSession", &App::CancelDownloadSession)
      .Bind("CheckForUpdates", &App::CheckForUpdates)
      .Bind("ApplyUpdate", &App::ApplyUpdate);

  using api::projects::ProjectAPI;
  shell::Binder(registry, "ProjectAPI", projects)
      .Bind("GetProjects", &ProjectAPI::GetProjects)
      .Bind("CreateProject", &ProjectAPI::CreateProject)
      .Bind("CreateProjectWithDetails", &ProjectAPI::CreateProjectWithDetails)
      .Bind("GetBucketInfo", &ProjectAPI::GetBucketInfo)
      .Bind("GetOrganizations", &ProjectAPI::GetOrganizations)
      .Bind("GetOrganization", &ProjectAPI::GetOrganization)
      .Bind("CreateOrganization", &ProjectAPI::CreateOrganization)
      .Bind("UpdateOrganization", &ProjectAPI::UpdateOrganization)
      .Bind("GetOrganizationUsers", &ProjectAPI::GetOrganizationUsers)
      .Bind("AddUserToOrganization", &ProjectAPI::AddUserToOrganization)
      .Bind("UpdateOrganizationUserRole", &ProjectAPI::UpdateOrganizationUserRole)
      .Bind("RemoveUserFromOrganization", &ProjectAPI::RemoveUserFromOrganization)
      .Bind("GetProjectFolders", &ProjectAPI::GetProjectFolders)
      .Bind("GetProjectFolder", &ProjectAPI::GetProjectFolder)
      .Bind("CreateProjectFolder", &ProjectAPI::CreateProjectFolder)
      .Bind("UpdateProjectFolder", &ProjectAPI::UpdateProjectFolder)
      .Bind("UpdateProjectFolderStatistics", &ProjectAPI::UpdateProjectFolderStatistics)
      .Bind("DeleteProjectFolder", &ProjectAPI::DeleteProjectFolder);
}

}  // namespace app
