import { lastPathPart } from "../shared/path";
import { downloadPercent, downloadSummary } from "./download_list";
import { formatBytes, formatSpeed, formatTimeLeft } from "./formats";
import { RowButton, transferStatusColours, TransferPanel } from "./transfer_panel";
import { useTransfers } from "./transfers_context";
import { isActive, isFinished, type DownloadItem } from "./types";

export function DownloadPanel() {
  const { store, lists } = useTransfers();
  const downloads = lists.downloads;
  if (downloads.length === 0) return null;
  const moving = downloads.filter((item) => item.status === "downloading");
  return (
    <TransferPanel
      direction="down"
      summary={downloadSummary(downloads)}
      active={downloads.some(isActive)}
      finished={downloads.some(isFinished)}
      percent={downloadPercent(downloads)}
      speed={moving.reduce((sum, item) => sum + (item.downloadSpeed ?? 0), 0)}
      etaSeconds={Math.max(0, ...moving.map((item) => item.etaSeconds ?? 0))}
      onCancelAll={() => void store.cancelAll("downloads")}
      onClear={() => store.clearFinished("downloads")}
    >
      {downloads.map((item) => (
        <DownloadRow
          key={item.id}
          item={item}
          onCancel={() => void store.cancel("downloads", item.id)}
          onRemove={() => store.remove("downloads", item.id)}
        />
      ))}
    </TransferPanel>
  );
}

function DownloadRow({ item, onCancel, onRemove }: { item: DownloadItem; onCancel: () => void; onRemove: () => void }) {
  const tone = transferStatusColours(item.status);
  const speed = formatSpeed(item.downloadSpeed);
  const timeLeft = formatTimeLeft(item.etaSeconds);
  return (
    <li className={`flex items-start gap-3 rounded-md border px-3 py-2 ${tone.row}`}>
      <span aria-hidden="true" className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${tone.mark}`} />
      <div className="min-w-0 flex-1">
        <div className="flex gap-2">
          <span className="truncate font-medium">{lastPathPart(item.sourcePath)}</span>
          <span className="text-slate-400">from {item.projectName}</span>
        </div>
        {item.status === "downloading" && (
          <div className="flex flex-wrap gap-x-3 text-xs text-slate-300">
            {item.type === "zip" && <span>Creating ZIP archive...</span>}
            <span>
              {formatBytes(item.downloadedSize)} / {formatBytes(item.totalSize)}
            </span>
            {speed && <span>{speed}</span>}
            {timeLeft && <span>{timeLeft} left</span>}
          </div>
        )}
        {item.status === "error" && item.error && <p className="text-xs text-red-400">{item.error}</p>}
        {item.status === "completed" && (
          <p className="text-xs text-green-400">Saved to: {lastPathPart(item.destinationPath)}</p>
        )}
      </div>
      {isActive(item) && <RowButton label="Cancel download" onClick={onCancel} />}
      <RowButton label="Remove from list" onClick={onRemove} />
    </li>
  );
}
