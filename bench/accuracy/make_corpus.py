#!/usr/bin/env python3
"""Builds the cut-accuracy corpus: spoken phrases between pauses of known length, over pink
noise, brown noise or mains hum at a chosen signal-to-noise ratio, in several sample rates and
bit depths.

Every track is a row of phrases spoken by espeak-ng (one voice and speaking rate per track)
with pauses of 0.3 to 2 s between them. The true start and end of every phrase is known from
the clean speech: the first and last millisecond whose mean absolute level comes within
--onset-db (45 dB) of the phrase's loudest millisecond; its core edges, where the level first
and last comes within --core-db (30 dB), are kept as a second view of the onsets. Each track is
then mixed by sox with every background at every SNR; the SNR is the active speech level (RMS
over the phrases) over the background's RMS. The mixed file is converted to one of the corpus's
rate and depth pairs (sox's default dither included).

Where a phrase is first and last heard over its background is known too, as both are made
apart: its audible onset is the first millisecond from which the clean speech's 10 ms level
(mean absolute level over the 10 ms from there) stays above the background's median 10 ms
level for 20 ms, its audible end the end of the last such 10 ms window. A phrase never heard
over the background has none.

Writes DIR/corpus.json (files, formats, true phrase positions in seconds) and the files.
Standard library only; needs espeak-ng and sox on the PATH.
"""

import argparse
import array
import concurrent.futures
import json
import math
import os
import random
import subprocess
import sys
import wave

VOICES = ["en-us", "en-gb+f3", "en-us+m7", "en-gb-x-rp+f4", "en-029", "en-us+f2",
          "en-gb-scotland+m3", "en+klatt"]
WORDS_PER_MINUTE = [130, 160, 190, 220]
BACKGROUNDS = ["pink", "brown", "hum"]
SNRS_DB = [40, 30, 20, 10]
# (sample rate, bits per sample), given out in turn.
FORMATS = [(44100, 16), (48000, 24), (16000, 16), (8000, 8), (48000, 16), (44100, 24),
           (16000, 8), (8000, 16)]

SPEECH_RATE = 22050  # espeak-ng's own rate
PEAK_DBFS = -3.0     # every clean track is brought to this peak


def run(command):
    # sox's -R: the same noise and dither on every run, so that a corpus can be made again.
    if command[0] == "sox":
        command = ["sox", "-R"] + command[1:]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr))
    return result


def read_mono16(path):
    with wave.open(path, "rb") as source:
        if source.getsampwidth() != 2 or source.getnchannels() != 1:
            sys.exit("%s: expected 16-bit mono" % path)
        samples = array.array("h", source.readframes(source.getnframes()))
        if sys.byteorder != "little":
            samples.byteswap()
        return samples, source.getframerate()


def write_mono16(path, samples, rate):
    data = array.array("h", samples)
    if sys.byteorder != "little":
        data.byteswap()
    with wave.open(path, "wb") as target:
        target.setnchannels(1)
        target.setsampwidth(2)
        target.setframerate(rate)
        target.writeframes(data.tobytes())


def phrase_bounds(samples, rate, onset_db):
    """First and last sample of the phrase: the 1 ms blocks whose mean absolute level lies
    within onset_db of the loudest block."""
    block = rate // 1000
    levels = [sum(abs(v) for v in samples[i:i + block]) / block
              for i in range(0, len(samples) - block + 1, block)]
    floor = max(levels) * 10 ** (-onset_db / 20.0)
    loud = [i for i, level in enumerate(levels) if level >= floor]
    return loud[0] * block, (loud[-1] + 1) * block


def speak(text, voice, wpm, path):
    run(["espeak-ng", "-v", voice, "-s", str(wpm), "-w", path, text])


def sox_stat(path, name):
    result = run(["sox", path, "-n", "stats"])
    for line in result.stderr.splitlines():
        if line.startswith(name):
            return float(line.split()[-1])
    sys.exit("no %s in sox stats of %s" % (name, path))


