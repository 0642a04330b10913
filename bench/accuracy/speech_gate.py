#!/usr/bin/env python3
"""Measures tondrel-cli's --speech gate: false segments and phrases found, with and without it,
on tracks of spoken phrases with a disturbance between every two of them.

Every track is a row of phrases spoken by espeak-ng (one voice and speaking rate per track,
phrases from phrases.txt) with 0.6 to 1.2 s of pause around each disturbance. The disturbances
come in turn: mains hum with its harmonics and a hiss, door knocks (a low thump that dies away
in tens of milliseconds, two to four times), clicks (2 ms bursts, 100 to 300 ms apart) and a
fan (low-passed noise with a blade tone). A faint hiss lies under the whole track. Each track
is converted by sox to one of the sample rates in turn.

A detected segment that overlaps no phrase is a false segment; a phrase that some segment
overlaps is found. Prints one table row per disturbance kind and a total.

Usage: speech_gate.py TONDREL_CLI WORK_DIR [--tracks N] [--seed S]
Standard library only; needs espeak-ng and sox on the PATH.
"""

import argparse
import array
import json
import math
import os
import random
import subprocess
import sys
import wave

VOICES = ["en-us", "en-gb+f3", "en-us+m7", "en-gb-x-rp+f4", "en-029", "en-us+f2"]
WORDS_PER_MINUTE = [140, 170, 200]
RATES = [16000, 44100, 48000, 22050, 8000]
KINDS = ["hum", "knock", "click", "fan"]
SPEECH_RATE = 22050  # espeak-ng's own rate


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr))
    return result


def speak(text, voice, wpm, path):
    run(["espeak-ng", "-v", voice, "-s", str(wpm), "-w", path, text])
    with wave.open(path, "rb") as source:
        if source.getsampwidth() != 2 or source.getnchannels() != 1:
            sys.exit("%s: expected 16-bit mono" % path)
        if source.getframerate() != SPEECH_RATE:
            sys.exit("espeak-ng spoke at %d Hz" % source.getframerate())
        samples = array.array("h", source.readframes(source.getnframes()))
        if sys.byteorder != "little":
            samples.byteswap()
    return [float(value) for value in samples]


def disturbance(kind, rng):
    """One disturbance at SPEECH_RATE, at a level between -26 and -8 dBFS peak or so."""
    seconds = rng.uniform(0.8, 1.6)
    count = int(seconds * SPEECH_RATE)
    gain = 10 ** (rng.uniform(-20, -6) / 20) * 32767
    out = [0.0] * count
    if kind == "hum":
        mains = rng.choice([50, 60])
        for index in range(count):
            t = index / SPEECH_RATE
            out[index] = gain * (0.6 * math.sin(2 * math.pi * mains * t) +
                                 0.3 * math.sin(2 * math.pi * 2 * mains * t) +
                                 0.2 * math.sin(2 * math.pi * 3 * mains * t) +
                                 0.05 * rng.gauss(0, 1))
    elif kind == "knock":
        knocks = rng.randint(2, 4)
        spacing = rng.uniform(0.18, 0.3)
        pitch = rng.uniform(80, 160)
        for knock in range(knocks):
            start = int(knock * spacing * SPEECH_RATE)
            for offset in range(int(0.12 * SPEECH_RATE)):
                if start + offset >= count:
                    break
                t = offset / SPEECH_RATE
                out[start + offset] += gain * math.exp(-t / 0.02) * (
                    math.sin(2 * math.pi * pitch * t) + 0.4 * rng.gauss(0, 1) * math.exp(-t / 0.004))
    elif kind == "click":
        index = 0
        while index < count:
            for offset in range(int(0.002 * SPEECH_RATE)):
                if index + offset < count:
                    out[index + offset] = gain * rng.gauss(0, 1)
            index += int(rng.uniform(0.1, 0.3) * SPEECH_RATE)
    elif kind == "fan":
        blade = rng.uniform(90, 180)
        low = 0.0
        for index in range(count):
            t = index / SPEECH_RATE
            low += 0.08 * (rng.gauss(0, 1) - low)
            out[index] = gain * (1.5 * low + 0.15 * math.sin(2 * math.pi * blade * t))
    return out


