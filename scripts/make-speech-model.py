#!/usr/bin/env python3
"""Writes a tiny random-weight English-only speech model in whisper.cpp's legacy ggml layout.

Usage: make-speech-model.py OUTPUT.bin

Real models cannot be downloaded on the build machines, so the tests load and run
this one through the real engine. It recognises nothing: its words are whatever the
random weights pick from a synthetic vocabulary of readable words. The weights come
from a fixed seed, so the file is the same on every run (about 9 MB).
"""
import array
import os
import math
import random
import struct
import sys

MAGIC = 0x67676D6C  # "ggml"

# The tiny English-only model's hyper-parameters with a narrow width: the vocabulary
# size selects English-only special tokens, four layers each make the loader call it
# "tiny", and the 30 s window fixes the audio context at 1500 frames.
N_VOCAB = 51864
N_AUDIO_CTX = 1500
N_STATE = 64
N_HEAD = 4
N_LAYER = 4
N_TEXT_CTX = 448
N_MELS = 80
FTYPE = 1  # matrices and convolutions in 16-bit floats, the rest in 32-bit
N_FFT = 201  # 400-sample frames: 201 frequency bins

# Plain words for the first ids; the loader names the special tokens from 50256 on.
N_TEXT_TOKENS = 50256

F32 = 0
F16 = 1


def hyper_parameters():
    return [N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, N_LAYER, N_TEXT_CTX, N_STATE, N_HEAD, N_LAYER, N_MELS, FTYPE]


def mel_filters():
    """Triangular filters spread evenly over the bins, enough for a log-mel input."""
    values = array.array("f")
    for m in range(N_MELS):
        centre = (m + 1) * (N_FFT - 1) / (N_MELS + 1)
        width = (N_FFT - 1) / (N_MELS + 1)
        for k in range(N_FFT):
            values.append(max(0.0, 1.0 - abs(k - centre) / width))
    return values


def vocabulary():
    """Readable, distinct words with a leading space, so each token starts a word. The
    decoder looks up a lone space token to suppress blanks, so it comes first."""
    onsets = "b d f g h k l m n p r s t v w z".split()
    vowels = "a e i o u".split()
    syllables = [o + v for o in onsets for v in vowels]  # 80
    words = [" "]
    for a in syllables:
        for b in syllables:
            words.append(" " + a + b)
    for a in syllables:
        for b in syllables:
            for c in syllables:
                if len(words) == N_TEXT_TOKENS:
                    return words
                words.append(" " + a + b + c)
    return words


def tensors():
    """(name, ne) of every tensor the loader expects, ne[0] varying fastest."""
    s, ctx = N_STATE, N_AUDIO_CTX
    out = [
        ("encoder.positional_embedding", (s, ctx)),
        ("encoder.conv1.weight", (3, N_MELS, s)),
        ("encoder.conv1.bias", (1, s)),
        ("encoder.conv2.weight", (3, s, s)),
        ("encoder.conv2.bias", (1, s)),
        ("encoder.ln_post.weight", (s,)),
        ("encoder.ln_post.bias", (s,)),
    ]

    def block(prefix, cross):
        b = [
            (prefix + "mlp_ln.weight", (s,)),
            (prefix + "mlp_ln.bias", (s,)),
            (prefix + "mlp.0.weight", (s, 4 * s)),
            (prefix + "mlp.0.bias", (4 * s,)),
            (prefix + "mlp.2.weight", (4 * s, s)),
            (prefix + "mlp.2.bias", (s,)),
        ]
        kinds = ["attn"] + (["cross_attn"] if cross else [])
        for kind in kinds:
            b += [
                (prefix + kind + "_ln.weight", (s,)),
                (prefix + kind + "_ln.bias", (s,)),
                (prefix + kind + ".query.weight", (s, s)),
                (prefix + kind + ".query.bias", (s,)),
                (prefix + kind + ".key.weight", (s, s)),
                (prefix + kind + ".value.weight", (s, s)),
                (prefix + kind + ".value.bias", (s,)),
                (prefix + kind + ".out.weight", (s, s)),
                (prefix + kind + ".out.bias", (s,)),
            ]
        return b

    for i in range(N_LAYER):
        out += block("encoder.blocks.%d." % i, False)
    out += [
        ("decoder.positional_embedding", (s, N_TEXT_CTX)),
        ("decoder.token_embedding.weight", (s, N_VOCAB)),
        ("decoder.ln.weight", (s,)),
        ("decoder.ln.bias", (s,)),
    ]
    for i in range(N_LAYER):
        out += block("decoder.blocks.%d." % i, True)
    return out


def is_layer_norm(name):
    return name.split(".")[-2] in ("mlp_ln", "attn_ln", "cross_attn_ln", "ln_post", "ln")


def tensor_type(name, ne):
    """The loader keeps positional embeddings, biases and layer norms in 32-bit floats."""
    if name.endswith(".weight") and len(ne) >= 2:
        return F16
    return F32


def tensor_bytes(name, ttype, count, rng):
    if is_layer_norm(name):
        return (array.array("f", [1.0 if name.endswith(".weight") else 0.0]) * count).tobytes()
    if name.endswith(".bias"):
        return (array.array("f", [0.0]) * count).tobytes()
    values = [rng.uniform(-0.05, 0.05) for _ in range(count)]
    return struct.pack("<%d%s" % (count, "e" if ttype == F16 else "f"), *values)


def write_model(out):
    rng = random.Random(20251216)
    out.write(struct.pack("<I", MAGIC))
    out.write(struct.pack("<11i", *hyper_parameters()))
    out.write(struct.pack("<ii", N_MELS, N_FFT))
    out.write(mel_filters().tobytes())
    words = vocabulary()
    out.write(struct.pack("<i", len(words)))
    for w in words:
        b = w.encode("utf-8")
        out.write(struct.pack("<I", len(b)))
        out.write(b)
    for name, ne in tensors():
        raw = name.encode("ascii")
        ttype = tensor_type(name, ne)
        out.write(struct.pack("<iii", len(ne), len(raw), ttype))
        out.write(struct.pack("<%di" % len(ne), *ne))
        out.write(raw)
        out.write(tensor_bytes(name, ttype, math.prod(ne), rng))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if sys.byteorder != "little":
        sys.exit("make-speech-model.py: the file layout is little-endian")
    with open(sys.argv[1] + ".part", "wb") as out:
        write_model(out)
    os.replace(sys.argv[1] + ".part", sys.argv[1])


if __name__ == "__main__":
    main()
