#!/usr/bin/python3
"""Tick to paint: a price's whole road, from the worker's WebSocket read to the painted watchlist cell.

The demo run (scripts/demo.sh: the Zelk simulator with 2,000 bulk contracts, the real Ostrel, the
program's own nats-server, the test host) signs in; the main window's watchlist holds every bulk contract
(tick_to_paint.js), and with --windows N so do N - 1 pop-out windows, each its own watchlist. The simulator then plays pre-rendered MarketDataPrice frames round robin over them,
at 5,000, 10,000 and 20,000 frames/s, 10 s each. The page samples every last-price cell
written in view with its record's latency marks and the next animation frame. The floor, measured in
the same run with the same streams: tick_to_paint_floor (the bare Beast read loop publishing with libnats,
a bare libnats subscriber, a plain WebKitGTK page of the main window's size, 1200x800, writing each price
into its contract's row of a 2,000-row table and stamping the next frame).
Prints per-hop p50/p90/p99 for both, and the goals: at 5,000 and 10,000 frames/s p50 <= the floor's p50 +
22 ms + one frame and p99 <= 2x the floor's p99; at 5,000 frames/s emit->fe p99 <= 5 ms; the last price shown
for every contract is the last sent. The 20,000 frames/s figures are reported without a goal. A stream that
falls 5 % short of its rate voids the run. Also the CPU time per frame of every process on the road while
each stream plays (ours: the worker, the bus server, the program and its page processes; the floor's: its
relay and page, its bus server and page processes; never the simulator), goal at 5k/s: ours <= 100 µs a
frame. Every window's hops are printed; the goals are checked in the main window's.
  bench/e2e/tick_to_paint.py [--testhost PATH] [--floor PATH] [--rounds N] [--seconds S] [--windows N]
Runs under xvfb-run with openbox when there is no display. Needs ports 4222 and 8222 free (the
program's bus).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from demo_run import (ROOT, SHELL_PAGES, control, demo_run, descendants, load, on_display, quantile, until,  # noqa: E402
                      window_manager)

HERE = os.path.dirname(os.path.abspath(__file__))
PRODUCTS, CONTRACTS = 100, 20
RATES = (5_000, 10_000, 20_000)  # frames a second, one stream each
GOAL_RATES = (5_000, 10_000)  # the rates with goals; the last is reported only
FRAME_MS = 1000 / 60
EMIT_TO_FE_GOAL_MS = 5
STALL_MS = 8  # the shortest stall tick_to_paint.js records
CPU_PER_FRAME_GOAL_US = 100  # at 5k/s, every process on the road together
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
HOPS = [("ws→nats", 0, 1), ("nats→be", 1, 2), ("be emit", 2, 3), ("emit→fe", 3, 4), ("fe→written", 4, 5),
        ("written→painted", 5, 6), ("total", 0, 6)]


def cpu_seconds(pids: list[int]) -> dict[str, float]:
    """CPU seconds (user and system) each process has used so far, by its name and id; a process
    that has ended is left out."""
    used = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                # The name may hold spaces and parentheses: the fields after it follow the last ')'.
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        used[f"{name} {pid}"] = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    return used


def road_processes(root: int) -> list[int]:
    """`root` and every process it started but the simulator (the back-end, not the road)."""
    def simulator(pid: int) -> bool:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                return b"zelk_sim" in f.read()
        except OSError:
            return True
    return [pid for pid in (root, *descendants(root)) if not simulator(pid)]


def play_streams(port: int, seconds: float, road: int) -> list[dict]:
    """Each stream in turn at the simulator on control port `port`, 2 s apart; their figures, each with
    the CPU seconds that the processes of the road from `road` (road_processes) used while it played."""
    played = []
    for rate in RATES:
        pids = road_processes(road)
        before = cpu_seconds(pids)
        control(port, "/stream/prices", {"rate": rate, "seconds": seconds})
        status = until(lambda: (s := control(port, "/stream/prices")) and not s["playing"] and s, "the stream's end",
                       seconds * 10 + 60)
        after = cpu_seconds(pids)
        status["cpu_seconds"] = {name: after[name] - before[name] for name in after if name in before}
        played.append(status)
        time.sleep(2)
    return played


def products() -> list[str]:
    return [f"BLK\\b{i:05d}" for i in range(PRODUCTS)]


def window_labels(windows: int) -> list[str]:
    """The main window, then the pop-outs tick_to_paint.js opens."""
    return ["main"] + [f"tick-to-paint-{i}" for i in range(1, windows)]


def run_program(work: str, testhost: str, seconds: float, windows: int) -> dict:
    """One demo run measured from its pages: the streams played and, per window, the samples and
    the prices shown."""
    scripts = [f"{SHELL_PAGES}/login.js", f"{SHELL_PAGES}/page_kit.js", f"{HERE}/tick_to_paint.js"]
    sim_args = f"--bulk-products {PRODUCTS} --bulk-contracts {CONTRACTS} --tick-rate 0"
    labels = window_labels(windows)
    every = lambda check: lambda: all(run.checked(check, label) for label in labels)
    with demo_run(work, testhost, scripts, sim_args) as run:
        run.serve("setup.json", {"products": products(), "windows": windows})
        until(every("ready"), "every window's rows and first prices", 300)
        played = play_streams(run.control_port(), seconds, run.demo.pid)
        run.serve("streamed.json", {"last": played[-1]["last"]})
        until(every("done"), "every window's samples", 300)
        one = lambda check, label: run.checked(check, label)[0]
        return {"streams": played, "windows": {label: {
            "samples": [s for chunk in run.checked("samples", label) for s in chunk],
            "stalls": [s for chunk in run.checked("stalls", label) for s in chunk],
            "spent": one("spent", label),
            "shown": one("shown", label), "mismatched": one("mismatched", label),
            "settled": one("settled", label), "in_view": one("ready", label)["inView"]} for label in labels}}


def run_floor(floor: str, seconds: float) -> dict:
    frames = sum(round(rate * seconds) for rate in RATES)
    process = subprocess.Popen([floor, str(PRODUCTS), str(CONTRACTS), str(frames)], stdout=subprocess.PIPE, text=True)
    try:
        port = json.loads(process.stdout.readline())["control_port"]
        played = play_streams(port, seconds, process.pid)
        return {"streams": played, **json.loads(process.stdout.readline())}
    finally:
        process.wait(120)


def by_stream(streams: list[dict], samples: list[list[float]]) -> list[list[list[float]]]:
    """The complete samples of each stream, told apart by when the worker read them."""
    starts = [status["started_ms"] for status in streams] + [float("inf")]
    complete = [s for s in samples if all(m is not None for m in s)]
    return [[s for s in complete if start <= s[0] < end] for start, end in zip(starts, starts[1:])]


def hop_figures(samples: list[list[float]]) -> dict:
    nothing = [float("nan")] * 3
    return {name: [quantile([s[b] - s[a] for s in samples], q) for q in (0.5, 0.9, 0.99)] if samples else nothing
            for name, a, b in HOPS}


def print_hops(side: str, rate: int, samples: list[list[float]]) -> dict:
    figures = hop_figures(samples)
    print(f"  {side} at {rate} frames/s, {len(samples)} cells painted; p50 / p90 / p99 ms:")
    for name, (p50, p90, p99) in figures.items():
        print(f"    {name:<16} {p50:7.1f} {p90:7.1f} {p99:7.1f}")
    return figures


def page_stalls(stream: dict, samples: list[list[float]], stalls: list[list[float]]) -> str:
    """Whether the slow emit→fe hops of one stream waited for the page's main thread: how many
    were taken in by the page within 2 ms of the end of a main-thread stall that began before
    they arrived, and the stalls while the stream played."""
    slow = [s for s in samples if s[4] - s[3] > EMIT_TO_FE_GOAL_MS]
    held = sum(1 for s in slow if any(begun < s[4] and s[3] < ended and s[4] - ended <= 2 for begun, ended in stalls))
    during = [ended - begun for begun, ended in stalls if stream["started_ms"] <= begun <= stream["started_ms"] + stream["seconds"] * 1000]
    longest = f"p99 {quantile(during, 0.99):.0f} ms, longest {max(during):.0f} ms" if during else "none"
    return (f"emit→fe over {EMIT_TO_FE_GOAL_MS} ms: {len(slow)} of {len(samples)} samples, {held} taken in right after a page"
            f" main-thread stall; page stalls of {STALL_MS}+ ms while it played: {len(during)} ({longest})")


def main_thread_spent(stream: dict, timeline: list[list[float]], stalls: list[list[float]]) -> str:
    """Where the page's main thread went while one stream played, per second: the timed calls
    of tick_to_paint.js and the stalls (which hold those calls and the engine's own work)."""
    begin, end = stream["started_ms"], stream["started_ms"] + stream["seconds"] * 1000
    within = [row for row in timeline if begin <= row[0] <= end]
    if len(within) < 2:
        return "too short to tell"
    seconds = (within[-1][0] - within[0][0]) / 1000
    rates = [(after - before) / seconds for before, after in zip(within[0][1:], within[-1][1:])]
    stalled = sum(min(ended, end) - max(begun, begin) for begun, ended in stalls if begun < end and ended > begin) / (end - begin) * 1000
    named = ", ".join(f"{name} {rate:.0f}" for name, rate in zip(("posts to workers", "worker messages", "animation frames", "JSON"), rates))
    return f"page main thread, ms a second: {named}; stalled {stalled:.0f}"


def cpu_per_frame_us(stream: dict) -> float:
    return sum(stream["cpu_seconds"].values()) * 1e6 / max(stream["sent"], 1)


def print_cpu(ours: list[dict], floor: list[dict]) -> None:
    """Each stream's CPU per frame on either road, ours by process, and the goal at 5k/s."""
    for mine, bare in zip(ours, floor):
        by_process = ", ".join(f"{name.rsplit(' ', 1)[0]} {used * 1e6 / max(mine['sent'], 1):.0f}"
                               for name, used in sorted(mine["cpu_seconds"].items(), key=lambda item: -item[1]) if used)
        print(f"  CPU per frame at {mine['rate']} frames/s: ours {cpu_per_frame_us(mine):.0f} µs ({by_process}),"
              f" floor {cpu_per_frame_us(bare):.0f} µs, ratio {cpu_per_frame_us(mine) / max(cpu_per_frame_us(bare), 1e-9):.2f}")
    at_5k = next(stream for stream in ours if stream["rate"] == 5_000)
    print(f"  CPU per frame at 5k/s, every process on the road: {cpu_per_frame_us(at_5k):.0f} µs, goal <="
          f" {CPU_PER_FRAME_GOAL_US} µs {'met' if cpu_per_frame_us(at_5k) <= CPU_PER_FRAME_GOAL_US else 'MISSED'}")


def shown_as_sent(streams: list[dict], shown: dict) -> tuple[int, int]:
    """How many contracts a window shows with the last price sent, of how many."""
    last = streams[-1]["last"] or {}
    same = sum(1 for contract, price in last.items()
               if contract in shown and float(shown[contract] or "nan") == float(price))
    return same, len(last)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--testhost", default=f"{ROOT}/build/desktop/vozira-kelvo-testhost")
    parser.add_argument("--floor", default=f"{ROOT}/build/bench/e2e/tick_to_paint_floor")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10, help="how long each stream plays")
    parser.add_argument("--windows", type=int, default=1, help="windows holding a watchlist, the main one included")
    options = parser.parse_args()
    on_display()
    with window_manager():
        rounds = []
        for _ in range(options.rounds):
            before = load()
            floor = run_floor(options.floor, options.seconds)
            with tempfile.TemporaryDirectory(prefix="vk-tick-to-paint-") as work:
                ours = run_program(work, options.testhost, options.seconds, options.windows)
            rounds.append((floor, ours, f"{before} → {load()}"))
    summarise(rounds)
    return 0


