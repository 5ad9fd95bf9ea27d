#!/usr/bin/python3
"""Recorded sounds that are not finger snaps, from Debian packages: drum kits, General MIDI
percussion, the effects of a few games and examples. They teach the classifier what a snap is
not, and measure it on sounds it was not fitted on.

  negatives.py [--work DIR] [--list]   # fetches what is missing; counts per category and split

The packages are fetched with `apt-get download` and unpacked with `dpkg-deb -x` under
WORK/packages (never installed: several pull heavy dependencies); what has to be made first (the
soundfont's percussion rendered by fluidsynth, the freepats patches as WAV, the sounds packed in
Qt resource files) goes to WORK/negatives. Both steps run once and are skipped after.

Finger snaps are left out wherever a name or a description says so (the soundfont's note 26,
freepats' 026_Snap, anything named "snap"), and so is the kit the positives come from. The
packages scratch, sonic-pi-samples, lmms-common and sound-theme-freedesktop are kept aside to
measure on: nothing here reads them.

The split is by instrument (a family of takes of one sound), so that whole instruments are
held out: about 70 % train, 10 % val, 20 % test, fixed by a hash of the instrument's name.
"""

import argparse
import collections
import concurrent.futures
import glob
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gus_patch  # noqa: E402
import rcc  # noqa: E402
from sound import RATE, KIT, normalise, render, write_wav  # noqa: E402

PACKAGES = ["hydrogen-data", "fluid-soundfont-gm", "freepats", "chuck-data",
            "python-kivy-examples", "gcompris-qt-data", "orage-data", "mirrormagic-data",
            "xboard", "csoundqt-examples", "ardentryst"]
SYSTEM_KITS = "/usr/share/hydrogen/data/drumkits"
KITS = "usr/share/hydrogen/data/drumkits"
HYDROGEN_DATA_KITS = {"GMRockKit", "TR808EmulationKit"}
CATEGORIES = ["claps", "knocks", "wood", "percussion", "household", "clicks", "other"]
MAX_SECONDS = 1.5
# Prefixed to an instrument's name before hashing it for its split. Chosen among the first 2000
# by the number of instruments alone, so that each category has some in every split, near
# 70/10/20 (without one, a single kind of clap was left for the test split).
SPLIT_SALT = "1740:"
SILENT = 10 ** (-70 / 20)

# The first rule with a keyword that starts a word of the name decides; "$" asks for the whole
# word. Order matters: a rimshot is a snare stroke, a djembe slap a drum, a rim click is wood.
RULES = [
    ("claps", ["clap", "applaus"]),
    ("percussion", ["rimshot"]),
    ("wood", ["wood", "holz", "clave", "stick", "rim", "block", "castanet"]),
    ("clicks", ["click", "klick", "tick", "pop", "imp$", "impuls", "metronome$"]),
    ("percussion", ["kick", "bassdrum", "bass$", "snare", "tom$", "toms", "tomhi", "floortom",
                    "hat", "hh", "hihat", "cymbal", "crash", "ride", "splash", "china", "cowbell",
                    "bell", "conga", "bongo", "djembe", "sangban", "dununba", "kenkeni",
                    "timbale", "agogo", "cabasa", "maraca", "shaker", "tambourine", "tombourine",
                    "triangle", "guiro", "cuica", "gong", "timpani", "drum", "808", "xylofon",
                    "surdo", "vibra", "whistle", "cajon", "loop"]),
    ("knocks", ["knock", "klopf", "thunk", "hit", "slap", "bounce", "brick", "rock$", "stone",
                "pickaxe", "knack", "collide", "bong$", "klumpf"]),
    ("household", ["door", "oeffnen", "step", "footstep", "walk", "land", "drop", "fall",
                   "drip", "glass", "key", "lock", "camera", "shutter", "cup", "mug", "dish",
                   "water", "bubble", "tear", "boiling", "phone", "eraser", "money", "card",
                   "flip", "brush", "drink", "schlurf"]),
]
GM_NAMES = {
    26: "Finger Snap", 27: "High Q", 28: "Slap", 29: "Scratch Push",
    30: "Scratch Pull", 31: "Sticks", 32: "Square Click", 33: "Metronome Click",
    34: "Metronome Bell", 35: "Acoustic Bass Drum", 36: "Bass Drum", 37: "Side Stick",
    38: "Acoustic Snare", 39: "Hand Clap", 40: "Electric Snare", 41: "Low Floor Tom",
    42: "Closed Hi-Hat", 43: "High Floor Tom", 44: "Pedal Hi-Hat", 45: "Low Tom",
    46: "Open Hi-Hat", 47: "Low-Mid Tom", 48: "Hi-Mid Tom", 49: "Crash Cymbal 1", 50: "High Tom",
    51: "Ride Cymbal 1", 52: "Chinese Cymbal", 53: "Ride Bell", 54: "Tambourine",
    55: "Splash Cymbal", 56: "Cowbell", 57: "Crash Cymbal 2", 58: "Vibraslap",
    59: "Ride Cymbal 2", 60: "Hi Bongo", 61: "Low Bongo", 62: "Mute Hi Conga",
    63: "Open Hi Conga", 64: "Low Conga", 65: "High Timbale", 66: "Low Timbale",
    67: "High Agogo", 68: "Low Agogo", 69: "Cabasa", 70: "Maracas", 71: "Short Whistle",
    72: "Long Whistle", 73: "Short Guiro", 74: "Long Guiro", 75: "Claves", 76: "Hi Wood Block",
    77: "Low Wood Block", 78: "Mute Cuica", 79: "Open Cuica", 80: "Mute Triangle",
    81: "Open Triangle", 82: "Shaker", 83: "Jingle Bell", 84: "Belltree", 85: "Castanets",
    86: "Mute Surdo", 87: "Open Surdo"}
