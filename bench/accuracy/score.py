#!/usr/bin/env python3
"""Scores how well detectors cut the accuracy corpus (make_corpus.py) at its pauses.

Runs, in the same run and on the same files:
  tondrel     tondrel-cli detect --json --auto --hold-ms 300 FILE
  sox         sox's silence effect as its manual's splitting example gives it
              (silence 1 0.50 0.1% 1 2.0 0.1% : newfile : restart), and the same with the
              pause length of our hold (0.3 s)
  ffmpeg      ffmpeg's silencedetect with its defaults (noise -60 dB, 2 s), and with the noise
              level of its manual's example (-50 dB) at the pause length of our hold (0.3 s)

and scores each detector's segments against the true phrase positions:
  recall      phrases found by exactly one segment that holds no other phrase
  missed      phrases that no segment touches
  splits      extra segments inside phrases (a phrase cut in three counts 2)
  merges      extra phrases inside segments (a segment over three phrases counts 2)
  false       segments that touch no phrase
  late        segment start - audible onset (where the phrase is first heard over the
              background, see make_corpus.py) of the phrases found, in ms: 95th percentile
  early       true start - segment start, in ms: 95th percentile (how much of the pause before
              a phrase its piece takes)
  clipped     phrases found whose audible end lies after their segment's end
  tail        segment end - audible end, in ms: median (what a piece carries after the speech)

Prints one table per grouping (SNR, background, sample rate) in Markdown and writes every
file's results as JSON. Standard library only.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import struct
import tempfile

HOLD_MS = 300


def read_wav(path):
    """(channels, sample rate, bytes per sample, sample bytes) of a PCM WAV file, the extensible
    layout included (Python's own wave module refuses it)."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise RuntimeError("%s: not a RIFF/WAVE file" % path)
    offset = 12
    fmt = None
    while offset + 8 <= len(data):
        tag = data[offset:offset + 4]
        size = struct.unpack_from("<I", data, offset + 4)[0]
        body = offset + 8
        if tag == b"fmt ":
            _, channels, rate = struct.unpack_from("<HHI", data, body)
            bits = struct.unpack_from("<H", data, body + 14)[0]
            fmt = (channels, rate, bits // 8)
        elif tag == b"data":
            if fmt is None:
                raise RuntimeError("%s: data before fmt" % path)
            end = len(data) if size == 0xFFFFFFFF else min(len(data), body + size)
            return fmt + (data[body:end],)
        offset = body + size + (size & 1)
    raise RuntimeError("%s: no data chunk" % path)


def ours(cli, extra):
    def detect(path):
        command = [cli, "detect", "--json", "--auto", "--hold-ms", str(HOLD_MS)] + extra + [path]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("%s: %s" % (" ".join(command), result.stderr.strip()))
        report = json.loads(result.stdout)
        rate = report["sampleRate"]
        return [(s["start"] / rate, s["end"] / rate) for s in report["segments"]]
    return detect


def sox_silence(arguments):
    """Segments as sox's silence effect with newfile/restart writes them: each piece is a run
    of the input's own sample bytes, found again in the input to learn where it lies."""
    def detect(path):
        channels, rate, sample_bytes, data = read_wav(path)
        frame_bytes = channels * sample_bytes
        folder = tempfile.mkdtemp(prefix="acc-sox-")
        try:
            command = ["sox", "-D", "-V1", path, os.path.join(folder, "piece.wav"),
                       "silence"] + arguments + [":", "newfile", ":", "restart"]
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                raise RuntimeError("%s: %s" % (" ".join(command), result.stderr.strip()))
            segments = []
            position = 0
            for name in sorted(os.listdir(folder)):
                piece_data = read_wav(os.path.join(folder, name))[3]
                if not piece_data:
                    continue
                # The whole piece: a short probe of a quiet 8-bit stretch can occur elsewhere.
                found = data.find(piece_data, position)
                while found >= 0 and found % frame_bytes:
                    found = data.find(piece_data, found + 1)
                if found < 0:
                    raise RuntimeError("%s: a piece of sox's output is not in the input" % path)
                start = found // frame_bytes
                end = start + len(piece_data) // frame_bytes
                segments.append((start / rate, end / rate))
                position = found + len(piece_data)
            return segments
        finally:
            shutil.rmtree(folder)
    return detect


def ffmpeg_silencedetect(options):
    """Segments between the silences that silencedetect reports."""
    def detect(path):
        channels, rate, sample_bytes, data = read_wav(path)
        seconds = len(data) // (channels * sample_bytes) / rate
        command = ["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
                   "silencedetect=" + options, "-f", "null", "-"]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("%s: %s" % (" ".join(command), result.stderr.strip()))
        segments = []
        sound_from = 0.0
        in_silence = False
        for line in result.stderr.splitlines():
            started = re.search(r"silence_start: (-?[0-9.e+-]+)", line)
            ended = re.search(r"silence_end: (-?[0-9.e+-]+)", line)
            if started:
                silence_start = max(0.0, float(started.group(1)))
                if silence_start > sound_from:
                    segments.append((sound_from, silence_start))
                in_silence = True
            if ended:
                sound_from = float(ended.group(1))
                in_silence = False
        if not in_silence and sound_from < seconds:
            segments.append((sound_from, seconds))
        return segments
    return detect


def score_file(phrases, audible_edges, segments):
    touching = [[j for j, (s, e) in enumerate(segments) if s < end and e > start]
                for start, end in phrases]
    holding = [[i for i, (start, end) in enumerate(phrases) if s < end and e > start]
               for s, e in segments]
    result = {"phrases": len(phrases), "found": 0, "missed": 0, "splits": 0, "merges": 0,
              "false": sum(1 for held in holding if not held), "lateMs": [], "earlyMs": [],
              "tailMs": [], "clipped": 0}
    for index, segs in enumerate(touching):
        if not segs:
            result["missed"] += 1
        result["splits"] += max(0, len(segs) - 1)
        if len(segs) == 1 and len(holding[segs[0]]) == 1:
            result["found"] += 1
            seg_start, seg_end = segments[segs[0]]
            start = phrases[index][0]
            result["earlyMs"].append(round((start - seg_start) * 1000.0, 3))
            audible = audible_edges[index]
            if audible is None:
                continue
            result["lateMs"].append(round((seg_start - audible[0]) * 1000.0, 3))
            result["tailMs"].append(round((seg_end - audible[1]) * 1000.0, 3))
            # Segment times are rounded to 0.1 ms; an end that short is no clipping.
            if seg_end < audible[1] - 0.0001:
                result["clipped"] += 1
    result["merges"] = sum(max(0, len(held) - 1) for held in holding)
    return result


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    rank = fraction * (len(ordered) - 1)
    low = int(rank)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (rank - low)


def summarise(rows):
    total = {key: sum(row[key] for row in rows)
             for key in ("phrases", "found", "missed", "splits", "merges", "false", "clipped")}
    total["recall"] = 100.0 * total["found"] / total["phrases"] if total["phrases"] else 0.0
    total["lateP95Ms"] = percentile([v for row in rows for v in row["lateMs"]], 0.95)
    total["earlyP95Ms"] = percentile([v for row in rows for v in row["earlyMs"]], 0.95)
    tails = [v for row in rows for v in row["tailMs"]]
    total["tailMedianMs"] = statistics.median(tails) if tails else float("nan")
    total["clippedPercent"] = 100.0 * total["clipped"] / len(tails) if tails else 0.0
    return total


def print_table(title, key_name, keys, detectors, results):
    print("\n### %s\n" % title)
    print("| detector | %s | phrases | recall %% | missed | splits | merges | false | "
          "late p95 ms | early p95 ms | clipped ends | tail median ms |" % key_name)
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name in detectors:
        for key in keys:
            rows = [r["scores"][name] for r in results if r[key_name] == key]
            if not rows:
                continue
            s = summarise(rows)
            print("| %s | %s | %d | %.1f | %d | %d | %d | %d | %.1f | %.1f | %d (%.1f %%) | %.0f |"
                  % (name, key, s["phrases"], s["recall"], s["missed"], s["splits"],
                     s["merges"], s["false"], s["lateP95Ms"], s["earlyP95Ms"], s["clipped"],
                     s["clippedPercent"], s["tailMedianMs"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", help="folder that make_corpus.py wrote")
    parser.add_argument("--cli", default="tondrel-cli", help="the tondrel-cli to measure")
    parser.add_argument("--cli-arg", action="append", default=[],
                        help="one more argument for tondrel-cli detect (repeatable)")
    parser.add_argument("--only-ours", action="store_true", help="skip sox and ffmpeg")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--json", help="write every file's scores here")
    parser.add_argument("--check-recall", type=float,
                        help="exit 1 unless, at an SNR of --check-snr dB or more, tondrel's recall "
                             "is at least this many percent, at most --check-clipped percent of "
                             "its ends are clipped, at most --check-late ms is its late p95, "
                             "no segment is false and every other detector's recall is lower")
    parser.add_argument("--check-clipped", type=float, default=1.0)
    parser.add_argument("--check-late", type=float, default=10.0)
    parser.add_argument("--check-snr", type=float, default=20.0)
    args = parser.parse_args()

    with open(os.path.join(args.corpus, "corpus.json"), encoding="utf-8") as source:
        corpus = json.load(source)
    detectors = {"tondrel --auto": ours(args.cli, args.cli_arg)}
    if not args.only_ours:
        detectors.update({
            "sox 0.1% 2.0s (manual)": sox_silence(["1", "0.50", "0.1%", "1", "2.0", "0.1%"]),
            "sox 0.1% 0.3s": sox_silence(["1", "0.50", "0.1%", "1", "0.3", "0.1%"]),
            "ffmpeg -60dB 2s (defaults)": ffmpeg_silencedetect("noise=-60dB:d=2"),
            "ffmpeg -50dB 0.3s": ffmpeg_silencedetect("noise=-50dB:d=0.3"),
        })

    def run_file(entry):
        path = os.path.join(args.corpus, entry["path"])
        scores = {}
        segments = {}
        for name, detect in detectors.items():
            segments[name] = [[round(s, 4), round(e, 4)] for s, e in detect(path)]
            scores[name] = score_file(entry["phrases"], entry["audibleEdges"], segments[name])
        return dict(entry, scores=scores, segments=segments)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(run_file, corpus["files"]))

    names = list(detectors)
    print("%d files, %d phrases; true phrase edges where the clean speech comes within %g dB "
          "of its loudest millisecond; audible edges where its 10 ms level stays above the "
          "background's median for 20 ms" % (
              len(results), sum(len(f["phrases"]) for f in corpus["files"]), corpus["onsetDb"]))
    snrs = sorted({r["snrDb"] for r in results}, reverse=True)
    print_table("By SNR", "snrDb", snrs, names, results)
    print_table("By background", "background", sorted({r["background"] for r in results}), names,
                results)
    print_table("By sample rate (all SNRs)", "sampleRate", sorted({r["sampleRate"] for r in results}),
                names, results)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as target:
            json.dump(results, target, indent=1)
    if args.check_recall is not None:
        checked = [r for r in results if r["snrDb"] >= args.check_snr]
        ours_total = summarise([r["scores"][names[0]] for r in checked])
        failures = []
        if ours_total["recall"] < args.check_recall:
            failures.append("recall %.1f %% is below %g %%" % (ours_total["recall"],
                                                                args.check_recall))
        if ours_total["clippedPercent"] > args.check_clipped:
            failures.append("%.1f %% of the ends clipped" % ours_total["clippedPercent"])
        if ours_total["lateP95Ms"] > args.check_late:
            failures.append("late p95 %.1f ms" % ours_total["lateP95Ms"])
        if ours_total["false"]:
            failures.append("%d false segments" % ours_total["false"])
        for name in names[1:]:
            peer = summarise([r["scores"][name] for r in checked])
            if peer["recall"] >= ours_total["recall"]:
                failures.append("%s recalls %.1f %%, as much as ours" % (name, peer["recall"]))
        print("\ncheck at SNR >= %g dB: %s" % (args.check_snr,
                                              "; ".join(failures) if failures else "met"))
        if failures:
            sys.exit(1)


if __name__ == "__main__":
    main()
