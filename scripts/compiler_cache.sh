# Sourced by the build scripts: compiler output is kept across runs on this machine, shared by
# every checkout of the project (paths are hashed relative to the checkout).
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vozira-kelvo/ccache}"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-25G}"
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  compiler_cache=()
fi
