"""Lays the voice benchmark's clean recordings over the rooms it measures: quiet, pink noise and
party babble at 15-25 dB SNR, a drum and a synth loop 10 dB under the voice, 8 kHz band-limited
input, and two seconds of exact zeros before the phrase against the same lead-in of a faint noise
floor.  Speech power is measured over its loud part; each recording gets half a second of room
before the speech (two seconds in the lead-in conditions) and a second and a half after it.

  mix.py CLEAN_MANIFEST OUT_DIR BABBLE_WAV... [--conditions a,b,...]

CLEAN_MANIFEST lines: path, tab, expected text (empty for an ordinary sentence). Writes
OUT_DIR/manifest.tsv: path, expected, end of the speech in seconds, condition."""
import os
import subprocess
import sys
import wave

import numpy as np

RATE = 48000
CONDITIONS = ["quiet", "pink", "party", "drums", "synth", "8k", "zeros", "floor"]
SENTENCE_CONDITIONS = {"quiet", "pink", "party"}  # ordinary sentences are measured in these
DRUMKIT = "/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit"


def read(path, rate=RATE):
    raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(rate), "-c", "1", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)


def write(path, x, rate=RATE):
    pcm = (np.clip(x, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def pink(n, rng):
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=np.float64)
    f[0] = 1
    return np.fft.irfft(spectrum / np.sqrt(f), n)


def drum_loop(seconds):
    """A rock beat at 100 bpm from a Hydrogen drum kit: kick, snare, closed hi-hat in eighths."""
    kick = read(f"{DRUMKIT}/bassdrum-4mics-br-stereo-normal3.flac")
    snare = read(f"{DRUMKIT}/snare-opaque-normal-mic-normal_shot2.flac")
    hat = read(f"{DRUMKIT}/hihat-closed-1.flac")
    eighth = int(RATE * 60 / 100 / 2)
    n = int(seconds * RATE)
    out = np.zeros(n + RATE)
    for step in range(n // eighth + 1):
        at = step * eighth
        hits = [(hat, 0.5)]
        if step % 8 in (0, 3, 4):
            hits.append((kick, 1.0))
        if step % 4 == 2:
            hits.append((snare, 0.9))
        for sound, gain in hits:
            end = min(len(out), at + len(sound))
            out[at:end] += gain * sound[:end - at]
    return out[:n]


def synth_loop(seconds):
    """Four chords of detuned sawtooth pads and a plucked bass line, two seconds each."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    chords = [[220.0, 261.6, 329.6], [174.6, 220.0, 261.6], [196.0, 246.9, 293.7],
              [164.8, 207.7, 246.9]]
    out = np.zeros(n)
    bar = 2 * RATE
    for i in range(0, n, bar):
        seg = slice(i, min(n, i + bar))
        tt = t[seg] - t[i]
        chord = chords[(i // bar) % len(chords)]
        for f in chord:
            for detune in (0.997, 1.003):
                phase = (f * detune * tt) % 1.0
                out[seg] += 0.2 * (2 * phase - 1)
        bass = chord[0] / 2
        for k in range(4):
            start = k * bar // 4
            pt = tt[start:] - tt[start]
            out[seg][start:] += 0.6 * np.sin(2 * np.pi * bass * pt) * np.exp(-pt * 6)
    return out


def loud_power(x):
    loud = x[np.abs(x) > 0.01 * np.max(np.abs(x))]
    return np.mean(loud ** 2)


def speech_end(x):
    idx = np.nonzero(np.abs(x) > 0.01 * np.max(np.abs(x)))[0]
    return (idx[-1] + 1) / RATE if len(idx) else 0.0


def at_snr(noise, power, snr):
    return noise * np.sqrt(power / 10 ** (snr / 10) / np.mean(noise ** 2))


def excerpt(track, n, rng):
    start = rng.integers(0, max(1, len(track) - n))
    piece = track[start:start + n]
    return np.pad(piece, (0, n - len(piece)))


def main():
    args = sys.argv[1:]
    conditions = CONDITIONS
    if "--conditions" in args:
        i = args.index("--conditions")
        conditions = args[i + 1].split(",")
        del args[i:i + 2]
    clean_manifest, out_dir, babble_files = args[0], args[1], args[2:]
    os.makedirs(out_dir, exist_ok=True)
    babble = sum_tracks([read(b) for b in babble_files]) if babble_files else None
    drums = drum_loop(60)
    synth = synth_loop(60)
    lines = []
    with open(clean_manifest) as f:
        entries = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for n, (path, expected) in enumerate(entries):
        speech = read(path)
        speech *= 0.5 / np.max(np.abs(speech))
        power = loud_power(speech)
        rng = np.random.default_rng(n)
        for condition in conditions:
            if not expected and condition not in SENTENCE_CONDITIONS:
                continue
            lead = 2.0 if condition in ("zeros", "floor") else 0.5
            x = np.concatenate([np.zeros(int(lead * RATE)), speech, np.zeros(int(1.5 * RATE))])
            rate = RATE
            if condition == "quiet":
                x += at_snr(pink(len(x), rng), power, 45)
            elif condition == "pink":
                x += at_snr(pink(len(x), rng), power, rng.uniform(15, 25))
            elif condition == "party":
                x += at_snr(excerpt(babble, len(x), rng), power, rng.uniform(15, 25))
            elif condition in ("drums", "synth"):
                loop = drums if condition == "drums" else synth
                x += at_snr(excerpt(loop, len(x), rng), power, 10)
            elif condition == "8k":
                x += at_snr(pink(len(x), rng), power, 45)
                rate = 8000
            elif condition == "floor":
                x += at_snr(pink(len(x), rng), power, 60)
            # "zeros": exact zeros around the speech, as a muted microphone gives
            base = os.path.join(out_dir, f"{n:05d}-{condition}.wav")
            if rate != RATE:
                tmp = base + ".48k.wav"
                write(tmp, x)
                subprocess.run(["sox", tmp, "-r", str(rate), base], check=True)
                os.remove(tmp)
            else:
                write(base, x)
            end = lead + speech_end(speech)
            lines.append(f"{base}\t{expected}\t{end:.3f}\t{condition}\n")
    with open(os.path.join(out_dir, "manifest.tsv"), "w") as f:
        f.writelines(lines)
    print(f"{len(lines)} recordings in {out_dir}/manifest.tsv")


def sum_tracks(tracks):
    n = max(len(t) for t in tracks)
    out = np.zeros(n)
    for t in tracks:
        out[:len(t)] += t / np.sqrt(np.mean(t ** 2))
    return out


main()
