import { useQuery } from "@tanstack/react-query";
import { ProjectAPI } from "../bridge/operations";
import { useBridgeReadiness } from "../bridge/readiness";
import type { Project } from "../bridge/records";

// A project the page can act on. The program leaves an empty id out of a project, and a project
// without one can be neither browsed nor uploaded into, so the list skips it.
export type ListedProject = Project & { id: string };

// The signed-in user's projects, asked once the bridge is ready.
export function useProjects() {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: ["projects"],
    queryFn: async () =>
      (await ProjectAPI.GetProjects()).filter((project): project is ListedProject => Boolean(project.id)),
    enabled: isReady,
  });
}
