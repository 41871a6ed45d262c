import { useState } from "react";
import { ActionCards } from "../dashboard/action_cards";
import { OrganizationsSection } from "../dashboard/organizations_section";
import { ProjectsSection } from "../dashboard/projects_table";
import { PersonalStorageCard } from "../dashboard/quota_card";
import { DownloadBrowser } from "../download/download_browser";
import { useDownloadBrowser } from "../download/browser_state";
import { useProjects } from "../projects/projects";

// The home screen after sign-in: the user's storage, the ways to the other screens, the projects
// and organizations, and the download browser, whose state lives as long as this screen.
export function Dashboard() {
  const projects = useProjects();
  const browser = useDownloadBrowser();
  const [browsing, setBrowsing] = useState(false);

  return (
    <div className="mx-auto max-w-6xl space-y-8 p-6">
      <header className="flex flex-col gap-6 md:flex-row md:items-start md:justify-between">
        <div className="space-y-2">
          <h1 className="text-3xl font-bold">Welcome to your Dashboard</h1>
          <p className="text-slate-400">Manage your projects and data seamlessly</p>
        </div>
        <PersonalStorageCard />
      </header>
      {/* Without a project the browser stays closed and nothing else happens. */}
      <ActionCards onDownload={() => setBrowsing(browser.open(projects.data))} />
      <ProjectsSection />
      <OrganizationsSection />
      {browsing && projects.data && (
        <DownloadBrowser controls={browser} projects={projects.data} onClose={() => setBrowsing(false)} />
      )}
    </div>
  );
}