# The soundfont's drum kits (program numbers on the percussion channel); the numbered variants
# of each repeat its samples.
GM_KITS = {0: "Standard", 8: "Room", 16: "Power", 24: "Electronic", 25: "TR-808", 32: "Jazz",
           40: "Brush", 48: "Orchestra"}
GM_VELOCITIES = [100, 50]
# Single cycles of a waveform for csound's oscillators, not recordings of anything.
CSOUND_TABLES = {"ahh", "eee", "ooo", "fwavblnk", "twopeaks"}


def default_work():
    return os.environ.get("KESTROLA_CLASSIFIER_WORK", "/tmp/kestrola-classifier")


def words(text):
    return [w.lower() for w in re.findall(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+|\d+", text)]


def is_snap(text):
    return "snap" in text.lower()


def category_of(text):
    found = words(text)
    for category, keywords in RULES:
        for k in keywords:
            if any(w == k[:-1] if k.endswith("$") else w.startswith(k) for w in found):
                return category
    return "other"


def take_name(stem):
    """The name of the sound a file is a take of: without take numbers or a stereo side."""
    stem = re.sub(r"(?<=[a-z])[LR]$", "", stem)
    return re.sub(r"[\s_\-]*\d+$", "", stem) or stem


def _run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


# -- Fetching and preparing -------------------------------------------------------------------

def _fetch(package, work, root):
    marker = os.path.join(root, ".extracted-" + package)
    if os.path.exists(marker):
        return
    debs = os.path.join(work, "debs")
    os.makedirs(debs, exist_ok=True)
    found = sorted(glob.glob(os.path.join(debs, package + "_*.deb")))
    if not found:
        try:
            _run(["apt-get", "download", package], cwd=debs)
        except subprocess.CalledProcessError:
            sys.exit("apt-get download %s failed (run apt-get update first?)" % package)
        found = sorted(glob.glob(os.path.join(debs, package + "_*.deb")))
    _run(["dpkg-deb", "-x", found[-1], root])
    open(marker, "w").close()


def _midi(program, note, velocity):
    """A Standard MIDI File of one drum hit on the percussion channel (10), held one second."""
    def delta(ticks):
        out = [ticks & 0x7F]
        while ticks > 0x7F:
            ticks >>= 7
            out.insert(0, 0x80 | (ticks & 0x7F))
        return bytes(out)
    track = (delta(0) + bytes([0xC9, program]) + delta(0) + bytes([0x99, note, velocity])
             + delta(960) + bytes([0x89, note, 0]) + delta(480) + b"\xff\x2f\x00")
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)
            + b"MTrk" + struct.pack(">I", len(track)) + track)


def _once(work, name, make):
    """Runs make(folder) into WORK/negatives/NAME unless an earlier run has finished it."""
    out = os.path.join(work, "negatives", name)
    marker = os.path.join(out, ".done")
    if not os.path.exists(marker):
        os.makedirs(out, exist_ok=True)
        make(out)
        open(marker, "w").close()


