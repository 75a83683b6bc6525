#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with dpkg, runs what
# it installed, removes it, and checks that the system's files are as they were before. Needs root (it
# installs into /usr); without root it says so and does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: skipped, installing a package needs root"
  exit 0
fi

# The package and a small model and a clip for the installed programs come from the
# test build (the configuration scripts/test.sh builds, so after it nothing is
# compiled again).
# lintian now, before the system's files are listed.
"$root/scripts/install-deps.sh" lintian
fixtures_log=$(mktemp)
if ! { cmake -S "$root" -B "$root/build-tests" -G Ninja -DAMBREL_BUILD_TESTS=ON -DAMBREL_BUILD_BENCH=ON \
         && cmake --build "$root/build-tests" --parallel "$(nproc)" --target ambrel-test-fixtures; } \
       >"$fixtures_log" 2>&1; then
  tail -n 30 "$fixtures_log" >&2
  echo "test-package: the test fixtures did not build" >&2
  exit 1
fi
rm -f "$fixtures_log"
fixtures="$root/build-tests/bin/ambrel-test-fixtures"
deb=$("$root/scripts/package.sh" "$root/build-tests" | tail -n 1)
echo "test-package: $deb"
if dpkg-query -W -f='${Status}' ambrel 2>/dev/null | grep -q 'install ok installed'; then
  echo "test-package: ambrel is installed already; remove it first (dpkg --purge ambrel)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every file and folder the package could touch. The caches that dpkg triggers of
# other packages rewrite (the MIME and icon caches) are theirs, not the package's.
snapshot() {
  find /usr /etc /opt -xdev 2>/dev/null \
    | grep -v -e '/mimeinfo\.cache$' -e '/icon-theme\.cache$' -e '^/etc/ld\.so\.cache$' \
    | LC_ALL=C sort
}
snapshot > "$work/before"

fail() {
  echo "test-package: $*" >&2
  dpkg --purge ambrel >/dev/null 2>&1 || true
  exit 1
}
# Debian's own checks of the package: an error fails it, anything else is shown.
if ! lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then
  grep -v 'running with root privileges' "$work/lintian" >&2
  fail "lintian found errors in the package"
fi
grep -v 'running with root privileges' "$work/lintian" || true
echo "test-package: lintian found no errors"

dpkg -i "$deb"

# What a user runs first; none of it needs the speech libraries or a display.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
/usr/bin/ambrel-transcribe --help | grep -q '^Usage: ambrel-transcribe ' || fail "ambrel-transcribe --help"
[ "$(/usr/bin/ambrel --version)" = "ambrel $(dpkg-deb -f "$deb" Version)" ] || fail "ambrel --version"
/usr/bin/ambrel --help | grep -q '^Usage: ambrel ' || fail "ambrel --help"
/usr/bin/ambrel-transcribe --list-models >"$work/models" || fail "ambrel-transcribe --list-models"
grep -q "^ggml-silero-v6.2.0.bin$(printf '\t')shipped" "$work/models" \
  || fail "the shipped voice detector is not found: $(cat "$work/models")"
for f in /usr/share/applications/org.ambrel.Ambrel.desktop /usr/share/metainfo/org.ambrel.Ambrel.metainfo.xml \
         /usr/share/man/man1/ambrel.1.gz /usr/share/man/man1/ambrel-transcribe.1.gz \
         /usr/share/bash-completion/completions/ambrel-transcribe \
         /usr/share/icons/hicolor/scalable/apps/org.ambrel.Ambrel.svg; do
  [ -f "$f" ] || fail "missing $f"
done
libs=/usr/lib/ambrel/"$(uname -s | tr A-Z a-z)-$(uname -m | tr A-Z a-z)"
[ -f "$libs/libwhisper.so" ] || fail "the bundled speech library is not installed"
[ -f "$libs/libparakeet.so" ] || fail "the bundled Parakeet library is not installed"

# The bundled speech library transcribes a clip, with a small model of the tests'
# own (the package ships none), from the command line and through the window.
"$fixtures" "$work/fixtures" >/dev/null || fail "the test fixtures could not be written"
models="$XDG_DATA_HOME/Ambrel/whisper-models"
mkdir -p "$models"
cp "$work/fixtures/model.bin" "$models/ggml-tiny-q5_1.bin"
/usr/bin/ambrel-transcribe --verbose --format json "$work/fixtures/jfk.wav" >"$work/out.json" 2>"$work/err" \
  || fail "ambrel-transcribe of a clip: $(tail -n 5 "$work/err")"
grep -q 'Loaded whisper.cpp runtime from /usr/lib/ambrel/' "$work/err" \
  || fail "ambrel-transcribe did not use the bundled library: $(grep -i whisper "$work/err" | head -n 3)"
grep -q '"segments"' "$work/out.json" || fail "ambrel-transcribe wrote no transcript: $(head -c 300 "$work/out.json")"
# The bundled Parakeet library, on a model of the published one's dimensions.
/usr/bin/ambrel-transcribe --model "$work/fixtures/parakeet.bin" --threads "$(nproc)" --format json \
    "$work/fixtures/jfk.wav" >"$work/parakeet.json" 2>"$work/err" \
  || fail "ambrel-transcribe with a Parakeet model: $(tail -n 5 "$work/err")"
grep -q '"words"' "$work/parakeet.json" || fail "the Parakeet transcript has no words: $(head -c 300 "$work/parakeet.json")"
mkdir -p "$work/run" && chmod 700 "$work/run"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" /usr/bin/ambrel "$work/fixtures/jfk.wav" 2>"$work/window-err" &
window=$!
for _ in $(seq 1 120); do
  grep -q '"source": *"import"' "$XDG_DATA_HOME/Ambrel/transcripts.json" 2>/dev/null && break
  sleep 0.5
done
kill "$window" 2>/dev/null; wait "$window" 2>/dev/null || true
grep -q '"source": *"import"' "$XDG_DATA_HOME/Ambrel/transcripts.json" 2>/dev/null \
  || fail "the window did not transcribe the clip: $(tail -n 5 "$work/window-err")"
echo "test-package: the installed programs transcribed a clip with the bundled speech libraries"

dpkg --purge ambrel
if dpkg-query -W -f='${Status}' ambrel 2>/dev/null | grep -q 'installed'; then
  fail "ambrel is still installed"
fi
snapshot > "$work/after"
if ! diff -u "$work/before" "$work/after"; then
  echo "test-package: the system's files differ after removal" >&2
  exit 1
fi
echo "test-package: installed, ran and removed cleanly"
