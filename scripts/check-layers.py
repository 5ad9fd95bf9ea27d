#!/usr/bin/env python3
"""Checks that every #include in src/ goes down the layer order, never up or sideways.

    scripts/check-layers.py [SOURCE_ROOT] [--list]
    scripts/check-layers.py --self-test

Lists the includes that cross layers (every one with --list, else one line per pair of layers
with their count) and fails, naming file and line, on an include that the table below does not
allow, on a platform library's header outside platform/linux, on a folder of src/ that is no
layer, and on a layer whose CMakeLists.txt makes other than one library. ARCHITECTURE.md shows
the same table; change both together.
"""

import os
import re
import sys
import tempfile

# What each layer may include besides itself, lowest layer first. A layer is a folder of src/
# (platform/linux and platform/fake are layers of their own); main is src/main.cpp.
ALLOWED = {
    "logging": set(),
    "language": set(),
    "platform": {"logging"},
    "tasks": {"logging"},
    "platform/fake": {"platform", "logging"},
    "platform/linux": {"platform", "language", "logging"},
    "detection": {"platform", "tasks", "logging"},
    "keys": {"platform", "tasks", "logging"},
    "settings": {"keys", "language", "platform", "tasks", "logging"},
    "actions": {"settings", "keys", "platform", "tasks", "logging"},
    "voice": {"settings", "keys", "detection", "language", "platform", "tasks", "logging"},
    "app": {"voice", "actions", "settings", "keys", "detection", "language", "platform", "tasks",
            "logging"},
    "ui": {"app", "voice", "actions", "settings", "keys", "detection", "language", "platform",
           "tasks", "logging"},
    "cli": {"ui", "app", "voice", "actions", "settings", "keys", "detection", "language",
            "platform", "platform/linux", "platform/fake", "tasks", "logging"},
    "main": {"cli"},
}

# Headers of the libraries behind the platform interfaces: X11 and xcb, PulseAudio, pocketsphinx,
# espeak-ng, GIO, libsndfile. Only platform/linux may include them.
PLATFORM_HEADER = re.compile(
    r"^(X11/|xcb/|pulse/|pocketsphinx|sphinxbase/|espeak-ng/|gio/|glib|sndfile|QDBus|QtDBus|webrtc/|wayland-|xkbcommon/)")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp")


def layer_of(relative):
    """The layer of a path below src/, or None for a file of no layer."""
    parts = relative.split("/")
    if len(parts) == 1:
        return "main" if parts[0] == "main.cpp" else None
    if parts[0] == "platform" and len(parts) > 2 and parts[1] in ("linux", "fake"):
        return "platform/" + parts[1]
    return parts[0]


def check(root, listing=False, out=sys.stdout):
    """Prints the crossings and the problems; gives the number of problems."""
    src = os.path.join(root, "src")
    problems = []
    crossings = {}
    layer_folders = set()
    for folder, dirs, files in os.walk(src):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            layer = layer_of(relative)
            if layer not in ALLOWED:
                problems.append(f"src/{relative}: {layer or 'src/'} is no layer of the table")
                continue
            if layer != "main":
                layer_folders.add(layer)
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, header = match.group(1) == '"', match.group(2)
                    where = f"src/{relative}:{number}"
                    if not quoted:
                        if PLATFORM_HEADER.match(header) and layer != "platform/linux":
                            problems.append(f"{where}: {layer} includes the platform library "
                                            f"header <{header}>")
                        continue
                    target = layer_of(header)
                    if target is None or "/" not in header or target == layer:
                        continue
                    crossings.setdefault((layer, target), []).append(f"{where}: {header}")
                    if target not in ALLOWED[layer]:
                        problems.append(f"{where}: {layer} includes {header} from {target}, "
                                        "which it may not")
    for layer in sorted(layer_folders):
        problems += library_problems(src, layer)

    for (layer, target), places in sorted(crossings.items()):
        print(f"{layer} -> {target}: {len(places)}", file=out)
        if listing:
            for place in places:
                print(f"    {place}", file=out)
    for problem in problems:
        print(f"NOT ALLOWED {problem}", file=out)
    return len(problems)


