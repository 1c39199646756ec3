"""The envelope classes, made by protoc from the adapter's own .proto when the simulator starts, so the
simulator shares the schema with the worker but none of its code."""
import importlib
import os
import subprocess
import sys
import tempfile

PROTO_DIR = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "..", "workers", "ostrel",
                                          "adapters", "cqg", "proto"))
PROTO_NAME = "cqg_ws_envelope.proto"


def load():
    """The generated module cqg_ws_envelope_pb2, compiled into a throw-away folder."""
    out = tempfile.mkdtemp(prefix="cqg_sim_schema_")
    subprocess.run(["protoc", f"--proto_path={PROTO_DIR}", f"--python_out={out}", os.path.join(PROTO_DIR, PROTO_NAME)],
                   check=True)
    sys.path.insert(0, out)
    return importlib.import_module("cqg_ws_envelope_pb2")
