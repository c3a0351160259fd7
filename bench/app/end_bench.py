#!/usr/bin/python3
"""How long the program's end takes: SIGTERM to the tray item's disappearance (as the
StatusNotifierWatcher logs it) and to the process's exit, with a fast status command and with
one that hangs for 30 s when the signal comes. The fast case is the baseline of the same run:
what the hanging status adds must stay within 0.5 s, and the icon must go within 100 ms.

Run it in private namespaces (the stop script's pkill must reach only the demo started here):

    tests/fixtures/in-private-namespace.sh /usr/bin/python3 bench/app/end_bench.py \
        --program build/LumapadMenuClient/LumapadMenuClient [--runs 5] [--json out.json]
"""
import argparse
import json
import os
import signal
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import desktop  # noqa: E402


def one_end(d, hanging):
    d.demo_mode("healthy")
    program = d.start_program()
    d.tray_item_of(program.pid)
    desktop.wait_until(d.service_running, 60, "the demo service")
    if hanging:
        d.demo_mode("hang")
        mark = len(d.commands())
        desktop.wait_until(lambda: any(e[2] == "status" and e[3] == "mode=hang" and
                                       e[4] == program.pid for e in d.commands()[mark:]),
                           60, "the hanging status")
    else:
        # Between two refreshes: the last status has ended.
        time.sleep(1.5)
    events = len(d.watcher_events())
    sent = time.time()
    os.kill(program.pid, signal.SIGTERM)
    program.wait_exit(60)
    exited = time.time()
    gone = next(e[0] for e in d.watcher_events()[events:] if e[1] == "unregistered")
    return {"exit_s": exited - sent, "icon_gone_ms": (gone - sent) * 1000}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json")
    args = parser.parse_args()
    os.environ["LUMAPAD_PROGRAM"] = os.path.abspath(args.program)
    runs = {"fast": [], "hanging": []}
    with desktop.Desktop(tray="dbus", accessibility=False, name="end-bench") as d:
        for _ in range(args.runs):
            runs["fast"].append(one_end(d, False))
            runs["hanging"].append(one_end(d, True))
    result = {}
    for case, values in runs.items():
        result[case] = {
            "exit_median_s": statistics.median(v["exit_s"] for v in values),
            "exit_max_s": max(v["exit_s"] for v in values),
            "icon_gone_median_ms": statistics.median(v["icon_gone_ms"] for v in values),
            "icon_gone_max_ms": max(v["icon_gone_ms"] for v in values),
        }
    result["hanging_minus_fast_s"] = (result["hanging"]["exit_median_s"] -
                                      result["fast"]["exit_median_s"])
    text = json.dumps(result, indent=2)
    print(text)
    if args.json:
        with open(args.json, "w") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
