import type { App } from "../bridge/operations";
import { failureMessage } from "../bridge/runtime";
import type { Notify } from "../notifications/notify";
import { lastPathPart } from "../shared/path";
import { applyDownloadEvent, type DownloadEvent, type DownloadEventPayload } from "./download_list";
import { eventTarget, fileCount } from "./list_common";
import { applyUploadEvent, type UploadEvent, type UploadEventPayload } from "./upload_list";
import {
  isActive,
  isFinished,
  type DownloadItem,
  type DownloadStatus,
  type NewDownload,
  type NewUpload,
  type UploadItem,
  type UploadStatus,
} from "./types";

export interface TransferDeps {
  app: Pick<typeof App, "StartUpload" | "CancelUploadSession" | "CancelDownloadSession">;
  notify: Notify;
  now: () => number;
  random: () => number; // in [0, 1)
  later: (run: () => void, ms: number) => void;
}

export interface TransferLists {
  uploads: readonly UploadItem[];
  downloads: readonly DownloadItem[];
}

type Kind = "uploads" | "downloads";
type Item = UploadItem | DownloadItem;

// The fixed texts and bound operations of each list.
const words = {
  uploads: {
    noun: "upload",
    allDone: "All uploads completed!",
    doneVerb: " uploaded successfully",
    failed: "Upload failed: ",
    failedDefault: "An error occurred during upload",
    cancelledByUser: "Upload cancelled by user",
    cancelledNotice: "Upload cancelled: ",
    cancelFailed: "Failed to cancel upload",
    cancelOperation: "CancelUploadSession",
  },
  downloads: {
    noun: "download",
    allDone: "All downloads completed!",
    doneVerb: " downloaded successfully",
    failed: "Download failed: ",
    failedDefault: "An error occurred during download",
    cancelledByUser: "Download cancelled by user",
    cancelledNotice: "Download cancelled: ",
    cancelFailed: "Failed to cancel download",
    cancelOperation: "CancelDownloadSession",
  },
} as const;

const base36 = "0123456789abcdefghijklmnopqrstuvwxyz";

function sessionOf(kind: Kind, item: Item): string | undefined {
  return kind === "uploads" ? (item as UploadItem).uploadSessionId : (item as DownloadItem).downloadSessionId;
}

function withSession(kind: Kind, item: Item, session: string): Item {
  return kind === "uploads" ? { ...item, uploadSessionId: session } : { ...item, downloadSessionId: session };
}

// The page's two transfer lists. They live as long as the page, outlive screen changes, and
// follow the backend's transfer events. Events and actions are handled one at a time, each on
// the lists' latest state.
export class TransferStore {
  private lists: TransferLists = { uploads: [], downloads: [] };
  private readonly listeners = new Set<() => void>();
  // Sessions the user cancelled. The backend ends each with an "upload:error" of its own, which
  // may arrive before or after the cancel call answers: it belongs to the cancelled item, as a
  // cancellation, and to no other item.
  private readonly cancelledSessions = new Set<string>();
  // Items whose start went out and whose session is not known yet. An item cancelled in that
  // time is only marked, having no session to cancel, and stays here: the backend still starts
  // its session, which must not become the next item's of the project (see claimForCancelled).
  private readonly awaitingSession = new Set<string>();
  // Sessions of items taken off the list: what still arrives for them belongs to no other item.
  private readonly releasedSessions = new Set<string>();

  constructor(private readonly deps: TransferDeps) {}

  getLists = (): TransferLists => this.lists;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  addUpload(fields: NewUpload, subfolderPath: string): string {
    const wasEmpty = this.lists.uploads.length === 0;
    const item: UploadItem = {
      ...fields,
      id: this.newId("upload"),
      status: "pending",
      startTime: this.deps.now(),
      estimatedSize: fields.actualTotalSize || 1_000_000 + Math.floor(this.deps.random() * 10_000_000),
    };
    this.set("uploads", [...this.lists.uploads, item]);
    const name = lastPathPart(item.sourcePath);
    if (wasEmpty) {
      this.deps.notify({
        kind: "neutral",
        title: `Starting upload to ${item.projectName}`,
        description: (item.totalFiles ?? 0) > 1 ? `Uploading ${item.totalFiles} files from ${name}` : `Uploading ${name}`,
        durationMs: 2000,
      });
    }
    this.deps.later(() => {
      // Removed or cancelled in the meantime: nothing to start.
      if (this.find("uploads", item.id)?.status !== "pending") return;
      this.awaitingSession.add(item.id);
      this.deps.app.StartUpload(item.sourcePath, item.projectId, subfolderPath).catch((reason) => {
        this.updateStatus("uploads", item.id, "error", `Failed to start: ${failureMessage(reason)}`);
        this.deps.notify({ kind: "error", title: `Could not start upload for ${name}` });
      });
    }, 200);
    return item.id;
  }

