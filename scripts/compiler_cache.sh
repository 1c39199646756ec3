# Sourced by the build scripts: compiler output is kept across runs on this machine, shared by
# every checkout of the project (paths are hashed relative to the checkout). The settings ride
# in the launcher itself, so any later `cmake --build` of the folder uses them too.
if command -v ccache >/dev/null; then
  cache_dir="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vozira-kelvo/ccache}"
  compiler_cache=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DIR=$cache_dir;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=true;CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-25G};ccache")
else
  compiler_cache=()
fi
