#!/usr/bin/env bash
# Rebuilds the sample project from its hand-written source through the library, so that
# examples/office-building.xml and examples/office-building.alqy are exactly what a save writes:
# the source is copied into place, opened, given the floors of floors.csv and saved by vornproj.
# Usage: examples/source/regenerate.sh [path of the vornproj program]
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build/tools/vornproj/vornproj}"

cp examples/source/office-building-source.xml examples/office-building.xml
rm -f examples/office-building.alqy
"$bin" --ini-dir examples set-floors examples/office-building.xml examples/source/floors.csv
# The save's backups are not part of the sample.
rm -f examples/office-buildingback1.xml examples/office-buildingback1.alqy
