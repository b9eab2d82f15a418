# Sourced by the build scripts. When ccache is installed, the trees compile through
# it (CI keeps ~/.ccache between runs), with paths taken relative to the checkout so
# that clones in other folders share the cache. `cmake --preset` gets "${ccache_args[@]}".
ccache_args=()
if command -v ccache >/dev/null 2>&1; then
  ccache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
else
  # A tree configured with ccache before it was removed compiles without it.
  ccache_args=(-UCMAKE_CXX_COMPILER_LAUNCHER)
fi
