// The current UTC time as a name part: 2025-01-31T14-05-09.
export function timeStamp(now: Date): string {
  return now.toISOString().slice(0, 19).replace(/:/g, "-");
}

// The folder that gathers a direct download of several items: the project's name with every
// character other than a letter or digit made "_", then "_" and the time stamp.
export function batchFolderName(projectName: string, now: Date): string {
  return `${projectName.replace(/[^A-Za-z0-9]/gu, "_")}_${timeStamp(now)}`;
}
