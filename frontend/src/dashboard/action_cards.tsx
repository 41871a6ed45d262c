import { useId } from "react";
import { Link } from "react-router";

const card =
  "flex h-full w-full flex-col gap-1 rounded-2xl border border-slate-700 bg-slate-800/60 p-5 text-left transition hover:border-brand hover:bg-slate-700/60";

// A card is named by its title alone, so that it can be found by it; the description describes it.
function CardText({ titleId, descriptionId, title, description }: { titleId: string; descriptionId: string; title: string; description: string }) {
  return (
    <>
      <span id={titleId} className="font-semibold">
        {title}
      </span>
      <span id={descriptionId} className="text-sm text-slate-400">
        {description}
      </span>
    </>
  );
}

function ActionCard({ title, description, to, onClick }: { title: string; description: string; to?: string; onClick?: () => void }) {
  const id = useId();
  const labels = { "aria-labelledby": `${id}-title`, "aria-describedby": `${id}-description` };
  const text = <CardText titleId={`${id}-title`} descriptionId={`${id}-description`} title={title} description={description} />;
  return (
    <li>
      {to ? (
        <Link to={to} className={card} {...labels}>
          {text}
        </Link>
      ) : (
        <button type="button" onClick={onClick} className={card} {...labels}>
          {text}
        </button>
      )}
    </li>
  );
}

// The ways from the dashboard to the other screens, and the download browser.
export function ActionCards({ onDownload }: { onDownload: () => void }) {
  return (
    <ul aria-label="Actions" className="grid gap-4 sm:grid-cols-2 lg:grid-cols-5">
      <ActionCard title="New Project" description="Create a new project to organize your data" to="/dashboard/projects/create" />
      <ActionCard
        title="New Organization"
        description="Create an organization for team collaboration"
        to="/dashboard/organizations/create"
      />
      <ActionCard title="Upload Files" description="Upload files to your projects" to="/dashboard/upload" />
      <ActionCard title="Download Files" description="Download files from your projects" onClick={onDownload} />
      <ActionCard title="Buy Storage" description="Purchase upload storage credits" to="/dashboard/billing" />
    </ul>
  );
}
