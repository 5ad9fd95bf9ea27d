#!/usr/bin/env bash
# `cmake --install` into a temporary root puts every file of the desktop application in place,
# and each is valid: the desktop entry, the icons at their sizes, the metainfo, the manual page.
#   install_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
source "$(dirname "$0")/check-tree.sh"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

DESTDIR=$T/root cmake --install "$build_dir" --prefix /usr >"$T/install.log"
check_tree "$T/root" /usr
# Another prefix moves everything with it.
DESTDIR=$T/local cmake --install "$build_dir" --prefix /opt/kestrola >"$T/install.log"
check_tree "$T/local" /opt/kestrola
echo "1 passed, 0 failed"
