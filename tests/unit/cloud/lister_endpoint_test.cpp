/*
 * Checks how ListerEndpoint picks the S3 endpoint of a project from its S3Endpoint and S3Region
 * fields. Each table row fills a fresh project and the whole resulting URL is compared.
 */
#include <gtest/gtest.h>

#include "cloud/manager.h"

namespace cloud {
namespace {

TEST(ListerEndpointTest, WasabisGenericEndpointBecomesTheRegionalOne) {
  // The region goes in after "s3." only when it is not empty and the endpoint matches the generic
  // https URL to the letter; another scheme, a trailing slash or a capital letter leaves the
  // endpoint as given.
  struct Case {
    std::string endpoint;
    std::string region;
    std::string want;
  } cases[] = {
      {"https://s3.wasabisys.com", "eu-central-1", "https://s3.eu-central-1.wasabisys.com"},
      {"https://s3.wasabisys.com", "", "https://s3.wasabisys.com"},
      // Already regional, or not exactly the generic URL: kept.
      {"https://s3.eu-central-1.wasabisys.com", "eu-central-1",
       "https://s3.eu-central-1.wasabisys.com"},
      {"https://s3.us-east-1.wasabisys.com", "eu-central-1", "https://s3.us-east-1.wasabisys.com"},
      {"http://s3.wasabisys.com", "eu-central-1", "http://s3.wasabisys.com"},
      {"https://s3.wasabisys.com/", "eu-central-1", "https://s3.wasabisys.com/"},
      {"https://S3.Wasabisys.com", "eu-central-1", "https://S3.Wasabisys.com"},
      // Other providers: kept.
      {"https://storage.example.com", "eu-central-1", "https://storage.example.com"},
      {"", "us-east-1", ""},
  };
  for (const auto& c : cases) {
    api::Project project;
    project.S3Endpoint = c.endpoint;
    project.S3Region = c.region;
    EXPECT_EQ(ListerEndpoint(project), c.want) << c.endpoint << " in " << c.region;
  }
}

}  // namespace
}  // namespace cloud
