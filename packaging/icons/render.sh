#!/bin/sh
# Renders the PNG icons from parlivo.svg (needs rsvg-convert, Debian package
# librsvg2-bin). The PNGs are kept in the tree so a build needs no renderer.
set -e
cd "$(dirname "$0")"
for s in 16 32 48 64 128 256; do
  mkdir -p "hicolor/${s}x${s}/apps"
  rsvg-convert -w "$s" -h "$s" parlivo.svg -o "hicolor/${s}x${s}/apps/parlivo.png"
done