def summarise(rounds) -> None:
    for index, (floor, ours, load_span) in enumerate(rounds, 1):
        print(f"round {index} (load average {load_span}); {len(ours['windows'])} window(s) of {PRODUCTS * CONTRACTS} rows")
        void = [f"{side} {s['rate']}/s achieved {s['achieved_rate']:.0f}/s" for side, streams in (("ours", ours["streams"]), ("floor", floor["streams"]))
                for s in streams if s["achieved_rate"] < 0.95 * s["rate"]]
        print_cpu(ours["streams"], floor["streams"])
        floor_figures = {rate: print_hops("floor", rate, samples) for rate, samples in zip(RATES, by_stream(floor["streams"], floor["samples"]))}
        for label, window in ours["windows"].items():
            print(f"  window {label}: {window['in_view']} rows in view")
            streams = by_stream(ours["streams"], window["samples"])
            figures = {rate: print_hops("ours", rate, samples) for rate, samples in zip(RATES, streams)}
            for stream, samples in zip(ours["streams"], streams):
                print(f"  at {stream['rate']} frames/s: {page_stalls(stream, samples, window['stalls'])}")
                print(f"    {main_thread_spent(stream, window['spent'], window['stalls'])}")
            summarise_window(ours["streams"], window, figures, floor_figures)
        if void:
            print(f"  VOID: the simulator fell more than 5 % short: {'; '.join(void)}")


