"""What the corpus tools share: the rate every sound is made at, the kit the snaps come from,
WAV files and sox. It imports none of the other tools, so each of them can import it.
"""

import os
import subprocess
import wave

import numpy as np

RATE = 48000
KIT = "/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0"


def sox(args):
    # -R: repeatable dither, so a seed always gives the same files.
    subprocess.run(["sox", "-R"] + args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read_wav(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768
        return x.reshape(-1, w.getnchannels()).mean(axis=1)


def write_wav(path, data, rate):
    """data: frames × channels, float; clipped to full scale as a real input would be."""
    pcm = np.clip(np.round(data * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(data.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def render(source_args, effects, tmp):
    """Runs sox on a source (file or synthesised) with effects; mono float at RATE."""
    out = os.path.join(tmp, "render.wav")
    sox(source_args + ["-r", str(RATE), "-c", "1", "-b", "16", out] + effects)
    return read_wav(out)


def normalise(x, peak=0.5):
    m = np.max(np.abs(x))
    return x * (peak / m) if m > 0 else x
