#!/usr/bin/env bash
# Makes the Netpbm fixtures with Debian 12's netpbm tools (11.01) and ImageMagick
# (6.9.11): every file NAME.<ext>, written by netpbm, has NAME.bmp beside it, a 24-bit
# BMP of the pixels it must read as (below: who says so).
# Kept in the repository; rerun only to change them.
set -euo pipefail
exec 3>&2 2>/dev/null  # the tools' chatter; failures are told on 3
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# Sources: 61 x 47 (an odd width, so PBM rows end inside a byte), colour and grey, and
# an alpha plane of six levels, 8-bit; the 16-bit forms are these samples times 257.
convert -seed 3 -size 61x47 plasma:red-green -depth 8 "$tmp/rgb.png"
pngtopam "$tmp/rgb.png" > "$tmp/rgb.ppm"
ppmtopgm "$tmp/rgb.ppm" > "$tmp/grey.pgm"
pamthreshold -simple -threshold=0.5 "$tmp/grey.pgm" | pamtopnm > "$tmp/bits.pbm"
convert -size 61x47 xc:black -channel G -fx "((i+2*j)%6)/5" -separate -depth 8 "$tmp/alpha.pgm"
pamtopnm < "$tmp/alpha.pgm" > "$tmp/alpha_plane.pgm"
pamstack -tupletype=RGB_ALPHA "$tmp/rgb.ppm" "$tmp/alpha_plane.pgm" > "$tmp/rgba.pam"
pamstack -tupletype=GRAYSCALE_ALPHA "$tmp/grey.pgm" "$tmp/alpha_plane.pgm" > "$tmp/greya.pam"
pamthreshold -simple -threshold=0.4 "$tmp/alpha_plane.pgm" | pamtopnm | pnminvert > "$tmp/alpha_bit.pbm"
pamtopam < "$tmp/bits.pbm" > "$tmp/bits.pam"
pamtopam < "$tmp/alpha_bit.pbm" > "$tmp/alpha_bit.pam"
pamstack -tupletype=BLACKANDWHITE_ALPHA "$tmp/bits.pam" "$tmp/alpha_bit.pam" > "$tmp/bitsa.pam"

# The expected pixels. Without alpha, netpbm's own: pamdepth scales to 255, ppmtobmp
# writes them, and ImageMagick must read the file as the same pixels. With alpha,
# ImageMagick's -flatten over white (as for the PNG fixtures): netpbm's pamcomp blends
# otherwise (1911 of these 2867 pixels differ from a plain c * a + 255 * (255 - a)).
expected() { # FILE NAME
  convert "$1" -background white -flatten -type TrueColor BMP3:"$tmp/magick.bmp"
  if pamfile "$1" | grep -q _ALPHA; then
    cp "$tmp/magick.bmp" "$2.bmp"
    return
  fi
  pamdepth 255 "$1" | pamtopnm | ppmtobmp -bpp=24 > "$2.bmp"
  local differ
  differ=$(compare -metric AE "$2.bmp" "$tmp/magick.bmp" null: 2>&1 || true)
  [ "$differ" = 0 ] || { echo "$2: ImageMagick reads $differ pixels otherwise" >&3; exit 1; }
}
fixture() { # NAME EXT COMMAND...: the file made by COMMAND's output
  local name=$1 ext=$2; shift 2
  "$@" > "$name.$ext"
  expected "$name.$ext" "$name"
}
fixture rgb_raw ppm cat "$tmp/rgb.ppm"
fixture rgb_plain ppm pnmtoplainpnm "$tmp/rgb.ppm"
fixture rgb_maxval1000 ppm pamdepth 1000 "$tmp/rgb.ppm"
fixture rgb_maxval65535 ppm pamdepth 65535 "$tmp/rgb.ppm"
fixture rgb_maxval1000_plain ppm sh -c "pamdepth 1000 '$tmp/rgb.ppm' | pnmtoplainpnm"
fixture grey_raw pgm cat "$tmp/grey.pgm"
fixture grey_plain pgm pnmtoplainpnm "$tmp/grey.pgm"
fixture grey_maxval3 pgm pamdepth 3 "$tmp/grey.pgm"
fixture grey_maxval1 pgm pamdepth 1 "$tmp/grey.pgm"
fixture grey_maxval300 pgm pamdepth 300 "$tmp/grey.pgm"
fixture grey_maxval65535 pgm pamdepth 65535 "$tmp/grey.pgm"
fixture bits_raw pbm cat "$tmp/bits.pbm"
fixture bits_plain pbm pnmtoplainpnm "$tmp/bits.pbm"
fixture rgb pam sh -c "pamtopam < '$tmp/rgb.ppm'"
fixture grey pam sh -c "pamtopam < '$tmp/grey.pgm'"
fixture bits pam cat "$tmp/bits.pam"
fixture rgb_alpha pam cat "$tmp/rgba.pam"
fixture rgb_alpha16 pam pamdepth 65535 "$tmp/rgba.pam"
fixture grey_alpha pam cat "$tmp/greya.pam"
fixture bits_alpha pam cat "$tmp/bitsa.pam"
