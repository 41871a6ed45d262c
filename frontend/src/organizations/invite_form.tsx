import { useState, type FormEvent } from "react";
import { App } from "../bridge/operations";
import { failureMessage } from "../bridge/runtime";
import { primaryButton, secondaryButton } from "../shared/buttons";
import { fieldControl, fieldHint, fieldLabel } from "../shared/form_parts";
import { defaultInviteRole, inviteErrorMessage, isEmailAddress, roles } from "./members";

export interface Invitation {
  email: string;
  setEmail(email: string): void;
  role: string;
  setRole(role: string): void;
  isSending: boolean;
  sent: boolean; // the last invitation went through
  error: string | null;
  send(): Promise<void>;
}

// The invite form's state. It outlives the form, which the admin shows and hides: the success
// of the last invitation is shown when the form is opened again.
export function useInvitation(organizationId: string, onInvited: () => void): Invitation {
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<string>(defaultInviteRole);
  const [isSending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const send = async () => {
    if (email.trim() === "" || isSending) return;
    if (!isEmailAddress(email)) {
      window.alert("Please enter a valid email address");
      return;
    }
    setSending(true);
    setSent(false);
    setError(null);
    try {
      await App.AddUserToOrganization(organizationId, email, role);
      onInvited();
      setEmail("");
      setRole(defaultInviteRole);
      setSent(true);
    } catch (reason) {
      setError(inviteErrorMessage(failureMessage(reason)));
    } finally {
      setSending(false);
    }
  };

  return { email, setEmail, role, setRole, isSending, sent, error, send };
}

export function InviteForm({ invitation, onCancel }: { invitation: Invitation; onCancel: () => void }) {
  const { email, role, isSending, sent, error } = invitation;
  const chosen = roles.find((choice) => choice.value === role);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void invitation.send();
  };

  return (
    <form
      onSubmit={submit}
      aria-labelledby="invite-title"
      className="space-y-4 rounded-xl border border-slate-600 bg-slate-900/60 p-5"
    >
      <h3 id="invite-title" className="text-lg font-semibold">
        Invite New User
      </h3>

      {sent && (
        <p role="status" className="rounded-lg border border-green-700 bg-green-950/50 p-3 text-sm text-green-300">
          <strong>Success!</strong> User invitation sent successfully.
        </p>
      )}
      {error !== null && (
        <div role="alert" className="rounded-lg border border-red-700 bg-red-950/60 p-3 text-sm text-red-300">
          <strong>Error inviting user:</strong> {error}
        </div>
      )}

      <div className="grid gap-4 sm:grid-cols-2">
        <div>
          <label htmlFor="invite-email" className={fieldLabel}>
            Email Address
          </label>
          <input
            id="invite-email"
            type="email"
            value={email}
            onChange={(event) => invitation.setEmail(event.target.value)}
            className={fieldControl}
          />
        </div>
        <div>
          <label htmlFor="invite-role" className={fieldLabel}>
            Role
          </label>
          <select
            id="invite-role"
            value={role}
            aria-describedby="invite-role-description"
            onChange={(event) => invitation.setRole(event.target.value)}
            className={fieldControl}
          >
            <option value="" disabled>
              Select role
            </option>
            {roles.map((choice) => (
              <option key={choice.value} value={choice.value} title={choice.description}>
                {choice.label}
              </option>
            ))}
          </select>
          {chosen && (
            <p id="invite-role-description" className={fieldHint}>
              {chosen.description}
            </p>
          )}
        </div>
      </div>

      <div className="flex justify-end gap-3">
        <button type="button" onClick={onCancel} className={secondaryButton}>
          Cancel
        </button>
        <button type="submit" disabled={email.trim() === "" || isSending} className={primaryButton}>
          {isSending ? "Inviting..." : "Send Invite"}
        </button>
      </div>
    </form>
  );
}
