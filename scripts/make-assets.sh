#!/usr/bin/env bash
# Draws the program's pictures into assets/: the window icon, the two logos
# and the faint workbook background. Run it again after changing a colour or
# the font; the outputs are committed.
#
# Needs ImageMagick and the DejaVu fonts (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
DARK_ACCENT='#00F0FF'   # accent on dark backgrounds
LIGHT_ACCENT='#0090A0'  # accent on light backgrounds
PANEL='#111322'         # dark panel background
WORD=Quellvar
OUT=assets

[ -f "$FONT" ] || { echo "Missing font $FONT (apt-get install fonts-dejavu-core)" >&2; exit 1; }
mkdir -p "$OUT"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PNGs without time stamps or other metadata, so equal input gives equal bytes.
png_out() { convert "$1" -depth 8 -strip -define png:exclude-chunks=date,time "$2"; }

# Word mark: drawn large and scaled down for clean edges, 100 px high with a
# little room around the letters, on transparent.
logo() {
    local colour=$1 target=$2
    convert -background none -fill "$colour" -font "$FONT" -pointsize 240 "label:$WORD" \
        -trim +repage -resize x88 -bordercolor none -border 6 \
        "$work/logo.png"
    png_out "$work/logo.png" "$target"
}
logo "$DARK_ACCENT" "$OUT/dark-mode-logo.png"
logo "$LIGHT_ACCENT" "$OUT/light-mode-logo.png"

# Icon: a bold Q in the bright accent on a rounded dark tile, at every size
# Windows asks for.
convert -background none -fill "$DARK_ACCENT" -font "$FONT" -pointsize 400 label:Q \
    -trim +repage -resize 150x150 "$work/q.png"
convert -size 256x256 xc:none -fill "$PANEL" -draw "roundrectangle 8,8 247,247 48,48" \
    "$work/q.png" -gravity center -composite "$work/icon-256.png"
convert "$work/icon-256.png" -depth 8 -strip -define icon:auto-resize=256,128,64,48,32,24,16 "$OUT/icon.ico"

# Workbook background: one tile that spreadsheet programs repeat behind the
# cells. The word mark, turned, in the light accent at a few percent over
# white, so it shows as a watermark and never competes with the data.
convert -background none -fill "$LIGHT_ACCENT" -font "$FONT" -pointsize 150 "label:$WORD" \
    -rotate -24 +repage -channel A -evaluate multiply 0.07 +channel "$work/mark.png"
convert -size 1200x700 xc:white "$work/mark.png" -gravity center -composite -alpha off \
    "$work/watermark.png"
png_out "$work/watermark.png" "$OUT/watermark.png"

# The same icon as PNGs for the desktop's icon theme (the Debian package).
mkdir -p packaging/icons
for size in 256 128 64 48 32 24 16; do
    convert "$work/icon-256.png" -resize "${size}x${size}" "$work/icon-$size.png"
    png_out "$work/icon-$size.png" "packaging/icons/$size.png"
done

identify "$OUT"/*.png "$OUT/icon.ico" packaging/icons/*.png
