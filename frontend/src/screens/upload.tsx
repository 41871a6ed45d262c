import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { App } from "../bridge/operations";
import type { QuotaInfo } from "../bridge/records";
import { notify } from "../notifications/notify";
import { useProjects, type ListedProject } from "../projects/projects";
import { usePersonalQuota } from "../quota/quota";
import { BackLink } from "../shared/back_link";
import { primaryButton, secondaryButton } from "../shared/buttons";
import { fieldControl, fieldLabel } from "../shared/form_parts";
import { lastPathPart } from "../shared/path";
import { useTransfers } from "../transfers/transfers_context";
import { clashingFolder } from "../upload/clash";
import { noDestination, subfolderPath, topDestination, type Destination } from "../upload/destination";
import { DestinationField } from "../upload/destination_field";
import { FolderExistsDialog, RenameDialog } from "../upload/dialogs";
import { insufficientQuotaText, quotaDecision, quotaWarningText } from "../upload/quota_rules";
import { RetentionNotice } from "../upload/retention_notice";
import { SelectedSources, SourcePicker } from "../upload/source_picker";
import { analyzeSources, noAnalysis, renamesOf, sourceButtonText, type Rename, type SourceAnalysis } from "../upload/sources";


interface QuotaCheck {
  checking: boolean;
  error: string | null;
  warning: string | null;
}

const noQuotaCheck: QuotaCheck = { checking: false, error: null, warning: null };

