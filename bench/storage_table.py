"""The table of bench/storage from its runs.

Input: one line per run, tab-separated: scenario, tool, run, wall seconds, CPU seconds (user +
sys), peak RSS in KiB, connections opened (our driver only, "-" otherwise), user seconds, sys
seconds. Output: per scenario and tool the medians (user and sys apart too: on a virtual machine
the kernel's share, writing pages into the page cache, swings widely from run to run), then per scenario ours ÷ the faster peer (wall) and ours ÷ the leaner peer
(CPU), and as the last line the worst of those ratios over every scenario.
"""

import statistics
import sys

SCENARIOS = {
    "put-big": "upload 1 GiB file",
    "get-big": "download 1 GiB file",
    "put-dir": "upload 2,000 x 64 KiB",
    "get-dir": "download 2,000 x 64 KiB",
}
TOOLS = ["ours", "rclone", "aws"]


def main(path):
    runs = {}
    with open(path) as f:
        for line in f:
            scenario, tool, _, wall, cpu, rss, conns, user, sys_ = line.rstrip("\n").split("\t")
            runs.setdefault((scenario, tool), []).append(
                (float(wall), float(cpu), int(rss), conns, float(user), float(sys_))
            )

    def median(scenario, tool, column):
        return statistics.median(r[column] for r in runs[(scenario, tool)])

    print(
        f"{'scenario':<24} {'tool':<7} {'runs':>4} {'wall s':>8} {'cpu s':>8} {'rss MiB':>8}"
        f" {'user s':>7} {'sys s':>7}  connections"
    )
    worst_wall = worst_cpu = 0.0
    for scenario, title in SCENARIOS.items():
        for tool in TOOLS:
            conns = ",".join(r[3] for r in runs[(scenario, tool)]) if tool == "ours" else ""
            print(
                f"{title:<24} {tool:<7} {len(runs[(scenario, tool)]):>4}"
                f" {median(scenario, tool, 0):>8.2f} {median(scenario, tool, 1):>8.2f}"
                f" {median(scenario, tool, 2) / 1024:>8.1f} {median(scenario, tool, 4):>7.2f}"
                f" {median(scenario, tool, 5):>7.2f}  {conns if conns.strip('-,') else ''}"
            )
        ours_wall, ours_cpu = median(scenario, "ours", 0), median(scenario, "ours", 1)
        faster = min(TOOLS[1:], key=lambda t: median(scenario, t, 0))
        leaner = min(TOOLS[1:], key=lambda t: median(scenario, t, 1))
        wall_ratio = ours_wall / median(scenario, faster, 0)
        cpu_ratio = ours_cpu / median(scenario, leaner, 1)
        worst_wall, worst_cpu = max(worst_wall, wall_ratio), max(worst_cpu, cpu_ratio)
        print(
            f"{'':<24} ratios  wall ours/faster-peer ({faster}) {wall_ratio:.2f}"
            f"  cpu ours/leanest-peer ({leaner}) {cpu_ratio:.2f}"
        )
    print(f"storage: wall ours/faster-peer worst={worst_wall:.2f} cpu ours/leanest-peer worst={worst_cpu:.2f}")


if __name__ == "__main__":
    main(sys.argv[1])
