#!/usr/bin/python3
"""The release commands through vk-cmdhost against curl on the same release host, same run.

The release host is tests/peers/release_server over a folder with a 200 MB artefact and a release
list. The download: download_rollback_installer saving the artefact (streamed, signature checked,
synced) against curl saving it, then sync and b2sum on it (the hash our check takes); the goals are
wall time <= 1.2 x the peer's, vk-cmdhost's RSS growth (peak during the download over the RSS before)
<= 16 MB, and one progress event per piece read. The release list: fetch_release_json 200 times
(each a new TLS connection) against curl --no-sessionid -H 'Connection: close' fetching it 200 times;
the goal is p50 <= 1.3 x curl's p50. Prints the figures, the ratios and the load average.
  bench/release/release_bench.py [--cmdhost PATH] [--megabytes N] [--rounds N] [--calls N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEERS = os.path.join(ROOT, "tests", "peers")
ARTEFACT = "App_9.9.9_linux-x86_64.tar.gz"


def load() -> str:
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def rss_kib(pid: int, field: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


class Host:
    """vk-cmdhost answering one call at a time on its standard output; events counted by topic."""

    def __init__(self, cmdhost: str, env: dict):
        self.process = subprocess.Popen([cmdhost, "--own-bus"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)

    def call(self, cmd: str, args: dict):
        """The answer and the number of events that came before it."""
        self.process.stdin.write(json.dumps({"cmd": cmd, "args": args, "window": "main"}) + "\n")
        self.process.stdin.flush()
        events = 0
        for line in self.process.stdout:
            if line.startswith('{"event":'):
                events += 1
                continue
            return json.loads(line), events
        raise RuntimeError("vk-cmdhost ended")

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cmdhost", default=os.path.join(ROOT, "build", "tools", "vk-cmdhost", "vk-cmdhost"))
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--calls", type=int, default=200)
    options = parser.parse_args()
    for tool in ("curl", "b2sum", "sync"):
        if not shutil.which(tool):
            sys.exit(f"release_bench: {tool} is needed as the peer")

    with tempfile.TemporaryDirectory(prefix="release-bench-") as temp:
        root = os.path.join(temp, "root", "kelvo", "zelk")
        os.makedirs(root)
        with open(os.path.join(root, "releases.json"), "w") as out:
            json.dump({"releases": [{"version": f"1.{i}.0", "url": f"https://x/App_1.{i}.0_.msi"} for i in range(40)]}, out)
        with open(os.path.join(root, ARTEFACT), "wb") as out:
            for _ in range(options.megabytes):
                out.write(os.urandom(1 << 20))
        server = subprocess.Popen(["/usr/bin/python3", "-m", "release_server", "--root", os.path.join(temp, "root")],
                                  cwd=PEERS, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
        announced = json.loads(server.stdout.readline())
        base = f"https://localhost:{announced['port']}/kelvo/zelk/"
        home = os.path.join(temp, "home")
        env = {**os.environ, "HOME": home, "XDG_CONFIG_HOME": os.path.join(temp, "config"),
               "XDG_DATA_HOME": os.path.join(temp, "data"), "VOZIRA_TEST_RELEASE_HOST": f"localhost:{announced['port']}",
               "VOZIRA_TEST_RELEASE_CA": announced["ca_file"], "VOZIRA_TEST_UPDATE_PUBLIC_KEY": announced["public_key"]}
        env.pop("USERPROFILE", None)
        host = Host(options.cmdhost, env)
        try:
            # The first request sets up what every later one uses (TLS, the runtime's threads).
            host.call("fetch_release_json", {"url": base + "releases.json"})
            downloads, peers, growths, events = [], [], [], []
            for _ in range(options.rounds):
                before = rss_kib(host.process.pid, "VmRSS")
                started = time.monotonic()
                answer, count = host.call("download_rollback_installer", {"url": base + ARTEFACT, "version": "9.9.9"})
                downloads.append(time.monotonic() - started)
                if "resolve" not in answer:
                    sys.exit(f"release_bench: the download failed: {answer}")
                growths.append((rss_kib(host.process.pid, "VmHWM") - before) / 1024)
                events.append(count)
                os.remove(answer["resolve"]["result"])
                peer_file = os.path.join(temp, "peer.bin")
                started = time.monotonic()
                subprocess.run(["curl", "-sS", "--cacert", announced["ca_file"], "-o", peer_file, base + ARTEFACT], check=True)
                subprocess.run(["sync", peer_file], check=True)
                subprocess.run(["b2sum", peer_file], check=True, stdout=subprocess.DEVNULL)
                peers.append(time.monotonic() - started)
                os.remove(peer_file)

            calls = []
            for _ in range(options.calls):
                started = time.monotonic()
                answer, _ = host.call("fetch_release_json", {"url": base + "releases.json"})
                calls.append(time.monotonic() - started)
                if "resolve" not in answer:
                    sys.exit(f"release_bench: the release list failed: {answer}")
            curl_calls = []
            for _ in range(options.calls):
                timed = subprocess.run(["curl", "-sS", "--no-sessionid", "-H", "Connection: close", "--cacert",
                                        announced["ca_file"], "-o", "/dev/null", "-w", "%{time_total}",
                                        base + "releases.json"], check=True, capture_output=True, text=True)
                curl_calls.append(float(timed.stdout))
        finally:
            host.stop()
            server.stdin.close()
            server.wait(timeout=30)

    size = options.megabytes << 20
    download, peer = statistics.median(downloads), statistics.median(peers)
    print(f"download of {options.megabytes} MB, median of {options.rounds}: vk-cmdhost {download:.2f} s, "
          f"curl + sync + b2sum {peer:.2f} s, ratio {download / peer:.2f} (goal <= 1.2)")
    print(f"  RSS growth during the download: max {max(growths):.1f} MB (goal <= 16 MB); events per download "
          f"{min(events)}..{max(events)}, {size / max(min(events) - 1, 1) / 1024:.0f} KiB per piece")
    ours, theirs = statistics.median(calls), statistics.median(curl_calls)
    print(f"release list p50 of {options.calls}: fetch_release_json {ours * 1000:.2f} ms, curl {theirs * 1000:.2f} ms, "
          f"ratio {ours / theirs:.2f} (goal <= 1.3)")
    print(f"load average (1 min) {load()}")


if __name__ == "__main__":
    main()
