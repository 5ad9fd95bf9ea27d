"""Mixes pink noise under a recording at a given signal-to-noise ratio (speech power measured
over its loud part).  add_noise.py IN OUT SNR_DB SEED"""
import sys
import wave

import numpy as np


def read(path):
    import subprocess
    raw = subprocess.run(["sox", path, "-t", "f32", "-c", "1", "-"], check=True,
                         capture_output=True).stdout
    rate = int(subprocess.run(["soxi", "-r", path], check=True, capture_output=True,
                              text=True).stdout)
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64), rate


def pink(n, rng):
    white = rng.standard_normal(n)
    spectrum = np.fft.rfft(white)
    f = np.arange(len(spectrum))
    f[0] = 1
    return np.fft.irfft(spectrum / np.sqrt(f), n)


def main():
    src, dst, snr, seed = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    x, rate = read(src)
    rng = np.random.default_rng(seed)
    loud = x[np.abs(x) > 0.01 * np.max(np.abs(x))]
    speech_power = np.mean(loud ** 2)
    noise = pink(len(x), rng)
    noise *= np.sqrt(speech_power / 10 ** (snr / 10) / np.mean(noise ** 2))
    y = np.clip(x + noise, -1, 1)
    pcm = (y * 32767).astype("<i2")
    with wave.open(dst, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


main()
