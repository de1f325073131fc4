#!/usr/bin/env python3
"""The demo board against sva7-sim: the Windows program's reactions under Wine.

usage: bench/demo_bench.py --win-build build-win64 --sim build/tools/sva7-sim [--routes N]

The same route-announcer code reacts to the board's end of playback and to a
sensor 1 report, once with the demo board in its own process
(route-announcer-demo.exe) and once with sva7-sim on a pty reached as COM3
(route-announcer.exe), the two taking turns on the same seeds and board
options (bench/bench.py's end-of-playback and sensor routes). Prints each
side's median, p90 and worst in ms and the ratio of the medians. Figures only.
"""
import argparse
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import bench  # noqa: E402
import sva7_run  # noqa: E402

ROUTE_LIMIT_S = 180


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def demo_route(args, board_args):
    with tempfile.TemporaryDirectory(prefix="demo-bench.") as work:
        transcript = os.path.join(work, "transcript")
        # The demo's own passenger is the same --auto as sva7-sim's; --auto is given twice.
        subprocess.run([args.wine_run, "--prefix", args.prefix, args.demo, "--no-sounds",
                        "--transcript", windows_path(transcript)] + board_args,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=ROUTE_LIMIT_S)
        return sva7_run.read_transcript(transcript)


def sim_route(args, board_args):
    with sva7_run.Session(args.wrapper, args.sim, board_args) as s:
        s.start()
        run = s.finish(ROUTE_LIMIT_S)
    if run is None or run.status != 0:
        raise RuntimeError(f"the route against sva7-sim did not end well: {run}")
    return run.entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win-build", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--routes", type=int, default=4)
    args = parser.parse_args()
    root = os.path.join(here, "..")
    args.wine_run = os.path.join(root, "tests", "wine", "wine-run")
    args.prefix = os.path.abspath(os.path.join(args.win_build, "wine-prefix"))
    args.demo = os.path.join(args.win_build, "app", "route-announcer-demo.exe")
    args.wrapper = os.path.join(args.win_build, "tests", "win32", "route-announcer.sh")
    samples = {kind: {"demo": [], "sva7-sim": []} for kind in ("eop", "sensor")}
    plan = [("eop", bench.EOP_ARGS, i) for i in range(args.routes)]
    plan += [("sensor", bench.SENSOR_ARGS, i) for i in range(args.routes)]
    for n, (kind, board_args, i) in enumerate(plan):
        take = bench.end_of_playback_samples if kind == "eop" else bench.sensor_samples
        route_args = board_args + ["--seed", str(20240607 + i)]
        for who in (["demo", "sva7-sim"] if n % 2 == 0 else ["sva7-sim", "demo"]):
            entries = demo_route(args, route_args) if who == "demo" else sim_route(args, route_args)
            samples[kind][who] += take(entries)
        print(f"  route {n + 1}/{len(plan)}", file=sys.stderr, flush=True)
    names = {"eop": '"OK" sent -> next "PLAY " received, sensor 1 on',
             "sensor": 'sensor 1 report sent -> next "PLAY " received'}
    print("| figure | demo median / p90 / worst | sva7-sim median / p90 / worst | demo ÷ sva7-sim "
          "(medians) | samples |")
    print("|---|---|---|---|---|")
    for kind, name in names.items():
        demo = bench.summary(samples[kind]["demo"], whole_ms=True)
        sim = bench.summary(samples[kind]["sva7-sim"], whole_ms=True)
        print(f"| {name} | {demo[0]:.1f} / {demo[1]:.1f} / {demo[2]} ms | "
              f"{sim[0]:.1f} / {sim[1]:.1f} / {sim[2]} ms | {demo[0] / sim[0]:.2f} | "
              f"{len(samples[kind]['demo'])} / {len(samples[kind]['sva7-sim'])} |")


if __name__ == "__main__":
    main()
