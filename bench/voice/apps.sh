# Sourced by the voice benchmarks. install_apps DIR NAME...: a desktop entry for each application
# NAME in DIR/share/applications (the file named after it, lower case, without spaces), beside the
# home and configuration folders the benchmark points XDG_DATA_HOME and XDG_CONFIG_HOME at.
install_apps() {
  local dir=$1
  shift
  mkdir -p "$dir/share/applications" "$dir/home" "$dir/config"
  local name file
  for name in "$@"; do
    [ -n "$name" ] || continue
    file="$dir/share/applications/$(echo "$name" | tr -d ' ' | tr 'A-Z' 'a-z').desktop"
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$name" >"$file"
  done
}
