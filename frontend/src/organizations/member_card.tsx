import type { OrganizationUser } from "../bridge/records";
import { lineIcon } from "../shared/feature_icons";
import { capitalised, roles } from "./members";

export interface MemberCardProps {
  member: OrganizationUser;
  isSelf: boolean;
  viewerIsAdmin: boolean;
  roleChangeRunning: boolean;
  removalRunning: boolean;
  onChangeRole(role: string): void;
  onRemove(): void;
}

// One member of the organization: who they are, their role, and what an admin may change.
export function MemberCard({
  member,
  isSelf,
  viewerIsAdmin,
  roleChangeRunning,
  removalRunning,
  onChangeRole,
  onRemove,
}: MemberCardProps) {
  const name = member.user?.name || "Unknown User";
  const initial = member.user?.name?.charAt(0).toUpperCase() || "?";
  const removeHint = isSelf ? "You cannot remove yourself" : "Remove user from organization";

  return (
    <li
      aria-label={name}
      className={`flex flex-wrap items-center gap-4 rounded-xl border p-4 ${
        isSelf ? "border-brand bg-sky-950/40" : "border-slate-700 bg-slate-900/40"
      }`}
    >
      <span
        aria-hidden="true"
        className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-slate-700 text-lg font-semibold"
      >
        {initial}
      </span>
      <div className="min-w-0 flex-1">
        <p className="flex items-center gap-2 font-semibold">
          <span className="truncate">{name}</span>
          {isSelf && <span className="rounded-full bg-brand px-2 py-0.5 text-xs font-semibold text-slate-900">You</span>}
        </p>
        {member.user?.email && <p className="truncate text-sm text-slate-400">{member.user.email}</p>}
      </div>
      <span className="flex items-center gap-1 rounded-full border border-slate-600 px-3 py-1 text-sm">
        {member.role === "admin" && <ShieldMark />}
        {capitalised(member.role)}
      </span>
      <select
        aria-label={`Role of ${name}`}
        value={member.role}
        disabled={isSelf || !viewerIsAdmin || roleChangeRunning}
        onChange={(event) => onChangeRole(event.target.value)}
        className="rounded-lg border border-slate-600 bg-slate-900 px-3 py-2 text-sm disabled:cursor-not-allowed disabled:opacity-60"
      >
        {roles.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
      {viewerIsAdmin && (
        <button
          type="button"
          aria-label={removeHint}
          title={removeHint}
          disabled={isSelf || removalRunning}
          onClick={onRemove}
          className="rounded-lg border border-red-800 p-2 text-red-300 transition hover:bg-red-950/60 disabled:cursor-not-allowed disabled:opacity-40"
        >
          <TrashMark />
        </button>
      )}
    </li>
  );
}

const mark = { ...lineIcon, width: 16, height: 16, strokeWidth: 2 };

function ShieldMark() {
  return (
    <svg {...mark} className="text-amber-300">
      <path d="M12 3 4 6v6c0 5 3.5 8 8 9 4.5-1 8-4 8-9V6z" />
    </svg>
  );
}

function TrashMark() {
  return (
    <svg {...mark}>
      <path d="M3 6h18" />
      <path d="M8 6V4h8v2" />
      <path d="M19 6l-1 14H6L5 6" />
      <path d="M10 11v6M14 11v6" />
    </svg>
  );
}
