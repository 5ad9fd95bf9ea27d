#!/usr/bin/python3
"""Reads the waveforms of a Gravis UltraSound patch (.pat), as freepats ships its drums.

  gus_patch.py PATCH OUT.wav     # the first waveform, as 16-bit mono WAV at its own rate

A patch is a 129-byte file header, a 63-byte instrument header, a 47-byte layer header, then
per waveform a 96-byte header followed by its PCM data (8 or 16 bits, signed or unsigned, little
endian). Only what a drum sample needs is read: the data, its format and its sample rate;
envelopes, loops and tuning are left out.
"""

import struct
import sys

import numpy as np

import sound

FILE_HEADER = 129
INSTRUMENT_HEADER = 63
LAYER_HEADER = 47
WAVE_HEADER = 96
MODE_16_BIT = 0x01
MODE_UNSIGNED = 0x02


class PatchError(ValueError):
    pass


def read_patch(path):
    """[(samples float32 in −1…1, rate in Hz)], one per waveform of the first layer."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"GF1PATCH1"):
        raise PatchError("%s: not a GUS patch" % path)
    if len(data) < FILE_HEADER + INSTRUMENT_HEADER + LAYER_HEADER:
        raise PatchError("%s: truncated header" % path)
    waveforms = data[FILE_HEADER + INSTRUMENT_HEADER + 6]  # the layer's count
    at = FILE_HEADER + INSTRUMENT_HEADER + LAYER_HEADER
    out = []
    for _ in range(max(1, waveforms)):
        if at + WAVE_HEADER > len(data):
            raise PatchError("%s: truncated waveform header" % path)
        size, _loop_start, _loop_end, rate = struct.unpack_from("<IIIH", data, at + 8)
        modes = data[at + 55]
        at += WAVE_HEADER
        if at + size > len(data) or rate == 0:
            raise PatchError("%s: truncated or malformed waveform" % path)
        raw = data[at:at + size]
        at += size
        if modes & MODE_16_BIT:
            kind, scale = ("<u2", 32768) if modes & MODE_UNSIGNED else ("<i2", 32768)
            pcm = np.frombuffer(raw[:len(raw) // 2 * 2], kind).astype(np.float32)
        else:
            kind, scale = ("u1", 128) if modes & MODE_UNSIGNED else ("i1", 128)
            pcm = np.frombuffer(raw, kind).astype(np.float32)
        if modes & MODE_UNSIGNED:
            pcm -= scale
        out.append((pcm / scale, rate))
    return out


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: gus_patch.py PATCH OUT.wav")
    try:
        samples, rate = read_patch(sys.argv[1])[0]
    except (OSError, PatchError) as e:
        sys.exit(str(e))
    sound.write_wav(sys.argv[2], samples[:, None], rate)
