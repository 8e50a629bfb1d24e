#!/usr/bin/env bash
# Screenshots of the find bar and of an address conflict for the README:
#   scripts/field-shots.sh [BUILD_DIR] [OUT_DIR]   (defaults build, docs/screenshots)
# Needs ardel-devsim, ardel-cli and ardel-shot built in BUILD_DIR, and Xvfb.
# Runs on the private virtual LAN; QT_SCALE_FACTOR passes through (2 for the
# high-DPI check, with SCREEN=2600x1700x24 so that the window fits).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root="$ARDEL_ROOT"
build="$(realpath "${1:-$root/build}")"
out="$(realpath -m "${2:-$root/docs/screenshots}")"
mkdir -p "$out"
# Kept after the run, for a look at every picture it took.
work="$(mktemp -d /tmp/ardel-shots.XXXXXX)"
ardel_tempdir xdg ardel-xdg.XXXXXX
chmod 700 "$xdg"
inner=$(cat <<'INNER'
set -euo pipefail
cd "$WORK"
ip netns exec "$ARDEL_DEV_NS" "$BUILD/tools/devsim/ardel-devsim" --config "$ROOT/docs/demo-conflict-devices.json" > devsim.out 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q ready devsim.out 2>/dev/null && break; sleep 0.1; done
# A new device left on another one's address, as in the field.
"$BUILD/tools/cli/ardel-cli" set-ip 0.26.75.12.210.2 10.77.128.100 --force --no-log > /dev/null
XDG_RUNTIME_DIR="$XDG" xvfb-run -a -s "-screen 0 $SCREEN" "$BUILD/tools/shot/ardel-shot" --conflicts --find "Kazán" --dialogs --out "$WORK"
INNER
)
scripts/netns-run.sh --name "ardel-shots" -- env WORK="$work" ROOT="$root" BUILD="$build" XDG="$xdg" \
  QT_SCALE_FACTOR="${QT_SCALE_FACTOR:-1}" SCREEN="${SCREEN:-1280x800x24}" bash -c "$inner"
cp "$work/main-find.png" "$work/main-conflict.png" "$out/"
# Everything else the run saved stays for a look (dialogs, main-refresh.png).
echo "Saved $out/main-find.png and $out/main-conflict.png; all pictures of the run: $work"
