#pragma once

#include "api/projects/projectapi.h"
#include "app/app.h"
#include "shell/registry.h"

namespace app {

// Makes the page's operations callable: those of `app` as "App" and those of `projects` as
// "ProjectAPI", each under its own name. Both objects must outlive the registry.
void BindOperations(shell::Registry& registry, App& app, api::projects::ProjectAPI& projects);

}  // namespace app
