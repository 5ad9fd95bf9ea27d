#!/usr/bin/env bash
# `kestrola autostart on|off|status` over temporary configuration folders: the entry it writes
# is a valid desktop entry that starts this very program (found by GIO, as a desktop would), a
# system entry of the same name is overridden both ways, and bad use and unwritable folders are
# refused in one line.
#   autostart_test.sh KESTROLA_BINARY
set -uo pipefail
binary=$1
# The program runs its desktop commands (autostart, the tray) in the desktop program beside it.
desktop=$(dirname "$binary")/kestrola-desktop
install_program() { # FOLDER
  cp "$binary" "$1/kestrola"
  cp "$desktop" "$1/kestrola-desktop"
}
source "$(dirname "$0")/check-tree.sh"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
passed=0
failed=0

check() { # NAME CONDITION…
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $name" >&2
    failed=$((failed + 1))
  fi
}

# Runs kestrola with HOME, XDG_CONFIG_HOME and XDG_CONFIG_DIRS of a case; sets out, err, code.
run() { # HOME CONFIG_HOME CONFIG_DIRS PROGRAM ARGS…
  local home=$1 config=$2 dirs=$3 program=$4
  shift 4
  out=$(env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$config" XDG_CONFIG_DIRS="$dirs" \
        "$program" autostart "$@" 2>"$T/err")
  code=$?
  err=$(cat "$T/err")
}

expect() { # NAME CODE OUT ERR
  check "$1: exit code $code, wanted $2 (stderr: $err)" test "$code" = "$2"
  check "$1: stdout '$out', wanted '$3'" test "$out" = "$3"
  check "$1: stderr '$err', wanted '$4'" test "$err" = "$4"
}

# --- on, off and status in a fresh home, for programs at plain and awkward paths -------------
# The entry must start the program that wrote it, wherever it lives: a path with spaces, quotes,
# a dollar, a backquote and a backslash tests the Exec line's quoting and its escapes.
odd="$T/odd dir/it's \"quoted\" \$HOME \`x\` back\\slash"
mkdir -p "$T/plain" "$odd"
install_program "$T/plain"
install_program "$odd"
for program in "$T/plain/kestrola" "$odd/kestrola"; do
  case_dir=$(mktemp -d "$T/case.XXXX")
  home=$case_dir/home
  config=$case_dir/config # does not exist yet
  entry=$config/autostart/$app_id.desktop
  mkdir -p "$home"

  run "$home" "$config" "$case_dir/no-system" "$program" status
  expect "fresh status ($program)" 0 off ""
  for round in 1 2; do # turning on what is on already keeps it on
    run "$home" "$config" "$case_dir/no-system" "$program" on
    expect "on #$round ($program)" 0 "Kestrola starts at login." ""
  done
  check "entry written as $entry" test -f "$entry"
  check "only the one entry" test "$(ls "$config/autostart")" = "$app_id.desktop"
  check "entry valid ($program)" desktop-file-validate "$entry"
  check "enabled for GNOME" grep -qx "X-GNOME-Autostart-enabled=true" "$entry"
  check "no stray temporary file" test "$(ls -A "$config/autostart" | wc -l)" = 1
  run "$home" "$config" "$case_dir/no-system" "$program" status
  expect "status after on ($program)" 0 on ""

  # What the desktop does at login: GIO reads the entry and runs its Exec line. Without a
  # display the tray program says so and stops, which shows the program it ran is ours.
  launched=$(cd "$case_dir" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" \
             gio launch "$entry" 2>&1; sleep 0.5)
  check "the entry runs $program (got: $launched)" \
    grep -q "no X display (DISPLAY is not set); Kestrola needs a desktop session." <<<"$launched"
  tryexec=$(sed -n 's/^TryExec=//p' "$entry" | sed 's/\\\\/\\/g')
  check "TryExec names $program" test "$tryexec" = "$program"

  for round in 1 2; do # turning off what is off already is no error
    run "$home" "$config" "$case_dir/no-system" "$program" off
    expect "off #$round ($program)" 0 "Kestrola does not start at login." ""
  done
  check "entry removed" test ! -e "$entry"
  run "$home" "$config" "$case_dir/no-system" "$program" status
  expect "status after off ($program)" 0 off ""
done

# A percent sign is doubled, or it would read as a field code. (GIO looks for the program before
# it undoes the doubling, so it would not run this one; the desktop-entry format is met.)
mkdir -p "$T/100%"
install_program "$T/100%"
home=$(mktemp -d "$T/home.XXXX")
run "$home" "$home/config" "$home/no-system" "$T/100%/kestrola" on
expect "on from a folder with a percent sign" 0 "Kestrola starts at login." ""
check "the percent sign doubled" grep -qxF "Exec=$T/100%%/kestrola" "$home/config/autostart/$app_id.desktop"
check "still a valid entry" desktop-file-validate "$home/config/autostart/$app_id.desktop"

# --- the default folder, and one that is not absolute --------------------------------------
# Like every XDG variable, an empty or relative XDG_CONFIG_HOME means ~/.config.
for config in "" "relative/config"; do
  home=$(mktemp -d "$T/home.XXXX")
  run "$home" "$config" "$home/no-system" "$binary" on
  expect "on with XDG_CONFIG_HOME='$config'" 0 "Kestrola starts at login." ""
  check "entry in ~/.config for XDG_CONFIG_HOME='$config'" test -f "$home/.config/autostart/$app_id.desktop"
  check "nothing below a relative folder" test ! -e "$home/relative"
done

# --- a system entry of the same name ----------------------------------------------------------
home=$(mktemp -d "$T/home.XXXX")
config=$home/config
system1=$home/etc-a
system2=$home/etc-b
mkdir -p "$system2/autostart"
printf '[Desktop Entry]\nType=Application\nName=Kestrola\nExec=kestrola\n' >"$system2/autostart/$app_id.desktop"
run "$home" "$config" "$system1:$system2" "$binary" status
expect "a system entry starts it" 0 on ""
run "$home" "$config" "$system1:$system2" "$binary" off
expect "off over a system entry" 0 "Kestrola does not start at login." ""
check "the user's entry hides the system one" grep -qx "Hidden=true" "$config/autostart/$app_id.desktop"
check "the hiding entry is valid" desktop-file-validate "$config/autostart/$app_id.desktop"
check "the system entry is left alone" grep -qx "Exec=kestrola" "$system2/autostart/$app_id.desktop"
run "$home" "$config" "$system1:$system2" "$binary" status
expect "status with the system entry hidden" 0 off ""
run "$home" "$config" "$system1:$system2" "$binary" on
expect "on over a hidden system entry" 0 "Kestrola starts at login." ""
check "hiding undone" bash -c "! grep -q '^Hidden=true' '$config/autostart/$app_id.desktop'"
run "$home" "$config" "$system1:$system2" "$binary" status
expect "status when turned on again" 0 on ""
# A system entry that GNOME's key switches off does not count.
printf '[Desktop Entry]\nType=Application\nName=Kestrola\nExec=kestrola\nX-GNOME-Autostart-enabled=false\n' \
  >"$system2/autostart/$app_id.desktop"
rm "$config/autostart/$app_id.desktop"
run "$home" "$config" "$system1:$system2" "$binary" status
expect "a switched-off system entry" 0 off ""

# --- failures ---------------------------------------------------------------------------------
home=$(mktemp -d "$T/home.XXXX")
touch "$home/a-file"
run "$home" "$home/a-file" "$home/no-system" "$binary" on
expect "a file where the folder goes" 1 "" "kestrola: cannot create the folder $home/a-file/autostart"
run "$home" "$home/a-file" "$home/no-system" "$binary" status
expect "status there" 0 off ""

while IFS=';' read -r name want_err args; do
  # shellcheck disable=SC2086 # the arguments are words of the table
  run "$home" "$home/config" "$home/no-system" "$binary" $args
  check "$name: exit code $code, wanted 2" test "$code" = 2
  check "$name: stderr '$err', wanted '$want_err'" test "$err" = "$want_err"
  check "$name: wrote nothing" test ! -e "$home/config"
done <<'TABLE'
no argument;kestrola: autostart needs on, off or status (usage: kestrola autostart on|off|status);
an unknown word;kestrola: autostart: 'maybe' is not on, off or status;maybe
a second argument;kestrola: unexpected argument 'now' (usage: kestrola autostart on|off|status);on now
TABLE

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
