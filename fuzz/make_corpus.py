#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/: a few small files each.

Run again after changing a seed here; the files are kept in the repository so a
plain checkout can fuzz. Everything is deterministic.
"""
import math
import random
import shutil
import struct
from pathlib import Path

root = Path(__file__).resolve().parent
repo = root.parent
corpus = root / "corpus"


def write(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


def settings():
    t = "fuzz_settings_file"
    for name in ("settings_default.json", "settings_custom.json"):
        write(t, name, (repo / "tests/data" / name).read_bytes())
    write(t, "empty_object.json", "{}")
    write(t, "converted.json",
          '{"whisper_threads": " +3 ", "auto_stop_silence_seconds": 0.5, "use_dark_theme": [0],'
          ' "preferred_model_name": "", "warmup_prompt": 7, "whisper_threads": 2.9}')
    write(t, "not_an_object.json", '[{"whisper_threads": 4}]')


def history():
    t = "fuzz_history_file"
    write(t, "golden.json", (repo / "tests/data/transcripts_golden.json").read_bytes())
    write(t, "empty.json", "[]")
    write(t, "lenient.json",
          '\ufeff[{"created_at": "17e8", "duration_ms": true, "source": 3, "state": "trashed",'
          ' "trashed_at": 1e400, "segments": [{"text": "\\ud800", "start_ms": "-5"}, {}]}, {}]')
    write(t, "unreadable.json", '[{"duration_ms": "soon"}]')


def wav(rate, channels, bits, frames, fmt=1, specials=(float("nan"), float("inf"), -float("inf"), 3.5)):
    """A canonical RIFF WAVE file; fmt 1 is integer PCM, 3 is IEEE float (every fifth
    sample then one of `specials`)."""
    width = bits // 8
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = math.sin(i * (c + 1) * 0.3) * 0.8
            if fmt == 3:
                v = specials[i % len(specials)] if i % 5 == 0 else v
                data += struct.pack("<f", v)
            elif bits == 8:
                data += struct.pack("<B", int(128 + v * 127))
            elif bits == 16:
                data += struct.pack("<h", int(v * 32767))
            else:
                data += struct.pack("<i", int(v * 2147483647))[4 - width:]
    header = struct.pack("<4sI4s", b"RIFF", 36 + len(data), b"WAVE")
    header += struct.pack("<4sIHHIIHH", b"fmt ", 16, fmt, channels, rate, rate * channels * width, channels * width, bits)
    header += struct.pack("<4sI", b"data", len(data))
    return bytes(header + data)


def audio():
    t = "fuzz_audio_file"
    write(t, "mono_16k_pcm16.wav", wav(16000, 1, 16, 160))
    write(t, "stereo_44k1_pcm16.wav", wav(44100, 2, 16, 200))
    write(t, "mono_8k_u8.wav", wav(8000, 1, 8, 200))
    write(t, "mono_22k05_float_nan_inf.wav", wav(22050, 1, 32, 100, fmt=3))
    # Near FLT_MAX: the channel mix and the resampler's sums overflow unless clipped first.
    flt_max = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
    write(t, "stereo_22k05_float_huge.wav", wav(22050, 2, 32, 100, fmt=3, specials=(flt_max, -flt_max)))
    write(t, "six_channels_48k_pcm24.wav", wav(48000, 6, 24, 40))
    # A header claiming far more data than the file holds.
    lying = bytearray(wav(11025, 1, 16, 50))
    lying[40:44] = struct.pack("<I", 0x7FFFFFF0)
    write(t, "lying_length.wav", bytes(lying))
    write(t, "golden_short.wav", (repo / "tests/data/golden_short.wav").read_bytes())


def arguments():
    t = "fuzz_transcribe_arguments"
    seeds = {
        "files.args": ["one.wav", "-", "two.flac"],
        "all_options.args": ["--model", "ggml-base.bin", "--threads=8", "--translate", "--language", "de",
                             "--prompt=Hello, world", "--format", "srt", "--verbose", "a.wav"],
        "help.args": ["--list-models", "--help"],
        "double_dash.args": ["--", "--format", "--threads"],
        "errors.args": ["--threads", "0", "--language=xx", "--format=doc", "--model="],
        "language_help.args": ["--language=help", "--language", "auto", "--translate=yes"],
    }
    for name, args in seeds.items():
        write(t, name, "\0".join(args))


def formats():
    t = "fuzz_transcript_formats"
    rng = random.Random(12)
    for i in range(4):
        write(t, f"random_{i}.bin", bytes(rng.randrange(256) for _ in range(64 + 96 * i)))


if __name__ == "__main__":
    if corpus.exists():
        shutil.rmtree(corpus)
    settings()
    history()
    audio()
    arguments()
    formats()
