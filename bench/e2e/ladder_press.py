#!/usr/bin/python3
"""A press on the depth ladder in the real program, from the pointerdown to the order command leaving the page.

The demo run (scripts/demo.sh: the Zelk simulator with its market held still, the real Ostrel, the
program's own nats-server, the test host) signs in and opens a depth window from the watchlist
(ladder_press.js), with the new-order confirmation off. The X server's pointer (xdotool) presses, by
turns, a Bids cell of the ladder, which sends a buy limit at its row's price, and the peer: a plain
button in the same window whose press sends the same command, ready made, straight to the bridge.
Both are timed in the page as the Chromium benchmark (bench/web/dom-orders.mjs) times them: from the
pointerdown's time stamp to the command's message leaving for the program. WebKitGTK stamps the event
with the X server's time of the press, so the whole input path (X server, GTK, the web process) is in
the figure; the times from the page's pointerdown and pointerup listeners are printed beside it.
Prints mean, median and p90 of both, the ratio and the goals: within one frame (16.7 ms) and at most
1.2x the bare call.
  bench/e2e/ladder_press.py [--testhost PATH] [--presses N] [--rounds N]
Runs under xvfb-run with openbox when there is no display. Needs ports 4222 and 8222 free (the
program's bus) and xdotool.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from demo_run import ROOT, SHELL_PAGES, demo_run, load, on_display, quantile, until, window_manager  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME_MS = 1000 / 60
GOAL_RATIO = 1.2
WARM_UP = 10
TARGETS = ("ladder", "bare")  # the ladder first: the bare button sends the ladder's last command again
SETTLE_S = 0.3  # after a press: its order's working update reaches the ladder before the next press


def xdotool(*words: str, check: bool = True) -> str:
    return subprocess.run(["xdotool", *words], check=check, capture_output=True, text=True).stdout.strip()


def depth_window(size: dict) -> str:
    """The X window of the depth window: the program's one of the page's size. The page fills it, so
    viewport pixels are window pixels."""
    def of_size():
        found = [window for window in xdotool("search", "--onlyvisible", "--class", "vozira-kelvo", check=False).split()
                 if xdotool("getwindowgeometry", "--shell", window).split()[3:5] == [f"WIDTH={size['width']}",
                                                                                     f"HEIGHT={size['height']}"]]
        return found if len(found) == 1 else None
    return until(of_size, "the one window of the depth window's size", 30)[0]


def press(run, window: str, point: dict, target: str) -> None:
    """Moves the pointer onto `point` of the window, presses and releases the left button, and waits for the page's time."""
    before = len(run.checked("press"))
    xdotool("mousemove", "--window", window, str(point["x"]), str(point["y"]))
    time.sleep(0.03)
    xdotool("click", "1")
    timed = until(lambda: run.checked("press")[before:], f"the order command of the {target} press", 10)
    if len(timed) != 1 or timed[0]["target"] != target:
        raise RuntimeError(f"a press on the {target} gave {timed}")
    time.sleep(SETTLE_S)


def run_round(work: str, testhost: str, presses: int) -> dict:
    scripts = [f"{SHELL_PAGES}/login.js", f"{SHELL_PAGES}/page_kit.js", f"{HERE}/ladder_press.js"]
    with demo_run(work, testhost, scripts, "--tick-rate 0") as run:
        points = until(lambda: run.checked("points"), "the ladder and the bare button", 300)[0]
        window = depth_window(points["size"])
        for _ in range(WARM_UP + presses):
            for target in TARGETS:
                press(run, window, points[target], target)
        timed = run.checked("press")[2 * WARM_UP:]
        frames = run.ask_simulator("/received")["frames"]
        received = sum('"user:trade_order:outright:add"' in frame.get("text", "") for frame in frames)
    return {target: [t for t in timed if t["target"] == target] for target in TARGETS} | {"received": received}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--testhost", default=f"{ROOT}/build/desktop/vozira-kelvo-testhost")
    parser.add_argument("--presses", type=int, default=60, help="timed presses of each, after ten of each to warm up")
    parser.add_argument("--rounds", type=int, default=1)
    options = parser.parse_args()
    on_display()
    with window_manager():
        for index in range(1, options.rounds + 1):
            before = load()
            with tempfile.TemporaryDirectory(prefix="vk-ladder-press-") as work:
                result = run_round(work, options.testhost, options.presses)
            summarise(index, result, f"{before} → {load()}", 2 * (WARM_UP + options.presses))
    return 0


def summarise(index: int, result: dict, load_span: str, sent: int) -> None:
    print(f"round {index} (load average {load_span}): pointerdown to the order command leaving the page, "
          f"confirmation off, {len(result['ladder'])} presses of each; the simulator recorded {result['received']} "
          f"of {sent} orders")
    means, medians = {}, {}
    for target, name in (("ladder", "ladder bid cell"), ("bare", "bare command button")):
        times = [t["ms"] for t in result[target]]
        means[target], medians[target] = statistics.fmean(times), statistics.median(times)
        print(f"  {name:<20} mean {means[target]:6.2f} ms, median {medians[target]:6.2f} ms, p90 {quantile(times, 0.9):6.2f} ms, "
              f"max {max(times):6.2f} ms; mean from the pointerdown's listener "
              f"{statistics.fmean(t['fromListenerMs'] for t in result[target]):.2f} ms, from the pointerup's "
              f"{statistics.fmean(t['fromReleaseMs'] for t in result[target]):.2f} ms")
    # WebKit's page clock counts whole milliseconds: the mean, over presses at random phases of it,
    # resolves what the median cannot.
    ratio = means["ladder"] / means["bare"]
    p90 = quantile([t["ms"] for t in result["ladder"]], 0.9)
    print(f"  ratio of the means {ratio:.2f}x the bare call, of the medians {medians['ladder'] / medians['bare']:.2f}x "
          f"(goal at most {GOAL_RATIO}x: {'met' if ratio <= GOAL_RATIO else 'MISSED'}); "
          f"ladder p90 {'within' if p90 <= FRAME_MS else 'NOT within'} one frame of {FRAME_MS:.1f} ms")


if __name__ == "__main__":
    sys.exit(main())
