#!/usr/bin/env python3
"""Writes resources/sounds/message.wav: the client's own new-message chime.

Two soft bell tones (a rising fourth) with a quick attack and an exponential decay,
22,050 Hz, mono, 16-bit PCM. Run it again to regenerate the file after changing a value.
"""
import math
import os
import struct
import wave

RATE = 22050
NOTES = [(0.00, 880.0), (0.11, 1174.66)]  # start in seconds, frequency in Hz
LENGTH = 0.42
VOLUME = 0.45


def sample(t):
    value = 0.0
    for start, freq in NOTES:
        local = t - start
        if local < 0:
            continue
        attack = min(1.0, local / 0.004)
        decay = math.exp(-local * 9.0)
        # A little of the octave gives the tone a bell's colour.
        tone = math.sin(2 * math.pi * freq * local) + 0.25 * math.sin(4 * math.pi * freq * local)
        value += attack * decay * tone
    return value


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "resources", "sounds", "message.wav")
    frames = [sample(i / RATE) for i in range(int(LENGTH * RATE))]
    peak = max(abs(v) for v in frames) or 1.0
    fade = int(0.02 * RATE)
    data = bytearray()
    for i, v in enumerate(frames):
        tail = min(1.0, (len(frames) - i) / fade)
        data += struct.pack("<h", int(v / peak * VOLUME * tail * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(data))


if __name__ == "__main__":
    main()