def build_track(index, args, phrases, workdir):
    rng = random.Random(args.seed * 1000 + index)
    voice = VOICES[index % len(VOICES)]
    wpm = WORDS_PER_MINUTE[(index // len(VOICES) + index) % len(WORDS_PER_MINUTE)]
    chosen = rng.sample(phrases, args.phrases)
    clean = array.array("h")
    truth = []

    def pause(seconds):
        clean.extend([0] * int(seconds * SPEECH_RATE))

    pause(rng.uniform(0.5, 1.5))
    for number, text in enumerate(chosen):
        path = os.path.join(workdir, "t%02d_p%02d.wav" % (index, number))
        speak(text, voice, wpm, path)
        samples, rate = read_mono16(path)
        os.remove(path)
        if rate != SPEECH_RATE:
            sys.exit("espeak-ng spoke at %d Hz" % rate)
        first, end = phrase_bounds(samples, rate, args.onset_db)
        core_first, core_end = phrase_bounds(samples, rate, args.core_db)
        start_frame = len(clean)
        clean.extend(samples[first:end])
        truth.append([start_frame / SPEECH_RATE, len(clean) / SPEECH_RATE, text,
                      (start_frame + core_first - first) / SPEECH_RATE,
                      (start_frame + core_end - first) / SPEECH_RATE])
        if number + 1 < len(chosen):
            pause(rng.uniform(0.3, 2.0))
    pause(1.0)

    peak = max(abs(v) for v in clean) or 1
    gain = 32767 * 10 ** (PEAK_DBFS / 20.0) / peak
    clean = array.array("h", (int(round(v * gain)) for v in clean))
    active = sum(v * v for start, end, *_ in truth
                 for v in clean[int(start * SPEECH_RATE):int(end * SPEECH_RATE)])
    active_frames = sum(int(end * SPEECH_RATE) - int(start * SPEECH_RATE)
                        for start, end, *_ in truth)
    speech_rms_dbfs = 20 * math.log10(math.sqrt(active / active_frames) / 32768)
    path = os.path.join(workdir, "clean_%02d.wav" % index)
    write_mono16(path, clean, SPEECH_RATE)
    return {"index": index, "voice": voice, "wpm": wpm, "clean": path,
            "seconds": len(clean) / SPEECH_RATE, "speechRmsDbfs": speech_rms_dbfs,
            "phrases": truth}


def background(kind, rate, seconds, path):
    duration = "%.6f" % seconds
    if kind == "hum":
        # Mains hum: 50 Hz with its odd harmonics, as a transformer's field gives it, over the
        # hiss of the amplifier that picked it up (20 dB below the hum).
        parts = []
        for hz, level in ((50, 1.0), (150, 0.35), (250, 0.15)):
            part = path + ".%d.wav" % hz
            run(["sox", "-n", "-r", str(rate), "-b", "32", "-c", "1", part, "synth", duration,
                 "sine", str(hz), "vol", str(level * 0.5)])
            parts.append(part)
        hiss = path + ".hiss.wav"
        run(["sox", "-n", "-r", str(rate), "-b", "32", "-c", "1", hiss, "synth", duration,
             "whitenoise", "vol", "0.065"])
        parts.append(hiss)
        run(["sox", "-m"] + parts + ["-b", "32", path])
        for part in parts:
            os.remove(part)
    else:
        run(["sox", "-n", "-r", str(rate), "-b", "32", "-c", "1", path, "synth", duration,
             kind + "noise", "vol", "0.5"])


def levels_10ms(path, rate, gain):
    """The mean absolute level of the 10 ms from every millisecond on (32-bit scale, times
    gain), of the mono file at path."""
    raw = path + ".raw"
    run(["sox", path, "-t", "raw", "-e", "signed-integer", "-b", "32", raw])
    samples = array.array("i")
    with open(raw, "rb") as source:
        samples.frombytes(source.read())
    os.remove(raw)
    if sys.byteorder != "little":
        samples.byteswap()
    block = rate // 1000
    blocks = [sum(map(abs, samples[i:i + block])) for i in range(0, len(samples) - block + 1, block)]
    window = 10
    levels = []
    total = sum(blocks[:window])
    for first in range(len(blocks) - window + 1):
        levels.append(total * gain / (window * block))
        if first + window < len(blocks):
            total += blocks[first + window] - blocks[first]
    return levels


def audible_edges(phrases, speech_levels, noise_median):
    """(onset, end) in seconds where each phrase is first and last heard over the background,
    or None: runs of 20 windows (ms) whose clean level lies above the background's median."""
    run_ms = 20
    edges = []
    count = len(speech_levels)
    for start, end, *_ in phrases:
        first_ms = max(0, int(start * 1000) - 10)
        last_ms = min(count - 1, int(end * 1000) + 1)
        loud = [speech_levels[ms] > noise_median for ms in range(first_ms, last_ms + 1)]
        onset = None
        ending = None
        streak = 0
        for offset, is_loud in enumerate(loud):
            streak = streak + 1 if is_loud else 0
            if streak >= run_ms:
                if onset is None:
                    onset = first_ms + offset - run_ms + 1
                ending = first_ms + offset + 10
        edges.append(None if onset is None else [onset / 1000.0, ending / 1000.0])
    return edges


def mix(track, kind, snr, fmt, out_dir):
    rate, bits = fmt
    name = "t%02d_%s_%02ddB_%dk_%db.wav" % (track["index"], kind, snr, rate // 1000, bits)
    path = os.path.join(out_dir, name)
    speech = path + ".speech.wav"
    noise = path + ".noise.wav"
    run(["sox", track["clean"], "-b", "32", speech, "rate", "-v", str(rate)])
    background(kind, rate, track["seconds"], noise)
    noise_rms_dbfs = sox_stat(noise, "RMS lev dB")
    noise_gain_db = track["speechRmsDbfs"] - snr - noise_rms_dbfs
    noise_gain = 10 ** (noise_gain_db / 20.0)
    run(["sox", "-m", "-v", "1", speech, "-v", "%.6f" % noise_gain, noise,
         "-b", str(bits), path])
    noise_levels = sorted(levels_10ms(noise, rate, noise_gain))
    audible = audible_edges(track["phrases"], levels_10ms(speech, rate, 1.0),
                            noise_levels[len(noise_levels) // 2])
    os.remove(speech)
    os.remove(noise)
    return {"path": name, "track": track["index"], "voice": track["voice"],
            "wpm": track["wpm"], "background": kind, "snrDb": snr, "sampleRate": rate,
            "bitsPerSample": bits,
            "phrases": [[start, end] for start, end, *_ in track["phrases"]],
            "coreEdges": [[start, end] for *_, start, end in track["phrases"]],
            "audibleEdges": audible}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="folder for the corpus (created)")
    parser.add_argument("--tracks", type=int, default=8)
    parser.add_argument("--phrases", type=int, default=10, help="phrases per track")
    parser.add_argument("--snrs", default=",".join(map(str, SNRS_DB)))
    parser.add_argument("--backgrounds", default=",".join(BACKGROUNDS))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--onset-db", type=float, default=45.0,
                        help="a phrase starts and ends where its level is this far below its "
                             "loudest millisecond")
    parser.add_argument("--core-db", type=float, default=30.0,
                        help="the phrases' core edges (a second view of the onsets) lie where "
                             "the level comes within this many dB of the loudest millisecond")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "phrases.txt"), encoding="utf-8") as source:
        phrases = [line.strip() for line in source if line.strip() and not line.startswith("#")]
    os.makedirs(args.out, exist_ok=True)
    workdir = os.path.join(args.out, "work")
    os.makedirs(workdir, exist_ok=True)
    snrs = [int(value) for value in args.snrs.split(",")]
    kinds = args.backgrounds.split(",")

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        tracks = list(pool.map(lambda i: build_track(i, args, phrases, workdir),
                               range(args.tracks)))
        jobs = []
        for track in tracks:
            for kind_index, kind in enumerate(kinds):
                for snr_index, snr in enumerate(snrs):
                    fmt = FORMATS[(track["index"] + kind_index * len(snrs) + snr_index)
                                  % len(FORMATS)]
                    jobs.append(pool.submit(mix, track, kind, snr, fmt, args.out))
        files = [job.result() for job in jobs]

    for track in tracks:
        os.remove(track["clean"])
    os.rmdir(workdir)
    corpus = {"onsetDb": args.onset_db, "coreDb": args.core_db, "seed": args.seed,
              "tracks": [{key: track[key] for key in ("index", "voice", "wpm", "seconds",
                                                       "speechRmsDbfs")} for track in tracks],
              "files": files}
    with open(os.path.join(args.out, "corpus.json"), "w", encoding="utf-8") as target:
        json.dump(corpus, target, indent=1)
    print("%d files, %d phrases, %.0f s of audio in %s" % (
        len(files), sum(len(f["phrases"]) for f in files),
        sum(t["seconds"] for t in tracks) * len(kinds) * len(snrs), args.out))


if __name__ == "__main__":
    main()
