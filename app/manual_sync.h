#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/projects.h"
#include "base/context.h"
#include "base/error.h"

namespace app {

// A manual sync of every project: logs the failure when the list could not be had, skips
// projects without an ID, and syncs the others one after the other through `sync`, logging each
// one's start and outcome and going on after a failure. It stops before the next project once
// `ctx` has ended, so closing the program never waits for the rest of a long list.
void SyncAllProjects(const base::Context& ctx,
                     const base::Result<std::vector<api::Project>>& projects,
                     const std::function<base::Status(const std::string& projectID)>& sync);

}  // namespace app