def library_problems(src, layer):
    """A layer is one library: its CMakeLists.txt makes exactly one, with the layer's helper."""
    cmake = os.path.join(src, layer, "CMakeLists.txt")
    if not os.path.exists(cmake):
        return [f"src/{layer}: no CMakeLists.txt makes its library"]
    with open(cmake, encoding="utf-8") as text:
        content = re.sub(r"#.*", "", text.read())
    layers = len(re.findall(r"\bkestrola_add_layer\s*\(", content))
    others = len(re.findall(r"\badd_library\s*\(", content))
    if layers != 1 or others != 0:
        return [f"src/{layer}/CMakeLists.txt: makes {layers + others} libraries, not one "
                "kestrola_add_layer"]
    return []


def self_test():
    """The check on small made-up trees: it passes a clean one and fails each kind of fault."""
    clean = {
        "src/main.cpp": '#include "cli/Commands.h"\n',
        "src/cli/Commands.h": '#include "app/Controller.h"\n#include "platform/linux/X.h"\n',
        "src/app/Controller.h": '#include "settings/Assignment.h"\n#include <QObject>\n',
        "src/settings/Assignment.h": '#include "keys/Hotkey.h"\n#include "settings/Other.h"\n',
        "src/keys/Hotkey.h": '#include "platform/Keyboard.h"\n',
        "src/platform/Keyboard.h": "#include <QString>\n",
        "src/platform/linux/X.h": '#include <X11/Xlib.h>\n#include "language/Words.h"\n',
        "src/language/Words.h": "#include <QStringList>\n",
    }
    faults = {
        "an arrow back up": {"src/settings/Back.h": '#include "app/Controller.h"\n'},
        "an arrow sideways": {"src/actions/Side.h": '#include "voice/VoiceCommand.h"\n'},
        "core on the Linux platform": {"src/app/Linux.cpp": '#include "platform/linux/X.h"\n'},
        "a platform library in the core": {"src/app/X.cpp": "#include <pulse/pulseaudio.h>\n"},
        "a folder of no layer": {"src/extras/Thing.h": "#include <QString>\n"},
        "a file of no layer": {"src/helpers.cpp": "int x;\n"},
        "a layer split in two": {"src/keys/CMakeLists.txt":
                                 "kestrola_add_layer(kestrola_keys SOURCES a.cpp)\n"
                                 "add_library(kestrola_keys_send STATIC b.cpp)\n"},
    }
    failures = 0

    def run(files):
        with tempfile.TemporaryDirectory() as root:
            for relative, content in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as out:
                    out.write(content)
            for layer in {layer_of(r[4:]) for r in files if r.endswith(SOURCE_SUFFIXES)}:
                cmake = os.path.join(root, "src", layer or "", "CMakeLists.txt")
                if layer and layer != "main" and not os.path.exists(cmake):
                    with open(cmake, "w", encoding="utf-8") as out:
                        out.write(f"kestrola_add_layer(kestrola_{layer} SOURCES a.cpp)\n")
            with open(os.devnull, "w", encoding="utf-8") as quiet:
                return check(root, out=quiet)

    if run(clean) != 0:
        print("FAIL: a clean tree is refused")
        failures += 1
    for what, extra in faults.items():
        if run({**clean, **extra}) == 0:
            print(f"FAIL: {what} passes")
            failures += 1
    print(f"{1 + len(faults) - failures} passed, {failures} failed")
    return failures


def main(arguments):
    if "--self-test" in arguments:
        return 1 if self_test() else 0
    listing = "--list" in arguments
    roots = [a for a in arguments if not a.startswith("--")]
    root = roots[0] if roots else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root, listing)
    if problems:
        print(f"{problems} include(s) or libraries against the layer order", file=sys.stderr)
        return 1
    print("Every include goes down the layer order.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
