# Checks of an installed Kestrola below a root folder, shared by the install and package tests.
# Sourced; `check_tree ROOT PREFIX` fails (non-zero) at the first missing or invalid file and
# says which.

app_id=io.github.kestrola.Kestrola
icon_sizes=(16 22 24 32 48 64 128 256)

fail() {
  echo "FAIL: $*" >&2
  return 1
}

# The width and height a PNG file declares in its header.
png_size() {
  od -An -j16 -N8 -tu1 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

check_tree() {
  local root=$1 prefix=$2
  local share=$root$prefix/share
  local expected=(
    "$root$prefix/bin/kestrola"
    "$root$prefix/libexec/kestrola/kestrola-desktop"
    "$share/applications/$app_id.desktop"
    "$share/metainfo/$app_id.metainfo.xml"
    "$share/man/man1/kestrola.1.gz"
    "$share/kestrola/snap-negatives.bin"
    "$share/doc/kestrola/copyright"
    "$share/doc/kestrola/changelog.gz"
    "$share/icons/hicolor/scalable/apps/$app_id.svg"
    "$share/icons/hicolor/scalable/status/$app_id-listening.svg"
    "$share/icons/hicolor/scalable/status/$app_id-paused.svg"
  )
  local size icon context
  for size in "${icon_sizes[@]}"; do
    expected+=("$share/icons/hicolor/${size}x$size/apps/$app_id.png")
    expected+=("$share/icons/hicolor/${size}x$size/status/$app_id-listening.png")
    expected+=("$share/icons/hicolor/${size}x$size/status/$app_id-paused.png")
  done
  local file
  for file in "${expected[@]}"; do
    [ -s "$file" ] || fail "missing or empty: ${file#"$root"}" || return 1
  done
  [ -x "$root$prefix/bin/kestrola" ] || fail "the program is not executable" || return 1
  [ -x "$root$prefix/libexec/kestrola/kestrola-desktop" ] ||
    fail "the desktop program is not executable" || return 1

  # Nothing else is installed: every file is one of those above.
  local listed
  listed=$(cd "$root" && find . -type f -o -type l | sed 's|^\.||' | sort)
  local want
  want=$(printf '%s\n' "${expected[@]}" | sed "s|^$root||" | sort)
  [ "$listed" = "$want" ] ||
    fail "installed files differ from the expected ones:$(diff <(echo "$want") <(echo "$listed"))" ||
    return 1

  # Each rendered icon has the size of its folder.
  for file in "$share"/icons/hicolor/*x*/*/*.png; do
    size=$(basename "$(dirname "$(dirname "$file")")")
    [ "$(png_size "$file")" = "$size" ] ||
      fail "${file#"$root"} is $(png_size "$file"), not $size" || return 1
  done

  desktop-file-validate "$share/applications/$app_id.desktop" || fail "desktop entry invalid" || return 1
  appstreamcli validate --no-net --no-color "$share/metainfo/$app_id.metainfo.xml" ||
    fail "metainfo invalid" || return 1
  # The entry's icon and program are the installed ones, and the metainfo launches the entry.
  grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop" || fail "entry names another icon" || return 1
  grep -qx "Exec=kestrola" "$share/applications/$app_id.desktop" || fail "entry runs another program" || return 1
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "$share/metainfo/$app_id.metainfo.xml" || fail "metainfo launches another entry" || return 1
  grep -q "<id>$app_id</id>" "$share/metainfo/$app_id.metainfo.xml" || fail "metainfo has another ID" || return 1

  # The licence, GPL-3.0-or-later, in the copyright file and the metainfo.
  grep -qx "License: GPL-3+" "$share/doc/kestrola/copyright" || fail "copyright grants no GPL-3+" || return 1
  grep -q "<project_license>GPL-3.0-or-later</project_license>" "$share/metainfo/$app_id.metainfo.xml" ||
    fail "metainfo names another licence" || return 1

  # One version: the program's, the metainfo's newest release and the manual page's.
  local version
  version=$("$root$prefix/bin/kestrola" --version) || fail "kestrola --version failed" || return 1
  version=${version#kestrola }
  [ "$(grep -m1 -o '<release version="[^"]*"' "$share/metainfo/$app_id.metainfo.xml")" = \
    "<release version=\"$version\"" ] || fail "the metainfo's newest release is not $version" || return 1
  zcat "$share/man/man1/kestrola.1.gz" | head -n1 | grep -qF "\"Kestrola $version\"" ||
    fail "the manual page is not of version $version" || return 1

  # The manual page formats without a warning and names every command of the program.
  local warnings
  warnings=$(man --warnings -E UTF-8 -l -Tutf8 "$share/man/man1/kestrola.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page warnings: $warnings" || return 1
  local page command
  page=$(MANWIDTH=200 man -E UTF-8 -l "$share/man/man1/kestrola.1.gz" 2>/dev/null | col -b)
  for command in $("$root$prefix/bin/kestrola" --help | sed -n 's/^  kestrola \([a-z][a-z-]*\).*/\1/p' | sort -u); do
    grep -qE "^ +$command( |$)" <<<"$page" || fail "the manual page lacks the command $command" || return 1
  done
  return 0
}
