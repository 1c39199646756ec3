#!/bin/sh
# Runs a command in a network namespace of its own with its loopback up, so that servers on
# fixed ports inside it meet nothing outside. Root makes the namespace directly; anyone else
# needs unprivileged user namespaces.
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' own_network "$@"
fi
exec unshare --map-root-user --net sh -c 'ip link set lo up && exec "$@"' own_network "$@"
