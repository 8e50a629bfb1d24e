#!/usr/bin/env bash
# The AppStream metadata: valid for appstreamcli without a network, with no
# warning; installed under the component id beside the desktop entry it
# names, so that the install tree validates too. Skipped (77) without
# appstreamcli.
#
#   appstream_test.sh SOURCE_DIR [BUILD_DIR]
set -uo pipefail
src=$(cd "${1:?source directory}" && pwd)
build=${2:-}
command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed (package appstream): skipped"; exit 77; }
metainfo=$src/packaging/ardel.metainfo.xml
appstreamcli validate --no-net --strict --pedantic "$metainfo" || exit 1

id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[[ -f $src/packaging/$id.desktop ]] || { echo "FAIL: no desktop entry packaging/$id.desktop for the component id $id" >&2; exit 1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || { echo "FAIL: the metainfo does not launch $id.desktop" >&2; exit 1; }

if [[ -n $build ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
    [[ -f $work/usr/share/metainfo/$id.metainfo.xml ]] || { echo "FAIL: not installed: share/metainfo/$id.metainfo.xml" >&2; exit 1; }
    [[ -f $work/usr/share/applications/$id.desktop ]] || { echo "FAIL: not installed: share/applications/$id.desktop" >&2; exit 1; }
    appstreamcli validate-tree --no-net --strict "$work/usr" || exit 1
fi
echo "appstream: valid"
