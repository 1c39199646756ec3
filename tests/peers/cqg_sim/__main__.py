"""Starts the simulated CQG WebAPI server; its first line on standard output says where it listens (JSON)."""
import argparse
import asyncio
import json
import logging
import signal
import sys

from . import schema, tls
from .server import Simulator


def options(argv):
    parser = argparse.ArgumentParser(prog="cqg_sim", description=__doc__)
    parser.add_argument("--mode", choices=["tls", "plain"], default="plain",
                        help="tls: wss:// with a certificate of a throw-away CA (announced as ca_file); plain: ws://")
    parser.add_argument("--log-level", default="WARNING")
    return parser.parse_args(argv)


async def main(argv):
    opts = options(argv)
    logging.basicConfig(level=opts.log_level.upper(), stream=sys.stderr,
                        format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    announcement = {"mode": opts.mode}
    context = None
    if opts.mode == "tls":
        context, announcement["ca_file"] = tls.make_server_context(tls.throwaway_folder())
    sim = Simulator(schema.load(), context)
    await sim.start("127.0.0.1")
    announcement |= {"port": sim.port, "control_port": sim.control_port}
    print(json.dumps(announcement), flush=True)
    stopped = asyncio.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        asyncio.get_running_loop().add_signal_handler(signum, stopped.set)
    await stopped.wait()
    await sim.stop()


asyncio.run(main(sys.argv[1:]))
