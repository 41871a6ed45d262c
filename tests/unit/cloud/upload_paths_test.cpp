/*
 * Checks that the target path and the S3 destination built for an upload lead to the same folder.
 * One table drives both builders: a row gives a subfolder, a directory flag and a base name, and
 * the two strings expected from them. The project supplies the bucket and the name that becomes
 * the prefix alpha_test.
 */
#include <gtest/gtest.h>

#include <string>

#include "cloud/manager.h"

namespace cloud {
namespace {

TEST(UploadPathsTest, TargetAndDestinationFollowTheSubfolderAndTheFolderLabel) {
  api::Project project;
  project.ProjectName = "Alpha Test";
  project.S3Bucket = "b";
  // The target joins the folder labels with dots, the destination joins them with slashes and ends
  // in one: Clients/2024 with My_Photos gives Clients.2024.My_Photos and a key ending in
  // Clients/2024/My_Photos/.
  struct Case {
    std::string subfolder;
    bool isDirectory;
    std::string baseName;
    std::string target;
    std::string destination;
  } cases[] = {
      {"", true, "My_Photos", "My_Photos", "s3://b/projects/alpha_test/My_Photos/"},
      {"Clients/2024", true, "My_Photos", "Clients.2024.My_Photos",
       "s3://b/projects/alpha_test/Clients/2024/My_Photos/"},
      {"Root", false, "", "root", "s3://b/projects/alpha_test/"},
      {"/Clients/", false, "", "Clients", "s3://b/projects/alpha_test/Clients/"},
      // The top, however it is written; "root" in lower case is a folder of that name.
      {"", false, "", "root", "s3://b/projects/alpha_test/"},
      {"/", false, "", "root", "s3://b/projects/alpha_test/"},
      {"//", true, "Day_1", "Day_1", "s3://b/projects/alpha_test/Day_1/"},
      {"root", false, "", "root", "s3://b/projects/alpha_test/root/"},
      {"root", true, "Day_1", "root.Day_1", "s3://b/projects/alpha_test/root/Day_1/"},
      // Names become labels in both; a folder without a base name adds nothing.
      {"My Clients/été 2024/", true, "unnamed", "My_Clients.t_2024.unnamed",
       "s3://b/projects/alpha_test/My_Clients/t_2024/unnamed/"},
      {"Clients", true, "", "Clients", "s3://b/projects/alpha_test/Clients/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("subfolder \"" + c.subfolder + "\", base name \"" + c.baseName + "\"");
    EXPECT_EQ(buildUploadTargetPath(c.subfolder, c.isDirectory, c.baseName), c.target);
    EXPECT_EQ(buildS3DestinationPath(project, c.subfolder, c.isDirectory, c.baseName),
              c.destination);
  }
}

}  // namespace
}  // namespace cloud
