import { Link } from "react-router";
import { failureMessage } from "../bridge/runtime";
import { useProjects } from "../projects/projects";
import { compactPrimary, compactSecondary } from "../shared/buttons";
import { cardPanel } from "../shared/form_parts";
import { tonePill } from "../shared/tones";
import { displayDate, projectStatusTone } from "./rules";


function ProjectsBody() {
  const projects = useProjects();
  if (projects.isLoading) return <p className="text-slate-400">Loading projects...</p>;
  if (projects.isError) return <p className="text-red-400">{`Error loading projects: ${failureMessage(projects.error)}`}</p>;
  const list = projects.data;
  if (!list) return null;
  if (list.length === 0) {
    return (
      <div className="space-y-1 py-6 text-center">
        <p className="font-medium">No projects yet</p>
        <p className="text-sm text-slate-400">Create your first project to start organizing your data</p>
      </div>
    );
  }
  return (
    <table className="w-full text-left text-sm">
      <caption className="pb-2 text-left font-semibold">Projects</caption>
      <thead className="text-slate-400">
        <tr className="border-b border-slate-700">
          <th scope="col" className="py-2 pr-4 font-medium">
            Name
          </th>
          <th scope="col" className="py-2 pr-4 font-medium">
            Start Date
          </th>
          <th scope="col" className="py-2 pr-4 font-medium">
            End Date
          </th>
          <th scope="col" className="py-2 font-medium">
            Status
          </th>
        </tr>
      </thead>
      <tbody>
        {list.map((project) => (
          <tr key={project.id} className="border-b border-slate-800 last:border-0">
            <td className="py-2 pr-4 font-medium">{project.project_name}</td>
            <td className="py-2 pr-4 text-slate-300">{displayDate(project.project_start_date)}</td>
            <td className="py-2 pr-4 text-slate-300">{displayDate(project.project_end_date)}</td>
            <td className="py-2">
              <span className={`rounded-full px-2.5 py-0.5 text-xs font-medium ${tonePill[projectStatusTone(project.status)]}`}>
                {project.status}
              </span>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// The user's projects, from the list the download browser and the upload screen share.
export function ProjectsSection() {
  return (
    <section aria-labelledby="projects-title" className={cardPanel}>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h2 id="projects-title" className="text-xl font-semibold">
          Your Projects
        </h2>
        <div className="flex gap-2">
          <Link to="/dashboard/organizations/create" className={compactSecondary}>
            New Organization
          </Link>
          <Link to="/dashboard/projects/create" className={compactPrimary}>
            New Project
          </Link>
        </div>
      </div>
      <ProjectsBody />
    </section>
  );
}