  // The screen starts the download itself once the item is in the list.
  addDownload(fields: NewDownload): string {
    const wasEmpty = this.lists.downloads.length === 0;
    const item: DownloadItem = { ...fields, id: this.newId("download"), status: "pending", startTime: this.deps.now() };
    this.set("downloads", [...this.lists.downloads, item]);
    this.awaitingSession.add(item.id); // the screen starts it right away
    if (wasEmpty) {
      const name = lastPathPart(item.sourcePath);
      let description = `Downloading ${name}`;
      if ((item.totalFiles ?? 0) > 1) description = `Downloading ${item.totalFiles} files from ${name}`;
      else if (item.type === "zip") description = `Creating ZIP archive from ${name}`;
      this.deps.notify({
        kind: "neutral",
        title: `Starting download from ${item.projectName}`,
        description,
        durationMs: 2000,
      });
    }
    return item.id;
  }

  // Sets an item's status and error; a finished status also stamps the end time. Screens set a
  // status when a start was refused, so no session will come for the item.
  updateStatus(kind: "uploads", id: string, status: UploadStatus, error?: string): void;
  updateStatus(kind: "downloads", id: string, status: DownloadStatus, error?: string): void;
  updateStatus(kind: Kind, id: string, status: "completed" | "error", error?: string): void;
  updateStatus(kind: Kind, id: string, status: UploadStatus | DownloadStatus, error?: string): void {
    this.awaitingSession.delete(id);
    this.setStatus(kind, id, status, error);
  }

  private setStatus(kind: Kind, id: string, status: UploadStatus | DownloadStatus, error?: string): void {
    const finished = status === "completed" || status === "error";
    const items = this.lists[kind] as readonly Item[];
    this.set(
      kind,
      items.map((item) =>
        // The overloads pass only the statuses of the item's own list.
        item.id === id ? ({ ...item, status, error, endTime: finished ? this.deps.now() : item.endTime } as Item) : item,
      ),
    );
  }

  remove(kind: Kind, id: string): void {
    const items = this.lists[kind] as readonly Item[];
    this.release(kind, items.filter((item) => item.id === id));
    this.set(kind, items.filter((item) => item.id !== id));
  }

  // Cancels one active item: the backend's session first when there is one; the item is marked
  // only once that call succeeded (or once the session's own end arrived). An item whose session
  // is not known yet is only marked; its session is cancelled when it turns up.
  async cancel(kind: Kind, id: string): Promise<void> {
    const item = this.find(kind, id);
    if (!item || !isActive(item)) return;
    const text = words[kind];
    const session = sessionOf(kind, item);
    if (session) {
      this.cancelledSessions.add(session);
      try {
        await this.deps.app[text.cancelOperation](item.projectId, session);
      } catch {
        this.cancelledSessions.delete(session);
        this.deps.notify({ kind: "error", title: text.cancelFailed, durationMs: 2000 });
        return;
      }
    }
    const current = this.find(kind, id);
    if (!current) return;
    if (isActive(current)) this.setStatus(kind, id, "error", text.cancelledByUser);
    else if (current.error !== text.cancelledByUser) return; // it ended some other way first
    this.deps.notify({
      kind: "info",
      title: `${text.cancelledNotice}${lastPathPart(item.sourcePath)}`,
      durationMs: 2000,
    });
  }

  async cancelAll(kind: Kind): Promise<void> {
    const active = this.lists[kind].filter(isActive);
    await Promise.all(active.map((item) => this.cancel(kind, item.id)));
  }

  clearFinished(kind: Kind): void {
    const items = this.lists[kind] as readonly Item[];
    const finished = items.filter(isFinished).length;
    if (finished === 0) return;
    this.release(kind, items.filter(isFinished));
    this.set(kind, items.filter((item) => !isFinished(item)));
    this.deps.notify({
      kind: "neutral",
      title: `Cleared ${finished} completed ${words[kind].noun}${finished === 1 ? "" : "s"}`,
      durationMs: 1500,
    });
  }

  handleUploadEvent(event: UploadEvent, payload: UploadEventPayload): void {
    const session = payload?.uploadSessionId;
    if (session && this.releasedSessions.has(session)) return;
    if (event === "upload:error" && this.endCancelled("uploads", session)) return;
    if (event === "upload:started" && this.claimForCancelled("uploads", session, payload?.projectId)) return;
    const activeBefore = this.lists.uploads.filter(isActive).length;
    const { items, after } = applyUploadEvent(this.lists.uploads, event, payload ?? {}, this.deps.now());
    if (!after) return;
    this.awaitingSession.delete(after.id);
    this.set("uploads", items);
    this.announce("uploads", event === "upload:complete", event === "upload:error", activeBefore, after, payload?.error);
  }

