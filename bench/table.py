"""The table of a bench script (bench/storage, bench/transfers) from its runs.

Input: one line per run, tab-separated: scenario, tool, run, wall seconds, CPU seconds (user +
sys), peak RSS in KiB, connections opened (our driver only, "-" otherwise), user seconds, sys
seconds; the scenarios, in table order with their titles, as `--scenario name=title`. Output: per
scenario and tool the medians (user and sys apart too: on a virtual machine the kernel's share,
writing pages into the page cache, swings widely from run to run), then per scenario ours ÷ the
faster peer (wall) and ours ÷ the leaner peer (CPU), and as the last line, after `--label`, the
worst of those ratios over every scenario; with `--rss-max` also our largest median peak RSS.
"""

import argparse
import statistics

TOOLS = ["ours", "rclone", "aws"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--label", required=True)
    parser.add_argument("--scenario", action="append", required=True, metavar="NAME=TITLE")
    parser.add_argument("--rss-max", action="store_true")
    args = parser.parse_args()
    scenarios = dict(s.split("=", 1) for s in args.scenario)

    runs = {}
    with open(args.results) as f:
        for line in f:
            scenario, tool, _, wall, cpu, rss, conns, user, sys_ = line.rstrip("\n").split("\t")
            runs.setdefault((scenario, tool), []).append(
                (float(wall), float(cpu), int(rss), conns, float(user), float(sys_))
            )

    def median(scenario, tool, column):
        return statistics.median(r[column] for r in runs[(scenario, tool)])

    width = max(24, *(len(title) + 1 for title in scenarios.values()))
    counted = any(r[3] != "-" for rows in runs.values() for r in rows)  # connections known
    print(
        f"{'scenario':<{width}} {'tool':<7} {'runs':>4} {'wall s':>8} {'cpu s':>8} {'rss MiB':>8}"
        f" {'user s':>7} {'sys s':>7}" + ("  connections" if counted else "")
    )
    worst_wall = worst_cpu = rss_max = 0.0
    for scenario, title in scenarios.items():
        for tool in TOOLS:
            conns = ",".join(r[3] for r in runs[(scenario, tool)]) if tool == "ours" else ""
            row = (
                f"{title:<{width}} {tool:<7} {len(runs[(scenario, tool)]):>4}"
                f" {median(scenario, tool, 0):>8.2f} {median(scenario, tool, 1):>8.2f}"
                f" {median(scenario, tool, 2) / 1024:>8.1f} {median(scenario, tool, 4):>7.2f}"
                f" {median(scenario, tool, 5):>7.2f}"
            )
            print(row + (f"  {conns if conns.strip('-,') else ''}" if counted else ""))
        ours_wall, ours_cpu = median(scenario, "ours", 0), median(scenario, "ours", 1)
        faster = min(TOOLS[1:], key=lambda t: median(scenario, t, 0))
        leaner = min(TOOLS[1:], key=lambda t: median(scenario, t, 1))
        wall_ratio = ours_wall / median(scenario, faster, 0)
        cpu_ratio = ours_cpu / median(scenario, leaner, 1)
        worst_wall, worst_cpu = max(worst_wall, wall_ratio), max(worst_cpu, cpu_ratio)
        rss_max = max(rss_max, median(scenario, "ours", 2) / 1024)
        print(
            f"{'':<{width}} ratios  wall ours/faster-peer ({faster}) {wall_ratio:.2f}"
            f"  cpu ours/leanest-peer ({leaner}) {cpu_ratio:.2f}"
        )
    print(
        f"{args.label}: wall ours/faster-peer worst={worst_wall:.2f}"
        f" cpu ours/leanest-peer worst={worst_cpu:.2f}"
        + (f" rss-max={rss_max:.1f}" if args.rss_max else "")
    )


if __name__ == "__main__":
    main()