def _render_gm(root, out):
    sf2 = os.path.join(root, "usr/share/sounds/sf2/FluidR3_GM.sf2")
    jobs = [(p, n, v) for p in GM_KITS for n in GM_NAMES for v in GM_VELOCITIES
            if n != 26 and not is_snap(GM_NAMES[n])]

    def one(job):
        program, note, velocity = job
        name = os.path.join(out, "%03d-%02d-%03d" % (program, note, velocity))
        with open(name + ".mid", "wb") as f:
            f.write(_midi(program, note, velocity))
        # Reverb and chorus off: the corpus adds its own room, and the take stays dry.
        _run(["fluidsynth", "-ni", "-R", "0", "-C", "0", "-g", "0.6", "-r", str(RATE),
              "-F", name + ".wav", sf2, name + ".mid"])
        os.remove(name + ".mid")
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        list(pool.map(one, jobs))


def _unpack_patches(root, out):
    for path in sorted(glob.glob(os.path.join(root, "usr/share/midi/freepats/Drum_000/*.pat"))):
        stem = os.path.basename(path)[:-4]
        if is_snap(stem):
            continue
        try:
            waves = gus_patch.read_patch(path)
        except (OSError, gus_patch.PatchError):
            continue  # counted as missing; the catalogue only lists what was written
        for i, (samples, rate) in enumerate(waves):
            write_wav(os.path.join(out, "%s-%d.wav" % (stem, i)), samples[:, None], rate)


def _unpack_rcc(root, out):
    formats = _sox_formats()

    def wanted(name):
        base = os.path.basename(name)
        stem, ext = os.path.splitext(base)
        return (ext[1:].lower() in formats and not is_snap(base)
                and category_of(stem) != "other")
    for path in sorted(glob.glob(os.path.join(root, "usr/share/gcompris-qt/rcc/*.rcc"))):
        activity = os.path.basename(path)[:-4]
        try:
            found = rcc.read_all(path, wanted)
        except (OSError, rcc.RccError, struct.error, ValueError):
            continue
        for name, content in sorted(found.items()):
            target = os.path.join(out, activity, os.path.basename(name))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(content)


def _sox_formats():
    help_text = subprocess.run(["sox", "-h"], stdout=subprocess.PIPE, text=True).stdout
    line = next((l for l in help_text.splitlines() if l.startswith("AUDIO FILE FORMATS:")), "")
    return set(line.split(":", 1)[-1].split())


def ensure_packages(work):
    """Downloads, unpacks and prepares what is missing; returns the unpacked root."""
    root = os.path.join(work, "packages")
    os.makedirs(root, exist_ok=True)
    # The drum kits are a test dependency, installed system-wide; fetched only when missing.
    packages = PACKAGES + ([] if os.path.isdir(SYSTEM_KITS) else ["hydrogen-drumkits"])
    for package in packages:
        _fetch(package, work, root)
    _once(work, "fluidsynth", lambda out: _render_gm(root, out))
    _once(work, "freepats", lambda out: _unpack_patches(root, out))
    _once(work, "gcompris", lambda out: _unpack_rcc(root, out))
    return root


# -- The catalogue ----------------------------------------------------------------------------

def _entry(path, category, instrument, package):
    return {"path": path, "category": category, "instrument": instrument, "package": package}


def _kits(root):
    """{kit name: its drumkit.xml}, the installed kits first."""
    kits = {}
    for base in [SYSTEM_KITS, os.path.join(root, KITS)]:
        for d in sorted(glob.glob(os.path.join(base, "*", "drumkit.xml"))):
            kits.setdefault(os.path.basename(os.path.dirname(d)), d)
    return kits


def _kit_entries(root):
    """Each named instrument of every kit but the positives' own, once per sample file."""
    out, skipped = [], []
    for kit, xml in sorted(_kits(root).items()):
        if kit == os.path.basename(KIT):
            continue
        package = "hydrogen-data" if kit in HYDROGEN_DATA_KITS else "hydrogen-drumkits"
        tree = ET.parse(xml).getroot()
        ns = tree.tag[:tree.tag.index("}") + 1] if tree.tag.startswith("{") else ""
        seen = set()
        for inst in tree.iter(ns + "instrument"):
            # The rumpf kit's names start with their key ("c#3 - stick").
            name = re.sub(r"^[a-g]#?\d\s*-\s*", "", inst.findtext(ns + "name") or "").strip()
            name = name.split(" (")[0]
            files = [f.text for f in inst.iter(ns + "filename") if f.text]
            for f in files:
                path = os.path.join(os.path.dirname(xml), f)
                if path in seen or not os.path.exists(path):
                    continue
                seen.add(path)
                if is_snap(name) or is_snap(f):
                    skipped.append((path, "named snap"))
                elif not re.search(r"[A-Za-z]", name) or name.startswith("Sample:"):
                    # An unnamed sample could be anything, a snap included.
                    skipped.append((path, "unnamed"))
                else:
                    ident = "hydrogen:%s:%s" % (kit, re.sub(r"[^A-Za-z0-9]", "", name))
                    out.append(_entry(path, category_of(name + " " + f), ident, package))
    return out, skipped


