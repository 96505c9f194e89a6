#!/usr/bin/env python3
"""Damaged copies of media files through the probe and the engine, to find crashes.

    scripts/mutate-media.py TAVRIN_CONVERT OUT_DIR CLIP... [--rounds N] [--seed S]

Each round makes a copy of a clip with a few bytes changed (random bytes, a zeroed run, a cut
tail, or a header field set to an extreme), then runs "tavrin-convert info COPY" and
"tavrin-convert transcode COPY OUT" into MPEG-4/MP3 in AVI and H.264/AAC in MP4. A run counts as
a fault when the program dies of a signal, reports a sanitizer error, or does not end within
the time limit; a clean failure with a message is the expected answer to damage. Faulting copies
are kept in OUT_DIR with a line of what happened in OUT_DIR/faults.txt.

Run it with a build made with -DTAVRIN_SANITIZE=ON so that memory faults show.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

TIME_LIMIT = 60
OUTPUTS = [
    ("out.avi", ["--out", "vcodec=mpeg4", "--out", "acodec=libmp3lame"]),
    ("out.mp4", ["--out", "vcodec=libx264", "--out", "acodec=aac"]),
]
BOX_NAMES = [b"avcC", b"stsd", b"mdhd", b"tkhd", b"stsz", b"stco", b"stts", b"esds", b"mp4a",
             b"avc1", b"hdlr", b"EBML", b"\x1a\x45\xdf\xa3", b"\x16\x54\xae\x6b", b"RIFF",
             b"strf", b"strh", b"\x00\x00\x01\xb3", b"\x00\x00\x01\xba", b"G@"]


def mutate(data, rng):
    data = bytearray(data)
    kind = rng.choice(["bytes", "zeros", "tail", "field"])
    if kind == "bytes":
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    elif kind == "zeros":
        start = rng.randrange(len(data))
        end = min(len(data), start + rng.randint(1, 64))
        data[start:end] = bytes(end - start)
    elif kind == "tail":
        data = data[:rng.randrange(1, len(data))]
    else:
        # A field just after a known header, where sizes, counts and formats live.
        names = [n for n in BOX_NAMES if n in data]
        if not names:
            data[rng.randrange(len(data))] ^= 0xFF
        else:
            at = data.find(rng.choice(names)) + 4 + rng.randrange(24)
            if at < len(data):
                data[at] = rng.choice([0, 0xFF, 0x7F, 0x80, data[at] ^ 0xFF])
    return bytes(data), kind


def run(command, workdir):
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    try:
        done = subprocess.run(command, cwd=workdir, env=env, capture_output=True, text=True,
                              errors="replace", timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return "no end within %d s" % TIME_LIMIT
    err = done.stderr
    if done.returncode < 0:
        return "died of %s: %s" % (signal.Signals(-done.returncode).name, err.strip()[-400:])
    for mark in ("AddressSanitizer", "runtime error:", "LeakSanitizer", "Assertion"):
        if mark in err:
            line = next(l for l in err.splitlines() if mark in l)
            return "%s (exit %d)" % (line.strip(), done.returncode)
    return None


def main():
    args = sys.argv[1:]
    rounds, seed = 50, 1
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    if "--seed" in args:
        i = args.index("--seed")
        seed = int(args[i + 1])
        del args[i:i + 2]
    if len(args) < 3:
        print(__doc__)
        return 2
    program, out_dir, clips = os.path.abspath(args[0]), args[1], args[2:]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(seed)
    faults = 0
    with open(os.path.join(out_dir, "faults.txt"), "a") as log:
        for clip in clips:
            source = open(clip, "rb").read()
            base, ext = os.path.splitext(os.path.basename(clip))
            for n in range(rounds):
                damaged, kind = mutate(source, rng)
                with tempfile.TemporaryDirectory() as work:
                    copy = os.path.join(work, "damaged" + ext)
                    open(copy, "wb").write(damaged)
                    checks = [("info", [program, "info", copy])]
                    checks += [("transcode " + name, [program, "transcode", copy,
                                                       os.path.join(work, name)] + options)
                               for name, options in OUTPUTS]
                    for what, command in checks:
                        fault = run(command, work)
                        if not fault:
                            continue
                        faults += 1
                        kept = os.path.join(out_dir, "%s-%d-%d%s" % (base, seed, n, ext))
                        shutil.copyfile(copy, kept)
                        text = "%s: %s (%s damage): %s" % (kept, what, kind, fault)
                        print(text, flush=True)
                        log.write(text + "\n")
                        break
    print("%d faults" % faults)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
