import { useState } from "react";
import { Link } from "react-router";
import { DownloadBrowser } from "../download/download_browser";
import { useDownloadBrowser } from "../download/browser_state";
import { Logo } from "../frame/logo";
import { useProjects } from "../projects/projects";

// The dashboard's body arrives with its own screen; until then the guarded route shows the frame,
// the way to the upload screen and the download browser.
export function Dashboard() {
  const projects = useProjects();
  const browser = useDownloadBrowser();
  const [browsing, setBrowsing] = useState(false);

  return (
    <div className="flex min-h-full flex-col items-center justify-center gap-4 p-6">
      <Logo className="h-16 w-16" />
      <h1 className="text-3xl font-bold">Dashboard</h1>
      <Link
        to="/dashboard/upload"
        className="rounded-lg bg-brand px-6 py-2 font-semibold text-slate-900 transition hover:bg-sky-300"
      >
        Upload Files
      </Link>
      <button
        type="button"
        aria-label="Download Files"
        aria-describedby="download-files-description"
        onClick={() => setBrowsing(browser.open(projects.data))}
        className="rounded-xl border border-slate-700 bg-slate-800/60 px-6 py-4 text-left transition hover:bg-slate-700"
      >
        <span className="block font-semibold">Download Files</span>
        <span id="download-files-description" className="block text-sm text-slate-400">
          Download files from your projects
        </span>
      </button>
      {browsing && projects.data && (
        <DownloadBrowser controls={browser} projects={projects.data} onClose={() => setBrowsing(false)} />
      )}
    </div>
  );
}
