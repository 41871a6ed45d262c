import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import type { FormEvent, ReactNode } from "react";
import { useNavigate } from "react-router";
import { failureMessage } from "../bridge/runtime";
import { BackLink } from "../shared/back_link";
import { primaryButton, secondaryButton } from "../shared/buttons";
import { ErrorCard, TopBar } from "../shared/form_parts";

// A screen that creates one record from a form: it sends once the name is filled in, refreshes the
// list the record joins and returns to the dashboard; a failure stays on the form.
export function useCreation(name: string, send: () => Promise<unknown>, listKey: QueryKey) {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const create = useMutation({
    mutationFn: send,
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: listKey });
      navigate("/dashboard");
    },
  });
  const blocked = name.trim() === "" || create.isPending;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!blocked) create.mutate();
  };
  return { create, blocked, submit, cancel: () => navigate("/dashboard") };
}

// The frame of a creation screen: the top bar, the way back, the heading and its lead.
export function CreationScreen({
  title,
  back,
  lead,
  children,
}: {
  title: string;
  back: string;
  lead: string;
  children: ReactNode;
}) {
  return (
    <div>
      <TopBar title={title} />
      <div className="mx-auto max-w-3xl space-y-6 p-6">
        <header className="space-y-2">
          <BackLink text={back} />
          <h1 className="text-3xl font-bold">{title}</h1>
          <p className="text-slate-400">{lead}</p>
        </header>
        {children}
      </div>
    </div>
  );
}

// The end of a creation form: the failure, "Cancel" and the button that creates.
export function CreationFooter({
  creation,
  what,
  action,
}: {
  creation: ReturnType<typeof useCreation>;
  what: string; // "project": the failure reads "Error creating project: ..."
  action: string;
}) {
  return (
    <>
      {creation.create.isError && (
        <ErrorCard>
          Error creating {what}: {failureMessage(creation.create.error)}
        </ErrorCard>
      )}
      <footer className="flex justify-end gap-3 border-t border-slate-700 pt-4">
        <button type="button" onClick={creation.cancel} className={secondaryButton}>
          Cancel
        </button>
        <button type="submit" disabled={creation.blocked} className={primaryButton}>
          {creation.create.isPending ? "Creating..." : action}
        </button>
      </footer>
    </>
  );
}