// Uploads a local folder or file into a project: choose the project, the source and the
// destination, then hand the upload over to the upload list at the top of the window, which
// starts it and follows it. This screen only prepares and warns.
export function UploadScreen() {
  const navigate = useNavigate();
  const { store } = useTransfers();
  const projects = useProjects();
  const personalQuota = usePersonalQuota(30_000);
  const [projectId, setProjectId] = useState("");
  const [hasFolders, setHasFolders] = useState<boolean | null>(null);
  const [checkingFolders, setCheckingFolders] = useState(false);
  const [sources, setSources] = useState<readonly string[]>([]);
  const [analysis, setAnalysis] = useState<SourceAnalysis>(noAnalysis);
  const [destination, setDestination] = useState<Destination>(noDestination);
  const [quota, setQuota] = useState<QuotaCheck>(noQuotaCheck);
  const [pendingRename, setPendingRename] = useState<{ paths: string[]; renames: Rename[] } | null>(null);
  const [clash, setClash] = useState<{ name: string; project: ListedProject } | null>(null);
  // After a hand-over the form shows what went out, and any quota warning, for a moment.
  const [handedOver, setHandedOver] = useState(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const destinationNow = useRef(destination);
  destinationNow.current = destination;

  useEffect(() => () => clearTimeout(resetTimer.current), []);

  const chooseProject = (id: string) => {
    setProjectId(id);
    setDestination(noDestination);
    setHasFolders(null);
  };

  // Whether the chosen project has folders at all; without any, its top is the only destination.
  useEffect(() => {
    if (projectId === "") return;
    let current = true;
    setCheckingFolders(true);
    App.GetProjectFoldersByParent(projectId, "")
      .then(
        (folders) => {
          if (!current) return;
          setHasFolders(folders.length > 0);
          if (folders.length === 0 && destinationNow.current.destinationPath === "") {
            setDestination(topDestination([]));
            notify({ kind: "info", title: "Root folder automatically selected as there are no folders in this project" });
          }
        },
        () => {
          if (current) setHasFolders(false);
        },
      )
      .finally(() => {
        if (current) setCheckingFolders(false);
      });
    return () => {
      current = false;
    };
  }, [projectId]);

  const acceptSources = async (paths: readonly string[]) => {
    // A new choice during the moment after a hand-over replaces what went out.
    if (handedOver) {
      clearTimeout(resetTimer.current);
      setHandedOver(false);
      setQuota(noQuotaCheck);
    }
    setSources(paths);
    setAnalysis({ ...noAnalysis, isAnalyzing: true });
    setAnalysis(await analyzeSources(paths, (source) => App.CountFilesInDirectory(source)));
  };

  // The backend stores folders under their labels; names that change are shown before going on.
  const pickSource = (path: string) => {
    const paths = [path];
    const renames = renamesOf(paths);
    if (renames.length > 0) setPendingRename({ paths, renames });
    else void acceptSources(paths);
  };

  const continueRenamed = () => {
    if (!pendingRename) return;
    setPendingRename(null);
    void acceptSources(pendingRename.paths);
    notify({ kind: "info", title: "Folders will be automatically renamed during upload" });
  };

  const handOver = (project: ListedProject) => {
    const projectName = project.project_name || "Unknown Project";
    for (const sourcePath of sources) {
      store.addUpload(
        { sourcePath, projectId: project.id, projectName, totalFiles: analysis.totalFiles, actualTotalSize: analysis.totalSize },
        subfolderPath(destination),
      );
    }
    notify({ kind: "success", title: "Upload started! Check the progress indicator at the top.", durationMs: 3000 });
    setHandedOver(true);
    resetTimer.current = setTimeout(() => {
      setSources([]);
      setAnalysis(noAnalysis);
      setQuota(noQuotaCheck);
      setHandedOver(false);
    }, 3000);
  };

  const startUpload = async () => {
    const project = projects.data?.find((candidate) => candidate.id === projectId);
    if (!project) {
      notify({ kind: "error", title: "Project not found" });
      return;
    }
    setQuota({ ...noQuotaCheck, checking: true });
    try {
      // An organization's quota may have moved since the dashboard showed it: ask now.
      let quotaInfo: QuotaInfo | undefined;
      if (project.organization_id) quotaInfo = (await App.GetOrganizationQuota(project.organization_id)).quota;
      else quotaInfo = personalQuota.data?.quota;
      const decision = quotaDecision(quotaInfo, analysis.totalSize);
      if (!decision.allowed) {
        const message = insufficientQuotaText(decision);
        setQuota({ ...noQuotaCheck, error: message });
        notify({
          kind: "error",
          title: "Insufficient storage quota",
          description: message,
          action: { label: "Buy Storage", onClick: () => navigate("/dashboard/billing") },
        });
        return;
      }
      setQuota({ ...noQuotaCheck, warning: quotaWarningText(decision) });
      if (clashingFolder(sources, analysis.totalFiles, destination.destinationFolders)) {
        setClash({ name: lastPathPart(sources[0]), project });
        return;
      }
      handOver(project);
    } catch (error) {
      setQuota((check) => ({ ...check, checking: false }));
      console.error("Failed to start upload:", error);
    }
  };

  const canStart =
    projectId !== "" &&
    sources.length > 0 &&
    destination.destinationPath !== "" &&
    !analysis.isAnalyzing &&
    analysis.totalFiles > 0 &&
    !quota.checking &&
    quota.error === null &&
    !handedOver; // the same sources twice would upload twice

  return (
    <div className="mx-auto max-w-3xl space-y-6 p-6">
      <header className="space-y-2">
        <BackLink />
        <h1 className="text-3xl font-bold">Upload Files</h1>
      </header>

      <section className="space-y-5 rounded-2xl border border-slate-700 bg-slate-800/60 p-6">
        <h2 className="text-xl font-semibold">Upload Files to Project</h2>
        <RetentionNotice />

        <div>
          <label htmlFor="upload-project" className={fieldLabel}>
            Project
          </label>
          <select
            id="upload-project"
            value={projectId}
            disabled={projects.isLoading}
            onChange={(event) => chooseProject(event.target.value)}
            className={fieldControl}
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
          <p className={fieldLabel}>Files/Folders</p>
          <SourcePicker
            text={sourceButtonText(sources, analysis)}
            disabled={projectId === "" || analysis.isAnalyzing}
            onAccept={pickSource}
          />
          <SelectedSources paths={sources} analysis={analysis} />
        </div>

        <div>
          <label htmlFor="upload-destination" className={fieldLabel}>
            Destination Path
          </label>
          <DestinationField
            id="upload-destination"
            projectId={projectId}
            destination={destination}
            checking={checkingFolders}
            hasFolders={hasFolders}
            onChoose={setDestination}
          />
        </div>

        {quota.error !== null && (
          <p role="alert" className="rounded-lg border border-red-800 bg-red-950/40 p-3 text-sm text-red-300">
            {quota.error}
          </p>
        )}
        {quota.warning !== null && (
          <p role="status" className="rounded-lg border border-amber-700 bg-amber-950/40 p-3 text-sm text-amber-200">
            {quota.warning}
          </p>
        )}

        <footer className="flex justify-end gap-3 border-t border-slate-700 pt-4">
          <button
            type="button"
            onClick={() => navigate("/dashboard")}
            className={secondaryButton}
          >
            Go back
          </button>
          <button
            type="button"
            disabled={!canStart}
            onClick={() => void startUpload()}
            className={primaryButton}
          >
            {quota.checking ? "Checking Quota..." : "Start Upload"}
          </button>
        </footer>
      </section>

      {pendingRename && (
        <RenameDialog renames={pendingRename.renames} onCancel={() => setPendingRename(null)} onContinue={continueRenamed} />
      )}
      {clash && (
        <FolderExistsDialog
          name={clash.name}
          onCancel={() => setClash(null)}
          onContinue={() => {
            setClash(null);
            handOver(clash.project);
          }}
        />
      )}
    </div>
  );
}
