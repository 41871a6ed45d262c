import { useQuery } from "@tanstack/react-query";
import { useBridgeReadiness } from "../bridge/readiness";
import { call } from "../bridge/runtime";

// A project as the service keeps it; only the fields the page reads.
export interface Project {
  id: string;
  project_name: string;
}

// The signed-in user's projects, asked once the bridge is ready.
export function useProjects() {
  const { isReady } = useBridgeReadiness();
  return useQuery({
    queryKey: ["projects"],
    queryFn: async () => (await call<Project[] | null>("ProjectAPI", "GetProjects")) ?? [],
    enabled: isReady,
  });
}