def _gm_entries(work):
    out = []
    for path in sorted(glob.glob(os.path.join(work, "negatives/fluidsynth/*.wav"))):
        note = int(os.path.basename(path).split("-")[1])
        if note not in GM_NAMES or is_snap(GM_NAMES[note]):
            continue
        out.append(_entry(path, category_of(GM_NAMES[note]), "gm:%d" % note,
                          "fluid-soundfont-gm"))
    return out


def _freepats_entries(work):
    out = []
    for path in sorted(glob.glob(os.path.join(work, "negatives/freepats/*.wav"))):
        stem = os.path.basename(path).rsplit("-", 1)[0]
        out.append(_entry(path, category_of(stem), "freepats:" + stem, "freepats"))
    return out


def _file_entries(root, work):
    """The effects and examples: (package, short name, files, whether a name must say what the
    sound is, how the instrument is named)."""
    def under(pattern):
        return sorted(glob.glob(os.path.join(root, pattern), recursive=True))
    chuck = [p for p in under("usr/share/doc/chuck-data/examples/**/*.wav")
             if re.match(r"(clap|click|cowbell|hihat|kick|snare)", os.path.basename(p))]
    csound = [p for p in under("usr/share/csoundqt/Examples/SourceMaterials/*")
              if os.path.splitext(os.path.basename(p))[0] not in CSOUND_TABLES]
    sources = [
        ("chuck-data", "chuck", chuck, False),
        ("python-kivy-examples", "kivy", under("usr/share/kivy-examples/audio/*.wav"), False),
        ("gcompris-qt-data", "gcompris", sorted(glob.glob(
            os.path.join(work, "negatives/gcompris/*/*"))), True),
        ("orage-data", "orage", under("usr/share/orage/sounds/*"), False),
        ("mirrormagic-data", "mirrormagic", under("usr/share/games/mirrormagic/sounds/**/*"),
         False),
        ("xboard", "xboard", under("usr/share/games/xboard/sounds/*"), False),
        ("csoundqt-examples", "csound", csound, False),
        ("ardentryst", "ardentryst", under("usr/share/games/ardentryst/Sounds/**/*"), False),
    ]
    formats = _sox_formats()
    out, skipped = [], []
    for package, short, files, named in sources:
        for path in files:
            base = os.path.basename(path)
            stem, ext = os.path.splitext(base)
            if os.path.isdir(path) or ext[1:].lower() not in formats:
                continue
            if is_snap(base):
                skipped.append((path, "named snap"))
                continue
            category = category_of(re.sub(r"^\d+_", "", stem))
            if named and category == "other":
                continue
            take = take_name(re.sub(r"^\d+_", "", stem))
            parent = os.path.basename(os.path.dirname(path))
            if short == "ardentryst" and parent != "Sounds":
                take = parent + "/" + take  # the monsters' "hurt" are sounds of their own
            out.append(_entry(path, category, "%s:%s" % (short, take), package))
    return out, skipped


def _digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def _measure(path):
    """Seconds of sound load() would give, or the reason it cannot be used."""
    try:
        return round(len(load({"path": path})) / RATE, 4)
    except subprocess.CalledProcessError:
        return "unreadable"
    except SilentError:
        return "silent"


