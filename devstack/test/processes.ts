// Processes seen from a test, through /proc: whether one still runs, the children of one.
import { readdirSync, readFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

// The fields of /proc/PID/stat after the program name, which may itself hold spaces and parentheses.
function stat(pid: number | string): { comm: string; state: string; ppid: number } | null {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = text.lastIndexOf(")");
    const [state, ppid] = text.slice(close + 2).split(" ");
    return { comm: text.slice(text.indexOf("(") + 1, close), state: state!, ppid: Number(ppid) };
  } catch {
    return null; // gone
  }
}

/** Whether a process still runs; one that has exited but is not yet reaped (a zombie) does not. */
export function isAlive(pid: number): boolean {
  const s = stat(pid);
  return s !== null && s.state !== "Z";
}

/** The running children of parent whose program name matches (radosgw, for one, writes no pid file in the foreground). */
export function childPids(parent: number, name: RegExp): number[] {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      const s = stat(pid);
      return s !== null && s.ppid === parent && s.state !== "Z" && name.test(s.comm);
    })
    .map(Number);
}

/** Waits up to ms for the processes to end; answers those still running then. */
export async function stillRunningAfter(pids: number[], ms: number): Promise<number[]> {
  const deadline = Date.now() + ms;
  while (pids.some(isAlive) && Date.now() < deadline) await sleep(100);
  return pids.filter(isAlive);
}