  handleDownloadEvent(event: DownloadEvent, payload: DownloadEventPayload): void {
    const session = payload?.downloadSessionId;
    if (session && this.releasedSessions.has(session)) return;
    const ending = event === "download:cancelled" || event === "download:error";
    if (ending && this.endCancelled("downloads", session)) return;
    if (event === "download:started" && this.claimForCancelled("downloads", session, payload?.projectId)) return;
    const activeBefore = this.lists.downloads.filter(isActive).length;
    const { items, after } = applyDownloadEvent(this.lists.downloads, event, payload ?? {}, this.deps.now());
    if (!after) return;
    this.awaitingSession.delete(after.id);
    this.set("downloads", items);
    this.announce("downloads", event === "download:complete", event === "download:error", activeBefore, after, payload?.error);
  }

  // The end of a session the user cancelled belongs to its own item, as that cancellation,
  // whether it comes before or after the cancel call answers. True when the event was such an end.
  private endCancelled(kind: Kind, session: string | undefined): boolean {
    if (!session || !this.cancelledSessions.has(session)) return false;
    const item = (this.lists[kind] as readonly Item[]).find((entry) => sessionOf(kind, entry) === session);
    if (item && isActive(item)) this.setStatus(kind, item.id, "error", words[kind].cancelledByUser);
    return true;
  }

  // A session that starts for a project is, in list order, the first of its items still waiting
  // for one; when that item was cancelled meanwhile, the session is the cancelled transfer's. The
  // item learns it, so that its later events go nowhere else, and the backend is told to cancel
  // it. True when the session was such an item's.
  private claimForCancelled(kind: Kind, session: string | undefined, projectId: string | undefined): boolean {
    if (!session) return false;
    const items = this.lists[kind] as readonly Item[];
    const waiting = (item: Item) => item.status === "pending" || this.awaitingSession.has(item.id);
    const item = items[eventTarget(items, (entry) => sessionOf(kind, entry), { session, projectId }, waiting)];
    if (!item || !isFinished(item)) return false;
    this.awaitingSession.delete(item.id);
    this.set(kind, items.map((entry) => (entry === item ? withSession(kind, entry, session) : entry)));
    const text = words[kind];
    this.deps.app[text.cancelOperation](item.projectId, session).catch(() =>
      this.deps.notify({ kind: "error", title: text.cancelFailed, durationMs: 2000 }),
    );
    return true;
  }

  // Items leave the list: their sessions' late events are dropped, and an item still waiting for
  // its session waits no more.
  private release(kind: Kind, items: readonly Item[]): void {
    for (const item of items) {
      const session = sessionOf(kind, item);
      if (session) this.releasedSessions.add(session);
      this.awaitingSession.delete(item.id);
    }
  }

  // The notices an event raises: all done once the last active item completed; a failure while
  // only a few items run (with many, the notices would bury each other).
  private announce(kind: Kind, completed: boolean, failed: boolean, activeBefore: number, item: Item, error?: string): void {
    const text = words[kind];
    const list: readonly Item[] = this.lists[kind];
    if (completed && !list.some(isActive)) {
      const done = list.filter((entry) => entry.status === "completed");
      const failures = list.filter((entry) => entry.status === "error").length;
      const files = fileCount(done);
      let description =
        files > 1 ? `${files} files` : `${done.length} item${done.length === 1 ? "" : "s"}`;
      description += text.doneVerb;
      if (failures > 0) description += `, ${failures} failed`;
      this.deps.notify({ kind: "success", title: text.allDone, description, durationMs: 3000 });
    }
    if (failed && activeBefore <= 2) {
      this.deps.notify({
        kind: "error",
        title: `${text.failed}${lastPathPart(item.sourcePath)}`,
        description: error || text.failedDefault,
        durationMs: 4000,
      });
    }
  }

  private find(kind: Kind, id: string): Item | undefined {
    return (this.lists[kind] as readonly Item[]).find((item) => item.id === id);
  }

  private newId(prefix: string): string {
    const suffix = Array.from({ length: 9 }, () => base36[Math.floor(this.deps.random() * 36)]).join("");
    return `${prefix}_${this.deps.now()}_${suffix}`;
  }

  private set(kind: Kind, items: readonly Item[]): void {
    this.lists = { ...this.lists, [kind]: items };
    this.listeners.forEach((listener) => listener());
  }
}
