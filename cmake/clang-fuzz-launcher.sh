#!/bin/sh
# Compiler and link launcher of the fuzz targets: runs clang++ (the first argument) in place
# of the build's own compiler (the second), through ccache when there is one.
clangxx="$1"
shift 2
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime CCACHE_INODECACHE=true
  # Paths under the source root hash as relative ones, so every clone shares the cache.
  CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
  export CCACHE_BASEDIR
  exec ccache "$clangxx" "$@"
fi
exec "$clangxx" "$@"