def make_track(index, phrases, folder, rng):
    """Writes track<index>.wav; returns (path, rate, phrase spans in s, disturbance spans)."""
    voice = VOICES[index % len(VOICES)]
    wpm = WORDS_PER_MINUTE[index % len(WORDS_PER_MINUTE)]
    rate = RATES[index % len(RATES)]
    mix = [0.0] * int(0.5 * SPEECH_RATE)
    spans = []
    noise_spans = []
    chosen = rng.sample(phrases, 6)
    for number, text in enumerate(chosen):
        speech = speak(text, voice, wpm, os.path.join(folder, "phrase.wav"))
        start = len(mix)
        mix.extend(speech)
        spans.append((start / SPEECH_RATE, len(mix) / SPEECH_RATE))
        if number + 1 == len(chosen):
            break
        mix.extend([0.0] * int(rng.uniform(0.6, 1.2) * SPEECH_RATE))
        kind = KINDS[(index + number) % len(KINDS)]
        start = len(mix)
        mix.extend(disturbance(kind, rng))
        noise_spans.append((kind, start / SPEECH_RATE, len(mix) / SPEECH_RATE))
        mix.extend([0.0] * int(rng.uniform(0.6, 1.2) * SPEECH_RATE))
    mix.extend([0.0] * int(0.5 * SPEECH_RATE))
    samples = array.array("h", (max(-32768, min(32767, int(round(value + rng.gauss(0, 20)))))
                                for value in mix))
    if sys.byteorder != "little":
        samples.byteswap()
    clean = os.path.join(folder, "clean%d.wav" % index)
    with wave.open(clean, "wb") as target:
        target.setnchannels(1)
        target.setsampwidth(2)
        target.setframerate(SPEECH_RATE)
        target.writeframes(samples.tobytes())
    path = os.path.join(folder, "track%d.wav" % index)
    run(["sox", "-R", clean, "-r", str(rate), "-b", "16", path])
    os.remove(clean)
    return path, rate, spans, noise_spans


def detect(cli, path, gated):
    command = [cli, "detect", path, "--auto", "--hold-ms", "300", "--json"]
    if gated:
        command.append("--speech")
    report = json.loads(run(command).stdout)
    rate = report["sampleRate"]
    return [(s["start"] / rate, s["end"] / rate) for s in report["segments"]]


def overlaps(a, b):
    return a[0] < b[1] and b[0] < a[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("folder")
    parser.add_argument("--tracks", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "phrases.txt"), encoding="utf-8") as source:
        phrases = [line.strip() for line in source if line.strip() and not line.startswith("#")]
    rng = random.Random(args.seed)

    # Per kind: disturbances, false segments without and with the gate.
    table = {kind: [0, 0, 0] for kind in KINDS}
    found = [0, 0]
    phrase_count = 0
    for index in range(args.tracks):
        path, _, spans, noise_spans = make_track(index, phrases, args.folder, rng)
        phrase_count += len(spans)
        for column, gated in enumerate([False, True]):
            segments = detect(args.cli, path, gated)
            found[column] += sum(1 for span in spans if any(overlaps(span, s) for s in segments))
            for segment in segments:
                if any(overlaps(segment, span) for span in spans):
                    continue
                # A false segment is charged to the disturbance it overlaps ("hum", ...).
                kinds = [kind for kind, start, end in noise_spans
                         if overlaps(segment, (start, end))]
                if kinds:
                    table[kinds[0]][1 + column] += 1
        for kind, _, _ in noise_spans:
            table[kind][0] += 1

    print("| disturbance | count | false segments, --auto | false segments, --auto --speech |")
    print("|---|---:|---:|---:|")
    for kind in KINDS:
        count, plain, gated = table[kind]
        print("| %s | %d | %d | %d |" % (kind, count, plain, gated))
    print("| all | %d | %d | %d |" % (sum(row[0] for row in table.values()),
                                       sum(row[1] for row in table.values()),
                                       sum(row[2] for row in table.values())))
    print()
    print("phrases found: %d of %d without the gate, %d of %d with it"
          % (found[0], phrase_count, found[1], phrase_count))


if __name__ == "__main__":
    main()
