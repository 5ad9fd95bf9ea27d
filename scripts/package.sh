#!/usr/bin/env bash
# Builds Kestrola's Debian package, kestrola_<version>_<architecture>.deb, and prints its path.
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]
# A BUILD_DIR (default build-package) without a build yet is configured as a release build with
# neither tests nor benchmarks; one that has a build (a test build, say) is used as it is, and
# only the program and its data files are brought up to date. The package goes to OUT_DIR (default BUILD_DIR). Its
# library dependencies are read from the program by dpkg-shlibdeps (package dpkg-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package >&2
build_dir=${1:-build-package}
out_dir=${2:-$build_dir}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROLA_TESTS=OFF \
        -DKESTROLA_BENCHMARKS=OFF >/dev/null
fi
# Build output goes to standard error: standard output is the path of the package alone.
cmake --build "$build_dir" --parallel "$(nproc)" --target kestrola kestrola-desktop kestrola_data >&2
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
# CPack stages the installed tree below its own folder; a stale one from an earlier run is dropped.
rm -rf "$out_dir/_CPack_Packages"
(cd "$build_dir" && cpack -G DEB -B "$out_dir" >"$out_dir/cpack.log" 2>&1) || {
  cat "$out_dir/cpack.log" >&2
  exit 1
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
deb="$out_dir/kestrola_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; cat "$out_dir/cpack.log" >&2; exit 1; }
echo "$deb"