def summarise_window(streams: list[dict], window: dict, figures: dict, floor: dict) -> None:
    same, contracts = shown_as_sent(streams, window["shown"])
    goals = []
    for rate in GOAL_RATES:
        ours, peer = figures[rate]["total"], floor[rate]["total"]
        bound = peer[0] + 22 + FRAME_MS
        goals += [
            (f"tick→paint p50 at {rate // 1000}k/s, ms", ours[0], peer[0], f"<= floor + 22 + one frame = {bound:.1f}", ours[0] <= bound),
            (f"tick→paint p99 at {rate // 1000}k/s, ms", ours[2], peer[2], f"<= 2x floor = {2 * peer[2]:.1f}", ours[2] <= 2 * peer[2]),
        ]
    emit_5k, floor_emit_5k = figures[5_000]["emit→fe"][2], floor[5_000]["emit→fe"][2]
    goals += [
        ("emit→fe p99 at 5k/s, ms", emit_5k, floor_emit_5k, f"<= {EMIT_TO_FE_GOAL_MS}", emit_5k <= EMIT_TO_FE_GOAL_MS),
        ("contracts showing the last price sent", same, contracts, f"= {contracts}", same == contracts),
    ]
    reported = RATES[-1]
    goals += [(f"tick→paint p{q} at {reported // 1000}k/s, ms", figures[reported]["total"][i], floor[reported]["total"][i], "reported", None)
              for q, i in ((50, 0), (99, 2))]
    print(f"    {'measure':<40} {'ours':>8} {'floor':>8} {'ratio':>6}  goal")
    for name, value, peer, goal, met in goals:
        ratio = f"{value / peer:.2f}" if peer else "-"
        verdict = "" if met is None else " met" if met else " MISSED"
        print(f"    {name:<40} {value:8.1f} {peer:8.1f} {ratio:>6}  {goal}{verdict}")
    print(f"    the grid swept: {len(window['shown'])} of {contracts} rows read, {same} showing the last price sent")
    print(f"    page samples whose cell showed another price than its record: {window['mismatched']}; the price"
          f" store {'held' if window['settled'] else 'did not hold'} every last price sent within 120 s")


if __name__ == "__main__":
    sys.exit(main())
