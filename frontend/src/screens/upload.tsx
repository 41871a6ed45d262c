import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { App } from "../bridge/operations";
import { notify } from "../notifications/notify";
import { useProjects } from "../projects/projects";
import { useTransfers } from "../transfers/transfers_context";
import { noDestination, projectTop, subfolderPath, type Destination } from "../upload/destination";
import { DestinationField } from "../upload/destination_field";
import { RetentionNotice } from "../upload/retention_notice";
import { SelectedSources, SourcePicker } from "../upload/source_picker";
import { analyzeSources, noAnalysis, sourceButtonText, type SourceAnalysis } from "../upload/sources";

const label = "mb-1 block text-sm font-medium text-slate-300";
const footerButton = "rounded-lg px-5 py-2 font-semibold transition disabled:cursor-not-allowed disabled:opacity-60";

// Uploads a local folder or file into a project: choose the project, the source and the
// destination, then hand the upload over to the upload list at the top of the window.
export function UploadScreen() {
  const navigate = useNavigate();
  const { store } = useTransfers();
  const projects = useProjects();
  const [projectId, setProjectId] = useState("");
  const [sources, setSources] = useState<readonly string[]>([]);
  const [analysis, setAnalysis] = useState<SourceAnalysis>(noAnalysis);
  const [destination, setDestination] = useState<Destination>(noDestination);

  const chooseProject = (id: string) => {
    setProjectId(id);
    setDestination(projectTop);
  };

  const acceptSource = async (path: string) => {
    setSources([path]);
    setAnalysis({ ...noAnalysis, isAnalyzing: true });
    setAnalysis(await analyzeSources([path], (source) => App.CountFilesInDirectory(source)));
  };

  const startUpload = () => {
    try {
      const project = projects.data?.find((candidate) => candidate.id === projectId);
      if (!project) {
        notify({ kind: "error", title: "Project not found" });
        return;
      }
      const projectName = project.project_name || "Unknown Project";
      for (const sourcePath of sources) {
        store.addUpload(
          { sourcePath, projectId, projectName, totalFiles: analysis.totalFiles, actualTotalSize: analysis.totalSize },
          subfolderPath(destination),
        );
      }
      notify({ kind: "success", title: "Upload started! Check the progress indicator at the top.", durationMs: 3000 });
      setSources([]);
      setAnalysis(noAnalysis);
    } catch (error) {
      console.error("Failed to start upload:", error);
    }
  };

  const canStart =
    projectId !== "" &&
    sources.length > 0 &&
    destination.destinationPath !== "" &&
    !analysis.isAnalyzing &&
    analysis.totalFiles > 0;

  return (
    <div className="mx-auto max-w-3xl space-y-6 p-6">
      <header className="space-y-2">
        <Link to="/dashboard" className="text-sm text-brand hover:underline">
          <span aria-hidden="true">← </span>
          Back to Dashboard
        </Link>
        <h1 className="text-3xl font-bold">Upload Files</h1>
      </header>

      <section className="space-y-5 rounded-2xl border border-slate-700 bg-slate-800/60 p-6">
        <h2 className="text-xl font-semibold">Upload Files to Project</h2>
        <RetentionNotice />

        <div>
          <label htmlFor="upload-project" className={label}>
            Project
          </label>
          <select
            id="upload-project"
            value={projectId}
            disabled={projects.isLoading}
            onChange={(event) => chooseProject(event.target.value)}
            className="w-full rounded-lg border border-slate-600 bg-slate-900 px-3 py-2 disabled:opacity-60"
          >
            <option value="" disabled>
              Select a project
            </option>
            {projects.data?.map((project) => (
              <option key={project.id} value={project.id}>
                {project.project_name}
              </option>
            ))}
          </select>
        </div>

        <div className="space-y-2">
          <p className={label}>Files/Folders</p>
          <SourcePicker
            text={sourceButtonText(sources, analysis)}
            disabled={projectId === "" || analysis.isAnalyzing}
            onAccept={(path) => void acceptSource(path)}
          />
          <SelectedSources paths={sources} analysis={analysis} />
        </div>

        <div>
          <label htmlFor="upload-destination" className={label}>
            Destination Path
          </label>
          <DestinationField id="upload-destination" destination={destination} />
        </div>

        <footer className="flex justify-end gap-3 border-t border-slate-700 pt-4">
          <button
            type="button"
            onClick={() => navigate("/dashboard")}
            className={`${footerButton} border border-slate-600 hover:bg-slate-700`}
          >
            Go back
          </button>
          <button
            type="button"
            disabled={!canStart}
            onClick={startUpload}
            className={`${footerButton} bg-brand text-slate-900 hover:bg-sky-300`}
          >
            Start Upload
          </button>
        </footer>
      </section>
    </div>
  );
}
