import { lastPathPart } from "../shared/path";
import { formatBytes, formatSpeed, formatTimeLeft } from "./formats";
import { RowButton, transferStatusColours, TransferPanel } from "./transfer_panel";
import { useTransfers } from "./transfers_context";
import { isActive, isFinished, type UploadItem } from "./types";
import { uploadPercent, uploadSize, uploadSummary } from "./upload_list";
import { useVerificationMessage } from "./verification_message";

export function UploadPanel() {
  const { store, lists } = useTransfers();
  const uploads = lists.uploads;
  if (uploads.length === 0) return null;
  const moving = uploads.filter((item) => item.status === "uploading");
  return (
    <TransferPanel
      direction="up"
      summary={uploadSummary(uploads)}
      active={uploads.some(isActive)}
      finished={uploads.some(isFinished)}
      percent={uploadPercent(uploads)}
      speed={moving.reduce((sum, item) => sum + (item.uploadSpeed ?? 0), 0)}
      etaSeconds={Math.max(0, ...moving.map((item) => item.etaSeconds ?? 0))}
      onCancelAll={() => void store.cancelAll("uploads")}
      onClear={() => store.clearFinished("uploads")}
    >
      {uploads.map((item) => (
        <UploadRow
          key={item.id}
          item={item}
          onCancel={() => void store.cancel("uploads", item.id)}
          onRemove={() => store.remove("uploads", item.id)}
        />
      ))}
    </TransferPanel>
  );
}

function UploadRow({ item, onCancel, onRemove }: { item: UploadItem; onCancel: () => void; onRemove: () => void }) {
  const uploading = item.status === "uploading";
  const verifying = uploading && item.currentFilename === "verification";
  const verification = useVerificationMessage(verifying);
  const tone = transferStatusColours(item.status);
  const speed = formatSpeed(item.uploadSpeed);
  const timeLeft = formatTimeLeft(item.etaSeconds);
  return (
    <li className={`flex items-start gap-3 rounded-md border px-3 py-2 ${tone.row}`}>
      <span aria-hidden="true" className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${tone.mark}`} />
      <div className="min-w-0 flex-1">
        <div className="flex gap-2">
          <span className="truncate font-medium">{lastPathPart(item.sourcePath)}</span>
          <span className="text-slate-400">→ {item.projectName}</span>
        </div>
        {uploading && (
          <div className="flex flex-wrap gap-x-3 text-xs text-slate-300">
            {verifying ? (
              <span>{verification}</span>
            ) : (
              item.currentFilename && <span className="truncate">Uploading: {item.currentFilename}</span>
            )}
            <span>
              {formatBytes(item.bytesTransferred)} / {formatBytes(uploadSize(item))}
            </span>
            {speed && <span>{speed}</span>}
            {timeLeft && <span>{timeLeft} left</span>}
          </div>
        )}
        {item.status === "error" && item.error && <p className="text-xs text-red-400">{item.error}</p>}
      </div>
      {isActive(item) && <RowButton label="Cancel upload" onClick={onCancel} />}
      <RowButton label="Remove from list" onClick={onRemove} />
    </li>
  );
}
