import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { programPath } from "./paths";

const urlLine = /^Tarnwick UI: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9A-Za-z_-]+)$/m;

export interface Exit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

function delay(ms: number): Promise<void> {
  return new Promise((resume) => setTimeout(resume, ms));
}

// How this machine lets a program have a mount namespace of its own: as root directly, else in a
// user namespace of its own; null when neither is allowed here.
export const mountNamespace: string[] | null = (() => {
  const ways = process.getuid?.() === 0 ? [["--mount"], ["--map-root-user", "--mount"]] : [["--map-root-user", "--mount"]];
  return ways.find((way) => spawnSync("unshare", [...way, "true"]).status === 0) ?? null;
})();

export interface ProgramOptions {
  // The downloads folder becomes a volume of this many MiB of its own (a tmpfs in a mount
  // namespace of the program's), so that a test can meet a full disk. The files are then seen
  // through `downloads`, not on the test's own view of the file system. Needs `mountNamespace`.
  downloadsMiB?: number;
}

// The real program serving its page through the HTTP bridge, run as scripts/run does (the
// devstack's settings, debug mode) in a working directory and HOME of its own, so that no .env
// or Downloads of the user's is read.
export class Program {
  private output = "";
  private exit: Exit | null = null;
  private readonly child: ChildProcess;
  private readonly work: string;

  private constructor(devstack: Record<string, string>, options: ProgramOptions) {
    this.work = mkdtempSync(path.join(tmpdir(), "tarnwick-e2e-program-"));
    // The program has no use for the devstack's admin secret.
    const { DEVSTACK_ADMIN_SECRET: _admin, ...settings } = devstack;
    // unshare replaces itself with the shell and the shell with the program: the pid stays the
    // program's, so stop() still ends it.
    const [command, args] =
      options.downloadsMiB === undefined
        ? [programPath, ["--bridge=0"]]
        : [
            "unshare",
            [
              ...(mountNamespace ?? []),
              "sh",
              "-c",
              'mkdir -p "$HOME/Downloads" && mount -t tmpfs -o "size=$1m" tmpfs "$HOME/Downloads" && exec "$0" --bridge=0',
              programPath,
              String(options.downloadsMiB),
            ],
          ];
    this.child = spawn(command, args, {
      cwd: this.work,
      env: { ...process.env, ...settings, HOME: this.work, QUILLMERE_DEBUG: "true" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.child.stdout!.on("data", (chunk: Buffer) => (this.output += chunk.toString()));
    this.child.stderr!.on("data", (chunk: Buffer) => (this.output += chunk.toString()));
    this.child.once("exit", (code, signal) => (this.exit = { code, signal }));
    this.child.once("error", (error) => {
      this.output += `\n(spawn failed: ${error.message})`;
      this.exit ??= { code: null, signal: null };
    });
  }

  // Starts the program and returns it with the address it printed ("Tarnwick UI: ..."). On any
  // failure the program is ended before the error is passed on.
  static async start(
    devstack: Record<string, string>,
    options: ProgramOptions = {},
  ): Promise<{ program: Program; url: string }> {
    if (!existsSync(programPath)) throw new Error(`${programPath} is missing: build it first`);
    const program = new Program(devstack, options);
    try {
      const found = await program.waitForLine(urlLine, 30_000);
      return { program, url: found[1] };
    } catch (error) {
      await program.stop();
      throw error;
    }
  }

  // The program's HOME: its downloads folder is Downloads in here.
  get home(): string {
    return this.work;
  }

  // The downloads folder as the program sees it, also when it is a volume of its own.
  get downloads(): string {
    return path.join(`/proc/${this.child.pid}/root`, this.work, "Downloads");
  }

  get log(): string {
    return this.output;
  }

  // Waits until the program's output has a match, and returns it. Fails early when the program
  // ends.
  async waitForLine(pattern: RegExp, timeoutMs: number): Promise<RegExpExecArray> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = pattern.exec(this.output);
      if (found) return found;
      if (this.exit) throw new Error(`the program ended (${JSON.stringify(this.exit)}) before printing ${pattern}:\n${this.output}`);
      if (Date.now() > deadline) throw new Error(`no output matching ${pattern} within ${timeoutMs} ms:\n${this.output}`);
      await delay(100);
    }
  }

  // The program's end, or null when it still runs after `timeoutMs`.
  async waitForExit(timeoutMs: number): Promise<Exit | null> {
    const deadline = Date.now() + timeoutMs;
    while (!this.exit && Date.now() <= deadline) await delay(100);
    return this.exit;
  }

  // Ends the program if it still runs (SIGTERM to its pid, SIGKILL after 10 s) and removes its
  // working directory.
  async stop(): Promise<void> {
    const pid = this.child.pid;
    if (!this.exit && pid !== undefined) {
      process.kill(pid, "SIGTERM");
      if (!(await this.waitForExit(10_000))) {
        process.kill(pid, "SIGKILL");
        await this.waitForExit(10_000);
      }
    }
    rmSync(this.work, { recursive: true, force: true });
  }
}
