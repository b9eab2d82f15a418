# Sourced by the build scripts. When ccache is installed, the trees compile through
# it, with paths taken relative to the checkout and the working folder left out of
# the key, so that clones in other folders share the cache. The cache is ccache's
# own folder: ~/.cache/ccache for ccache 4 (Debian 12 has 4.7), $CCACHE_DIR when
# set; `ccache -k cache_dir` names it, and CI keeps that folder between runs.
# `cmake --preset` gets "${ccache_args[@]}".
# CCACHE_DISABLE=1 compiles without the cache (a cold build's time).
ccache_args=()
if command -v ccache >/dev/null 2>&1; then
  ccache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  # The trees compile with debug information, for which ccache by default adds the
  # working folder to each entry's key: a clone in another folder (CI's clean
  # clone, a second worktree) would then never hit. Its objects name the folder of
  # the clone that compiled them first; nothing reads that but a debugger.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
else
  # A tree configured with ccache before it was removed compiles without it.
  ccache_args=(-UCMAKE_CXX_COMPILER_LAUNCHER)
fi

# The trees build with Ninja (a layer's files compile while the layers below it are
# still building). A tree that an older checkout configured with Make is configured
# afresh; its objects are still in the cache.
for tree in "$(dirname "${BASH_SOURCE[0]}")"/../build/{release,asan,tsan}; do
  if [ -f "$tree/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$tree/CMakeCache.txt"; then
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
done
