#!/usr/bin/env python3
"""Synthesises the packaged sound effects and writes them as a C++ source of FLAC bytes.

Usage: make-sounds.py FFMPEG OUTPUT.cpp

Deterministic: every sound draws from its own seeded generator, and ffmpeg encodes
in bit-exact mode, so one ffmpeg version always gives the same bytes.
"""
import math
import random
import struct
import subprocess
import sys

RATE = 48000

# id, name, category, channels, frames, kind
SOUNDS = [
    ("sfx-click-2v8x", "Click 1", "Clicks", 1, 4662, "click"),
    ("sfx-click-7hqe", "Click 2", "Clicks", 1, 558, "click"),
    ("sfx-click-k3nw", "Click 3", "Clicks", 1, 342, "click"),
    ("sfx-tick-p9df", "Tick 1", "Clicks", 1, 976, "click"),
    ("sfx-tick-b6ry", "Tick 2", "Clicks", 1, 2648, "click"),
    ("sfx-select-m4zt", "Select 1", "Interface", 2, 1939, "tones"),
    ("sfx-select-w8gc", "Select 2", "Interface", 1, 93169, "tones"),
    ("sfx-switch-j2ls", "Switch 1", "Interface", 2, 29509, "chirp"),
    ("sfx-switch-v5kp", "Switch 2", "Interface", 2, 29234, "chirp"),
    ("sfx-toggle-q7bn", "Toggle", "Interface", 1, 6549, "tones"),
    ("sfx-open-c1xf", "Open", "Interface", 1, 7094, "chirp"),
    ("sfx-close-t6wd", "Close", "Interface", 1, 7094, "chirp_down"),
    ("sfx-back-h3vq", "Back", "Interface", 1, 2927, "chirp_down"),
    ("sfx-drop-z9mk", "Drop", "Interface", 2, 6340, "chirp_down"),
    ("sfx-confirm-r4pt", "Confirm 1", "Alerts", 1, 13913, "tones"),
    ("sfx-confirm-n8sj", "Confirm 2", "Alerts", 1, 25873, "tones"),
    ("sfx-error-d5wg", "Error 1", "Alerts", 2, 7760, "tones_low"),
    ("sfx-error-y2cb", "Error 2", "Alerts", 1, 24003, "tones_low"),
    ("sfx-question-f7lz", "Question", "Alerts", 1, 23553, "tones"),
    ("sfx-bong-s3qx", "Bong", "Alerts", 1, 5757, "tones_low"),
    ("sfx-whoosh-down-g6nv", "Whoosh down", "Transitions", 1, 12403, "sweep_down"),
    ("sfx-whoosh-up-l9td", "Whoosh up", "Transitions", 1, 12403, "sweep_up"),
    ("sfx-scroll-x4hm", "Scroll 1", "Transitions", 1, 48002, "ratchet"),
    ("sfx-scroll-b7kw", "Scroll 2", "Transitions", 1, 48002, "sweep_up"),
    ("sfx-scratch-p2jf", "Scratch", "Texture", 1, 6688, "ratchet"),
    ("sfx-glass-v8cn", "Glass 1", "Texture", 1, 13226, "tones_high"),
    ("sfx-glass-r1zy", "Glass 2", "Texture", 1, 6340, "tones_high"),
    ("sfx-glitch-m5dq", "Glitch 1", "Texture", 2, 822, "ratchet"),
    ("sfx-glitch-t8wb", "Glitch 2", "Texture", 2, 558, "click"),
    ("sfx-pluck-k6xs", "Pluck", "Texture", 2, 4778, "pluck"),
]


def envelope(i, frames):
    attack = min(96, frames // 8 + 1)
    a = min(1.0, i / attack)
    return a * math.exp(-4.0 * i / frames)


def synth(kind, frames, rng):
    out = []
    if kind == "click":
        return [rng.uniform(-1, 1) * math.exp(-12.0 * i / frames) for i in range(frames)]
    if kind.startswith("tones"):
        base = {"tones": 660.0, "tones_low": 220.0, "tones_high": 1760.0}[kind]
        notes = rng.choice([2, 3, 4])
        ratios = [1.0, 1.25, 1.5, 2.0]
        seg = frames / notes
        for i in range(frames):
            n = min(int(i / seg), notes - 1)
            f = base * ratios[n]
            j = i - n * seg
            out.append(math.sin(2 * math.pi * f * i / RATE) * envelope(j, seg))
        return out
    if kind.startswith("chirp"):
        f0, f1 = (400.0, 1600.0) if kind == "chirp" else (1600.0, 400.0)
        phase = 0.0
        for i in range(frames):
            f = f0 + (f1 - f0) * i / frames
            phase += 2 * math.pi * f / RATE
            out.append(math.sin(phase) * envelope(i, frames))
        return out
    if kind.startswith("sweep"):
        # Noise through a one-pole low-pass whose corner moves.
        y = 0.0
        for i in range(frames):
            t = i / frames
            corner = 0.02 + 0.5 * (t if kind == "sweep_up" else 1.0 - t)
            y += corner * (rng.uniform(-1, 1) - y)
            out.append(2.0 * y * math.sin(math.pi * t))
        return out
    if kind == "ratchet":
        period = rng.choice([240, 320, 480])
        for i in range(frames):
            k = i % period
            out.append(rng.uniform(-1, 1) * math.exp(-k / 24.0))
        return out
    if kind == "pluck":
        # Karplus-Strong: a noise burst circulating through an averaging delay line.
        period = RATE // 330
        line = [rng.uniform(-1, 1) for _ in range(period)]
        for i in range(frames):
            v = line[i % period]
            line[i % period] = 0.996 * 0.5 * (v + line[(i + 1) % period])
            out.append(v)
        return out
    raise ValueError(kind)


def pcm(samples, channels, rng):
    data = bytearray()
    for i, v in enumerate(samples):
        for c in range(channels):
            pan = 1.0 if channels == 1 else (0.8 if (c == 0) == (i < len(samples) // 2) else 0.6)
            s = int(round(max(-1.0, min(1.0, 0.7 * v * pan)) * 32767))
            data += struct.pack("<h", s)
    return bytes(data)


def encode(ffmpeg, raw, channels):
    args = [ffmpeg, "-nostdin", "-loglevel", "error", "-f", "s16le", "-ar", str(RATE), "-ac", str(channels),
            "-i", "pipe:0", "-c:a", "flac", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-f", "flac", "pipe:1"]
    return subprocess.run(args, input=raw, stdout=subprocess.PIPE, check=True).stdout


def main():
    ffmpeg, output = sys.argv[1], sys.argv[2]
    parts = ["// Generated by scripts/make-sounds.py; do not edit.",
             '#include "packaged_sound_data.hpp"', "", "namespace quarn::ingest::detail {", ""]
    rows = []
    for index, (sid, name, category, channels, frames, kind) in enumerate(SOUNDS):
        rng = random.Random(1000 + index)
        flac = encode(ffmpeg, pcm(synth(kind, frames, rng), channels, rng), channels)
        hexed = ",".join(str(b) for b in flac)
        parts.append(f"static const unsigned char k{index}[] = {{{hexed}}};")
        rows.append(f'  {{"{sid}", "{name}", "{category}", k{index}, sizeof k{index}}},')
    parts += ["", "const PackagedSoundBytes kPackagedSounds[30] = {"] + rows + ["};", "", "}  // namespace quarn::ingest::detail", ""]
    with open(output, "w") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
