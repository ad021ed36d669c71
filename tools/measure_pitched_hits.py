#!/usr/bin/env python3
"""Energy and timing of pitched repeats of short hits, through quorvel-render or a built bundle.

One repeat (Digital, 375 ms, mix 100 %) of decaying noise hits of several lengths, each placed
at several points of the pitch shifter's grid, transposed by each step; every hit's repeat is
compared with the same repeat at 0 st: energy in dB, energy centre in ms. Prints the worst hit
and the mean over hits of every cell. Only the Python standard library is used.

usage: measure_pitched_hits.py RENDER_BINARY [--white] [--block N] [--hits N]
                                             [--host HOST_BINARY --bundle BUNDLE]

With --host and --bundle the audio goes through the bundle as loaded by quorvel-host (blocks of
512); quorvel-render then only writes the saved states.
"""

import argparse
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

RATE = 48000
REPEAT_SAMPLES = 18000  # 375 ms
SPACING = 24000
LENGTHS_MS = (10, 30, 60, 120)
STEPS = (-24, -12, -1, 7, 12, 24)
XML_MAGIC = 0x21324356


def write_float_wav(path, channels):
    frames = len(channels[0])
    data = bytearray()
    for i in range(frames):
        for c in channels:
            data += struct.pack("<f", c[i])
    fmt = struct.pack("<HHIIHH", 3, len(channels), RATE, RATE * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav_left(path):
    with open(path, "rb") as f:
        blob = f.read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    code, channels, _, _, align, bits = fmt
    if code == 0xFFFE:
        code = 3 if bits == 32 else 1
    step = align
    if code == 3 and bits == 32:
        return [struct.unpack_from("<f", data, i)[0] for i in range(0, len(data) - step + 1, step)]
    if code == 1 and bits == 24:
        out = []
        for i in range(0, len(data) - step + 1, step):
            v = int.from_bytes(data[i:i + 3], "little", signed=True)
            out.append(v / 8388608.0)
        return out
    raise SystemExit("unsupported WAV format %s/%s" % (code, bits))


def hit(length, seed, white):
    rng = random.Random(seed)
    smooth, out = 0.0, []
    for n in range(length):
        v = rng.uniform(-1.0, 1.0)
        if not white:
            smooth += 0.3 * (v - smooth)  # a drum-like spectrum, below a sixth of the rate
            v = smooth * 2.0
        out.append(0.4 * v * math.exp(-3.45 * n / length))  # -30 dB over its length
    return out


def schedule(hits_per_length):
    starts, start = [], 4000
    for k in range(hits_per_length):
        for ms in LENGTHS_MS:
            starts.append((ms, start))
            start += SPACING + (len(starts) * 1237) % 2880
    return starts


def figures(out, starts):
    result = []
    for ms, start in starts:
        lo, hi = start + REPEAT_SAMPLES - 4000, start + REPEAT_SAMPLES + ms * 48 + 8000
        e = m = 0.0
        for i in range(lo, min(hi, len(out))):
            e += out[i] * out[i]
            m += out[i] * out[i] * i
        result.append((e, m / e if e > 0 else 0.0))
    return result


def make_state(render, folder, wav, steps):
    base = os.path.join(folder, "base.state")
    subprocess.run([render, wav, os.path.join(folder, "ignored.wav"), "--tail", "0", "--save-state", base,
                    "--set", "mode=Digital", "--set", "sync=off", "--set", "timeL=375", "--set", "timeR=375",
                    "--set", "repeatsL=1", "--set", "repeatsR=1", "--set", "mix=100", "--set", "color=0",
                    "--set", "stackPitch=off"], check=True, capture_output=True)
    with open(base, "rb") as f:
        blob = f.read()
    magic, size = struct.unpack("<II", blob[:8])
    assert magic == XML_MAGIC
    xml = blob[8:8 + size].decode("utf-8")
    pitch = ",".join([str(steps)] + ["0"] * 63)
    for key in ("pitch", "pitchR"):
        marker = ' %s="' % key
        at = xml.index(marker) + len(marker)
        xml = xml[:at] + pitch + xml[xml.index('"', at):]
    body = xml.encode("utf-8") + b"\0"
    path = os.path.join(folder, "step%d.state" % steps)
    with open(path, "wb") as f:
        f.write(struct.pack("<II", XML_MAGIC, len(body) - 1) + body)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("render")
    parser.add_argument("--white", action="store_true", help="white instead of drum-like noise")
    parser.add_argument("--block", type=int, default=512)
    parser.add_argument("--hits", type=int, default=6, help="hits per length, across the grid")
    parser.add_argument("--host", help="quorvel-host, to play the hits through a built bundle")
    parser.add_argument("--bundle", help="the .vst3 or .lv2 bundle quorvel-host loads")
    args = parser.parse_args()
    if (args.host is None) != (args.bundle is None):
        parser.error("--host and --bundle go together")
    if args.host is not None:
        args.block = 512

    starts = schedule(args.hits)
    signal = [0.0] * (starts[-1][1] + REPEAT_SAMPLES + SPACING)
    for k, (ms, start) in enumerate(starts):
        for i, v in enumerate(hit(ms * 48, 77 + k, args.white)):
            signal[start + i] = v

    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "hits.wav")
        write_float_wav(wav, [signal, signal])
        results = {}
        for step in (0,) + STEPS:
            state = make_state(args.render, folder, wav, step)
            out = os.path.join(folder, "out%d.wav" % step)
            if args.host is not None:
                subprocess.run([args.host, "render", args.bundle, state, wav, out], check=True, capture_output=True)
            else:
                subprocess.run([args.render, wav, out, "--state", state, "--block", str(args.block), "--float",
                                "--tail", "1"], check=True, capture_output=True)
            results[step] = figures(read_wav_left(out), starts)

    print("hits: %s noise, %d per length; block %d; through %s; cells: worst hit dB / mean dB, worst |centre| ms / mean ms"
          % ("white" if args.white else "drum-like", args.hits, args.block, args.bundle or "quorvel-render"))
    print("length " + "".join("%27s" % ("%+d st" % s) for s in STEPS))
    for ms in LENGTHS_MS:
        row = "%4d ms" % ms
        for step in STEPS:
            dbs, offsets, weights = [], [], []
            for k, (length, _) in enumerate(starts):
                if length != ms:
                    continue
                ref, got = results[0][k], results[step][k]
                dbs.append(10 * math.log10(got[0] / ref[0]) if got[0] > 0 else -300.0)
                if got[0] > 0:
                    offsets.append((got[1] - ref[1]) / 48.0)
                    weights.append(got[0])
            refs = sum(results[0][k][0] for k, (length, _) in enumerate(starts) if length == ms)
            gots = sum(results[step][k][0] for k, (length, _) in enumerate(starts) if length == ms)
            mean_db = 10 * math.log10(gots / refs) if gots > 0 else -300.0
            worst_off = max((abs(o) for o in offsets), default=float("nan"))
            mean_off = sum(o * w for o, w in zip(offsets, weights)) / sum(weights) if weights else float("nan")
            row += "  %6.1f/%5.1f %5.1f/%5.1f" % (min(dbs), mean_db, worst_off, mean_off)
        print(row)


if __name__ == "__main__":
    sys.exit(main())
