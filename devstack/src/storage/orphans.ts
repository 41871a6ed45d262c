// The storage's processes must not outlive the devstack, however it ends: a SIGKILL runs none of
// our handlers. So each is started through setpriv(1) with the parent-death signal set, and the
// kernel sends it SIGKILL as soon as the thread that started it is gone. Node starts children from
// its main thread, which lives as long as the process.

/** The command line that runs command with args, killed along with the devstack. */
export function diesWithDevstack(command: string, args: string[]): [string, string[]] {
  return ["setpriv", ["--pdeathsig", "KILL", "--", command, ...args]];
}