def scan(work=None):
    """(entries, skipped): the usable entries, each with its "seconds" too, and (path, reason)
    for every file left out. What sox reads of each file is kept in WORK/negatives/scan.json."""
    work = work or default_work()
    root = ensure_packages(work)
    kit, skipped = _kit_entries(root)
    files, skipped_files = _file_entries(root, work)
    candidates = kit + _gm_entries(work) + _freepats_entries(work) + files
    skipped += skipped_files
    cache_path = os.path.join(work, "negatives", "scan.json")
    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path) as f:
            cache = json.load(f)

    def key(path):
        st = os.stat(path)
        return "%s|%d|%d" % (path, st.st_size, st.st_mtime_ns)
    todo = sorted({e["path"] for e in candidates if key(e["path"]) not in cache})
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for path, result in zip(todo, pool.map(_measure, todo)):
            cache[key(path)] = result
    with open(cache_path + ".tmp", "w") as f:
        json.dump(cache, f, indent=0, sort_keys=True)
    os.replace(cache_path + ".tmp", cache_path)

    # The same recording shipped twice (a kit's copies, the examples' chapters) is kept once,
    # under its first instrument; and nothing equal to a file of the positives' kit is kept.
    positives = _kits(root).get(os.path.basename(KIT))
    seen = {_digest(p) for p in glob.glob(os.path.join(os.path.dirname(positives or KIT), "*"))}
    entries = []
    for e in candidates:
        result = cache[key(e["path"])]
        if isinstance(result, str):
            skipped.append((e["path"], result))
            continue
        digest = _digest(e["path"])
        if digest in seen:
            skipped.append((e["path"], "duplicate"))
            continue
        seen.add(digest)
        entries.append(dict(e, seconds=result))
    return entries, skipped


def catalogue(work=None):
    """[{"path", "category", "instrument", "package", "seconds"}], in a fixed order."""
    return scan(work)[0]


def split_of(entry):
    """"train", "val" or "test", the same for every take of an instrument."""
    digest = hashlib.sha1((SPLIT_SALT + entry["instrument"]).encode()).digest()
    h = int.from_bytes(digest[:4], "big") % 100
    return "train" if h < 70 else "val" if h < 80 else "test"


class SilentError(ValueError):
    pass


def load(entry):
    """Mono float32 at RATE from the sound's onset, at most MAX_SECONDS, peak 0.5."""
    with tempfile.TemporaryDirectory() as tmp:
        # Long files (loops, ambiences) need not be decoded whole.
        x = render([entry["path"]], ["trim", "0", "%g" % (MAX_SECONDS + 2)], tmp)
    peak = np.max(np.abs(x)) if len(x) else 0.0
    if peak < SILENT:
        raise SilentError(entry["path"])
    # Leading silence (some takes and every fluidsynth render start late) would only shift the
    # sound; 10 ms before it is crossing 1 % of the peak are kept for the onset.
    start = max(0, int(np.argmax(np.abs(x) > 0.01 * peak)) - RATE // 100)
    x = x[start:start + int(MAX_SECONDS * RATE)]
    return normalise(x).astype(np.float32)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", default=default_work())
    parser.add_argument("--list", action="store_true", help="also print every entry")
    args = parser.parse_args()
    entries, skipped = scan(args.work)
    if args.list:
        for e in entries:
            print("%-5s %-10s %-45s %s" % (split_of(e), e["category"], e["instrument"],
                                            e["path"]))
    counts = collections.Counter((e["category"], split_of(e)) for e in entries)
    instruments = collections.defaultdict(set)
    for e in entries:
        instruments[(e["category"], split_of(e))].add(e["instrument"])
    splits = ["train", "val", "test"]
    print("%-11s" % "category" + "".join("%16s" % s for s in splits) + "%10s" % "files")
    for c in CATEGORIES:
        row = ["%5d (%3d inst)" % (counts[(c, s)], len(instruments[(c, s)])) for s in splits]
        print("%-11s" % c + "".join("%16s" % r for r in row)
              + "%10d" % sum(counts[(c, s)] for s in splits))
    total = {s: sum(counts[(c, s)] for c in CATEGORIES) for s in splits}
    print("%-11s" % "all" + "".join("%16d" % total[s] for s in splits) + "%10d" % len(entries))
    seconds = {s: sum(e["seconds"] for e in entries if split_of(e) == s) for s in splits}
    print("duration: %.1f s (%s)" % (sum(seconds.values()),
                                     ", ".join("%s %.1f s" % (s, seconds[s]) for s in splits)))
    print("packages: " + ", ".join("%s %d" % kv for kv in sorted(
        collections.Counter(e["package"] for e in entries).items())))
    reasons = collections.Counter(r for _, r in skipped)
    print("skipped: %d (%s)" % (len(skipped), ", ".join("%s %d" % kv for kv in
                                                        sorted(reasons.items()))))


if __name__ == "__main__":
    main()
