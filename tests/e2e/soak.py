#!/usr/bin/env python3
"""Whole routes back to back: the real route-announcer against sva7-sim at high
speed, lines in random pieces with noise between them, the passenger at random
times and choosing sensor 2 at random, all from one printed seed.

usage: soak.py --program PATH --sim PATH [--routes N] [--seed N]

Fails when a route's commands are not exactly those its passenger asked for,
when a route does not end (a hang), or when the peak memory of the last route
is not within a margin of the first.
"""
import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sva7_run  # noqa: E402

ROUTE_LIMIT_S = 120  # against hangs only
RSS_MARGIN = 1.2     # last route's peak RSS against the first's


def route_args(seed):
    return ["--auto", "--auto-hold", "command", "--ms-per-file", "100", "--auto-delay", "10",
            "--auto-jitter", "80", "--chunking", "random", "--noise", "--request-every", "3", "--seed", str(seed)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--routes", type=int, default=50)
    parser.add_argument("--seed", type=int, default=random.randrange(1, 1 << 31))
    args = parser.parse_args()
    print(f"soak: {args.routes} routes, seed {args.seed}", flush=True)

    rss = []
    for n in range(1, args.routes + 1):
        seed = args.seed + n - 1
        began = time.monotonic()
        with sva7_run.Session(args.program, args.sim, route_args(seed)) as s:
            s.start()
            run = s.finish(ROUTE_LIMIT_S)
        if run is None:
            sys.exit(f"FAIL route {n} (--seed {seed}): no end within {ROUTE_LIMIT_S} s")
        requests = sva7_run.requested_stops(run.entries)
        expected = sva7_run.route_commands(requests)
        print(run.retries, end="")
        if run.status != 0 or run.judged != expected:
            print("\n".join(f"  {e.ms} {e.arrow} {e.text[:100]}" for e in run.entries))
            sys.exit(f"FAIL route {n} (--seed {seed}): status {run.status}, commands "
                     f"{run.judged}, wanted {expected}")
        rss.append(run.max_rss_kib / 1024)
        print(f"route {n:3}  seed {seed}  {len(expected)} commands  sensor 2 after stops "
              f"{sorted(requests) or '-'}  {time.monotonic() - began:.1f} s  "
              f"peak RSS {rss[-1]:.1f} MiB", flush=True)

    print(f"peak RSS: first {rss[0]:.1f} MiB, last {rss[-1]:.1f} MiB, "
          f"least {min(rss):.1f}, most {max(rss):.1f}")
    if rss[-1] > rss[0] * RSS_MARGIN:
        sys.exit(f"FAIL: memory grew from {rss[0]:.1f} to {rss[-1]:.1f} MiB")
    print(f"soak: {args.routes} routes right (seed {args.seed})")


if __name__ == "__main__":
    main()
