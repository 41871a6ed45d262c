import { primaryButton, secondaryButton } from "../shared/buttons";
import { Modal } from "../shared/modal";
import type { Rename } from "./sources";


// Before a folder with special characters is accepted: what the backend will store it as.
export function RenameDialog({
  renames,
  onCancel,
  onContinue,
}: {
  renames: readonly Rename[];
  onCancel: () => void;
  onContinue: () => void;
}) {
  const subject = renames.length === 1 ? "The selected folder contains" : "The selected folders contain";
  return (
    <Modal labelledBy="rename-title" layer="z-50" className="w-full max-w-lg space-y-4">
      <h2 id="rename-title" className="text-lg font-semibold text-amber-300">
        Folder Names Will Be Renamed
      </h2>
      <p className="text-slate-200">
        {subject} special characters that will be replaced with underscores for compatibility.
      </p>
      <ul className="space-y-1 rounded-lg bg-slate-900/60 p-3 font-mono text-sm">
        {renames.map(({ name, label }) => (
          <li key={name}>
            {name} → {label}
          </li>
        ))}
      </ul>
      <p className="text-sm text-slate-400">This ensures consistent naming across the storage system and database.</p>
      <div className="flex justify-end gap-3">
        <button type="button" className={secondaryButton} onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className={primaryButton} onClick={onContinue}>
          Rename and Continue
        </button>
      </div>
    </Modal>
  );
}

// Before an upload into a folder that already holds a folder of the source's name.
export function FolderExistsDialog({
  name,
  onCancel,
  onContinue,
}: {
  name: string;
  onCancel: () => void;
  onContinue: () => void;
}) {
  return (
    <Modal labelledBy="folder-exists-title" layer="z-50" className="w-full max-w-lg space-y-4">
      <h2 id="folder-exists-title" className="text-lg font-semibold text-amber-300">
        Folder Already Exists
      </h2>
      <p className="text-slate-200">
        A folder named {name} already exists in this location. Existing files will be overwritten.
      </p>
      <p className="text-sm text-slate-400">
        If you don't want files to be overwritten, please rename your folder before uploading.
      </p>
      <div className="flex justify-end gap-3">
        <button type="button" className={secondaryButton} onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className={primaryButton} onClick={onContinue}>
          Continue Upload
        </button>
      </div>
    </Modal>
  );
}
