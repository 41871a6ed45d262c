/*
 * Exercises SyncAllProjects with a callback that records the IDs it is given, so no server is
 * needed. The callback's record shows which projects were attempted, and the captured log shows
 * what was reported for each. Together the tests cover an empty ID, a failed sync, a failed
 * project list and a cancelled context.
 */
#include "app/manual_sync.h"

#include <gtest/gtest.h>

#include "base/log.h"

namespace app {
namespace {

// Fills only the two fields the log lines show.
api::Project project(std::string id, std::string name) {
  api::Project p;
  p.ID = std::move(id);
  p.ProjectName = std::move(name);
  return p;
}

TEST(ManualSyncTest, SkipsEmptyIDsAndGoesOnAfterAFailure) {
  base::LogCapture log;
  std::vector<std::string> synced;
  SyncAllProjects(base::Context(),
                  std::vector<api::Project>{project("p1", "One"), project("", "No ID"),
                                            project("p2", "Two"), project("p3", "Three")},
                  [&](const std::string& id) -> base::Status {
                    // Recorded before the failure is returned, so `synced` lists attempts, not
                    // successes.
                    synced.push_back(id);
                    if (id == "p2")
                      return base::Fail("failed to sync project: timeout");
                    return {};
                  });
  EXPECT_EQ(synced, (std::vector<std::string>{"p1", "p2", "p3"}));
  // The project without an ID leaves no line at all, and the failure of p2 doesn't keep p3 from
  // running.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "Manual sync for project: One (p1)",
                             "Successfully manually synced project: One",
                             "Manual sync for project: Two (p2)",
                             "Failed to manually sync project Two: failed to sync project: timeout",
                             "Manual sync for project: Three (p3)",
                             "Successfully manually synced project: Three",
                         }));
}

TEST(ManualSyncTest, AFailedListSyncsNothing) {
  base::LogCapture log;
  bool called = false;
  // The list is passed as a result, so a failed fetch can be handed straight in.
  SyncAllProjects(base::Context(), base::Fail("failed to get projects: 500"),
                  [&](const std::string&) -> base::Status {
                    called = true;
                    return {};
                  });
  EXPECT_FALSE(called);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "Failed to get projects for manual sync: failed to get projects: 500"}));
}

// The program closes while the first project syncs: the rest of the list is left alone.
TEST(ManualSyncTest, StopsAtTheTokenBetweenProjects) {
  const auto ctx = base::Context::WithCancel(base::Context());
  std::vector<std::string> synced;
  SyncAllProjects(
      ctx,
      std::vector<api::Project>{project("p1", "One"), project("p2", "Two"), project("p3", "Three")},
      [&](const std::string& id) -> base::Status {
        synced.push_back(id);
        // Cancelling inside the first callback doesn't undo that sync; the token is seen before p2
        // starts.
        ctx.Cancel();
        return {};
      });
  EXPECT_EQ(synced, (std::vector<std::string>{"p1"}));
}

}  // namespace
}  // namespace app
