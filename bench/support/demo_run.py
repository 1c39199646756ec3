"""The demo run driven from outside, for the Python benchmarks that measure the real program.

scripts/demo.sh starts the Zelk simulator and the test host in a profile of the run's own; the page
scripts given (the test hook injects them into every window) sign in with the demo account, which
is served to them once demo.sh prints it, and report as JSON lines. Stopping the run stops the
program, and demo.sh then stops the simulator.
"""
import contextlib
import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHELL_PAGES = os.path.join(ROOT, "tests", "desktop", "shell_pages")
# What the program would otherwise take from the caller's environment instead of the demo profile.
FOREIGN_VARIABLES = ("VOZIRA_KELVO_RESOURCE_DIR", "VOZIRA_KELVO_MODE", "VOZIRA_KELVO_TENANT", "VOZIRA_NATS_TOKEN")


def load() -> str:
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def until(check, what: str, limit: float):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    raise TimeoutError(f"timed out after {limit:.0f} s waiting for {what}")


def control(port: int, path: str, body=None):
    """A call to the simulator's control port: GET without a body, else POST of it as JSON."""
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data,
                                     method="GET" if body is None else "POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as reply:
        return json.loads(reply.read())


def quantile(values: list[float], q: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def on_display() -> None:
    """Without a display, runs this script again on a virtual one (never returns then)."""
    if not os.environ.get("DISPLAY"):
        display = os.path.join(ROOT, "scripts", "virtual_display.sh")
        os.execv(display, [display, sys.executable, *sys.argv])


@contextlib.contextmanager
def window_manager():
    """openbox on the display while the block runs, as a trader's desktop has a window manager."""
    manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield
    finally:
        manager.terminate()
        manager.wait(10)


def descendants(pid: int) -> list[int]:
    children = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout.split()
    return [d for child in map(int, children) for d in (*descendants(child), child)]


class DemoRun:
    """One demo run in the folder `work`: its served pages, its report and its simulator."""

    def __init__(self, work: str, testhost: str, scripts: list[str], sim_args: str):
        self.pages = os.path.join(work, "pages")
        self.report = os.path.join(work, "report.jsonl")
        self.profile = os.path.join(work, "profile")
        self.log_path = os.path.join(work, "demo.log")
        os.makedirs(self.pages)
        script = os.path.join(work, "page-script.js")
        with open(script, "w", encoding="utf-8") as out:
            for name in scripts:
                with open(name, encoding="utf-8") as part:
                    out.write(part.read() + "\n;\n")
        self.environment = {key: value for key, value in os.environ.items() if key not in FOREIGN_VARIABLES}
        self.environment.update(VOZIRA_DEMO_PROGRAM=testhost, VOZIRA_DEMO_PROFILE=self.profile,
                                VOZIRA_DEMO_SIM_ARGS=sim_args, VOZIRA_KELVO_TEST_SCRIPT=script,
                                VOZIRA_KELVO_TEST_PAGES=self.pages, VOZIRA_KELVO_TEST_REPORT=self.report,
                                NO_COLOR="1")
        self.demo = None

    def serve(self, name: str, value) -> None:
        """Serves `value` as JSON to the page scripts as /__test/NAME."""
        with open(os.path.join(self.pages, name), "w", encoding="utf-8") as out:
            json.dump(value, out)

    def log(self) -> str:
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def _account(self):
        text = self.log()
        if "password:  " not in text:
            return None
        field = lambda name: text.split(name, 1)[1].splitlines()[0]
        return {"username": field("user name: "), "password": field("password:  ")}

    def start(self) -> None:
        with open(self.log_path, "w") as log:
            self.demo = subprocess.Popen([f"{ROOT}/scripts/demo.sh"], env=self.environment, stdout=log,
                                         stderr=subprocess.STDOUT)
        self.account = until(self._account, "the demo account", 120)
        self.serve("credentials.json", self.account)

    def stop(self) -> None:
        for pid in descendants(self.demo.pid):
            if subprocess.run(["ps", "-o", "comm=", "-p", str(pid)], capture_output=True,
                              text=True).stdout.startswith("vozira-kelvo"):
                os.kill(pid, signal.SIGTERM)
        self.demo.wait(60)

    def lines(self) -> list[dict]:
        """The report's complete lines: a line still being written (by another window) waits."""
        try:
            with open(self.report, encoding="utf-8") as f:
                complete = f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in complete if line.strip()]

    def checked(self, check: str, window: str | None = None) -> list:
        """The values reported under `check` so far, by every window or by `window` alone;
        raises when a page reported a failure."""
        lines = self.lines()
        failure = next((line for line in lines if line.get("check") == "failure"), None)
        if failure:
            raise RuntimeError(f"the page failed: {failure['value']}")
        return [line["value"] for line in lines if line.get("check") == check and window in (None, line.get("window"))]

    def control_port(self) -> int:
        with open(os.path.join(self.profile, "zelk-sim", "announcement")) as f:
            return json.loads(f.readline())["control_port"]

    def ask_simulator(self, path: str, body=None):
        return control(self.control_port(), path, body)


@contextlib.contextmanager
def demo_run(work: str, testhost: str, scripts: list[str], sim_args: str):
    """A started DemoRun, stopped when the block ends; a failing block prints the end of the run's log and its report."""
    run = DemoRun(work, testhost, scripts, sim_args)
    try:
        run.start()
        yield run
    except Exception:
        print(run.log()[-3000:], *map(json.dumps, run.lines()[-20:]), sep="\n", file=sys.stderr)
        raise
    finally:
        run.stop()
