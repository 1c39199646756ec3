"""Starts the simulated Zelk back-end; its first line on standard output says where it listens (JSON)."""
import argparse
import asyncio
import logging
import secrets
import signal
import sys

from .accounts import User, default_accounts, parse_user
from .envelope import dumps
from .kept import KeptState
from .server import Simulator


def options(argv):
    parser = argparse.ArgumentParser(prog="zelk_sim", description=__doc__)
    parser.add_argument("--mode", choices=["tls", "plain", "hostname"], default="tls",
                        help="tls: certificate naming the IP; plain: no TLS; hostname: certificate naming host "
                             "names only")
    parser.add_argument("--host", default="127.0.0.1", help="loopback address to listen on (127.0.0.1 or ::1)")
    parser.add_argument("--port", type=int, default=0, help="back-end port; 0 picks a free one")
    parser.add_argument("--control-host", default="127.0.0.1")
    parser.add_argument("--control-port", type=int, default=0, help="control port; 0 picks a free one")
    parser.add_argument("--issuer", choices=["self", "ca"], default="self",
                        help="self-signed server certificate, or one issued by a throw-away test CA")
    parser.add_argument("--user", action="append", default=[], metavar="NAME:PASSWORD[:ACCOUNTS]",
                        help="a user and its trader accounts (comma-separated); repeatable")
    parser.add_argument("--tick-rate", type=float, default=2.0, help="moves per second of each subscribed contract")
    parser.add_argument("--token-ttl", type=float, default=8 * 3600, help="access token lifetime in seconds")
    parser.add_argument("--seed", type=int, default=None, help="seed of the random walk")
    parser.add_argument("--bulk-products", type=int, default=0, help="extra futures products, for load tests")
    parser.add_argument("--bulk-contracts", type=int, default=12, help="contracts of each extra product")
    parser.add_argument("--keep-in", metavar="FOLDER", default=None,
                        help="keep the certificate, the port and the demo account here across starts")
    parser.add_argument("--log-level", default="WARNING")
    parsed = parser.parse_args(argv)
    if parsed.host not in ("127.0.0.1", "::1") or parsed.control_host not in ("127.0.0.1", "::1"):
        parser.error("the simulator listens on loopback only")
    return parsed


def demo_user() -> User:
    """Without --user there is one demo account whose password is drawn at start and printed."""
    return User("demo", secrets.token_urlsafe(9), default_accounts("demo"))


async def main(argv) -> None:
    opts = options(argv)
    logging.basicConfig(level=opts.log_level.upper(), stream=sys.stderr,
                        format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    try:
        users = [parse_user(spec) for spec in opts.user]
    except ValueError as error:
        sys.exit(f"zelk_sim: {error}")
    kept = KeptState(opts.keep_in) if opts.keep_in else None
    if kept:
        opts.port = kept.port(opts.port)
    announcement = {}
    if not users:
        users = [kept.demo_user(demo_user) if kept else demo_user()]
        announcement["demo_user"] = {"username": users[0].name, "password": users[0].password,
                                     "trader_accounts": users[0].trader_accounts}
    sim = Simulator(opts, users, kept)
    await sim.start()
    if kept:
        kept.keep_port(sim.port)
    print(dumps(sim.announcement() | announcement), flush=True)
    stopped = asyncio.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        asyncio.get_running_loop().add_signal_handler(signum, stopped.set)
    await stopped.wait()
    await sim.stop()


asyncio.run(main(sys.argv[1:]))
