#!/usr/bin/env python3
"""Writes resources/l.wav: the short two-note chime Korvane plays after each capture."""
import math
import struct
import wave
from pathlib import Path

RATE = 22050
NOTES = [(880.0, 0.12), (1318.5, 0.22)]  # A5 then E6


def samples():
    for frequency, seconds in NOTES:
        count = int(RATE * seconds)
        for i in range(count):
            t = i / RATE
            envelope = min(1.0, i / 200) * math.exp(-6.0 * t)
            yield int(12000 * envelope * math.sin(2 * math.pi * frequency * t))


def main():
    target = Path(__file__).resolve().parent.parent / "resources" / "l.wav"
    with wave.open(str(target), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main()
