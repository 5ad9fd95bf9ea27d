#!/usr/bin/env bash
# Makes the screenshots the metainfo shows (data/screenshots/) anew: builds the tests, runs the
# screenshot and contrast test on a private X server, and copies its pictures of the panel (light
# and dark) and of the tray menu. The metainfo gives each picture's size: check it after a change.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${KESTROLA_BUILD_DIR:-build}
scripts/build.sh -DKESTROLA_TESTS=ON
(cd "$build_dir" && ctest --output-on-failure -R '^ui_contrast_test$')
for shot in panel-light panel-dark tray-menu-light; do
  cp "$build_dir/screenshot-$shot.png" "data/screenshots/$shot.png"
done
identify -format '%f %wx%h\n' data/screenshots/*.png
