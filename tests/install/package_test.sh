#!/usr/bin/env bash
# scripts/package.sh builds a Debian package that holds the installed tree, declares the libraries
# it links as dependencies, passes lintian without errors, and would install with apt-get.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
source "$(dirname "$0")/check-tree.sh"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

deb=$("$source_dir/scripts/package.sh" "$build_dir" "$T/out")
echo "built $deb"
[ "$(basename "$deb")" = "kestrola_$(sed -n 's/^project(Kestrola VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package name $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kestrola ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends=$(field Depends)
echo "Depends: $depends"
# Computed from the program's libraries (none of these is named by hand), plus the speech model
# and Qt's Wayland platform.
for package in libc6 libqt6widgets6 libqt6svg6 libpulse0 libsndfile1 libsoxr0 libxcb1 \
               libglib2.0-0 libpocketsphinx3 libwayland-client0 libxkbcommon0 \
               pocketsphinx-en-us qt6-wayland; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done
# User commands run with the login shell or /bin/sh: no shell of its own.
! grep -qE "(^|, )zsh( |,|$)" <<<"$depends" || fail "Depends names zsh"

# Every path is owned by root, and the unpacked tree is the installed one.
owners=$(dpkg-deb --contents "$deb" | awk '{ print $2 }' | sort -u)
[ "$owners" = "root/root" ] || fail "owners in the package: $owners"
dpkg-deb -x "$deb" "$T/root"
check_tree "$T/root" /usr
dpkg-deb --contents "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print } END { exit bad }' ||
  fail "directories that are not 755"

# Lintian: errors fail; warnings are listed.
lintian --tag-display-limit 0 --display-level ">=warning" "$deb" >"$T/lintian.log" 2>&1 || true
cat "$T/lintian.log"
if grep -q '^E: ' "$T/lintian.log"; then
  fail "lintian reports errors"
fi

# The dependencies resolve on this system's package lists (a simulation: nothing is installed).
apt-get install --simulate --no-install-recommends "$deb" >"$T/apt.log" 2>&1 ||
  { cat "$T/apt.log"; fail "apt-get would not install the package"; }
grep -q '^Inst kestrola ' "$T/apt.log" || { cat "$T/apt.log"; fail "apt-get would not install kestrola"; }
echo "1 passed, 0 failed"
