#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, runs what it installed, removes
# it, and checks that the system's files are as they were before. Needs root (it
# installs into /usr); without root it says so and does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: skipped, installing a package needs root"
  exit 0
fi

deb=$("$root/scripts/package.sh" | tail -n 1)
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
dpkg -i "$deb"

# What a user runs first; none of it needs the speech libraries or a display.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
/usr/bin/ambrel-transcribe --help | grep -q '^Usage: ambrel-transcribe ' || fail "ambrel-transcribe --help"
[ "$(/usr/bin/ambrel --version)" = "ambrel $(dpkg-deb -f "$deb" Version)" ] || fail "ambrel --version"
/usr/bin/ambrel --help | grep -q '^Usage: ambrel ' || fail "ambrel --help"
/usr/bin/ambrel-transcribe --list-models >/dev/null || fail "ambrel-transcribe --list-models"
for f in /usr/share/applications/org.ambrel.Ambrel.desktop /usr/share/metainfo/org.ambrel.Ambrel.metainfo.xml \
         /usr/share/man/man1/ambrel.1.gz /usr/share/man/man1/ambrel-transcribe.1.gz \
         /usr/share/bash-completion/completions/ambrel-transcribe \
         /usr/share/icons/hicolor/scalable/apps/org.ambrel.Ambrel.svg; do
  [ -f "$f" ] || fail "missing $f"
done
# Without whisper.cpp the window does not start, and says where to look.
if QT_QPA_PLATFORM=offscreen AMBREL_WHISPER_LIB_DIR="$work/none" /usr/bin/ambrel 2>"$work/err"; then
  fail "ambrel started without the speech libraries"
fi
grep -q 'Unable to locate whisper.cpp shared libraries' "$work/err" || fail "ambrel's start-up error: $(cat "$work/err")"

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
