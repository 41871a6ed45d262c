import type { QueryClient } from "@tanstack/react-query";
import { App } from "../bridge/operations";
import type { S3Credentials } from "../bridge/records";

const lifetimeSeconds = 43_200;
const keptFor = 11 * 60 * 60 * 1000; // younger than the credentials' 12 hours
const renewWithin = 300_000; // too close to their end to start a listing with

function fetchCredentials(projectId: string): Promise<S3Credentials> {
  return App.GetS3Credentials(projectId, lifetimeSeconds);
}

function expiresWithin(credentials: S3Credentials, now: number, ms: number): boolean {
  return Date.parse(credentials.expiration) - now < ms;
}

// Credentials for one listing: the project's cached ones, or fresh ones for this call when those
// end within five minutes (the cache keeps its own).
export async function listingCredentials(queryClient: QueryClient, projectId: string): Promise<S3Credentials> {
  const cached = await queryClient.fetchQuery({
    queryKey: ["s3Credentials", projectId],
    queryFn: () => fetchCredentials(projectId),
    staleTime: keptFor,
  });
  return expiresWithin(cached, Date.now(), renewWithin) ? fetchCredentials(projectId) : cached;
}
