#!/bin/sh
# A real client: gdk-pixbuf-thumbnailer makes a PNG of a plain and a raw PPM through the loader;
# the PNG is 128 wide, red on the left and blue on the right, as the image is.
# Usage: thumbnail.sh FOLDER (GDK_PIXBUF_MODULE_FILE names the cache; THUMBNAILER_ENVIRONMENT
# holds VAR=VALUE words for the thumbnailer alone, such as a sanitizer's runtime)
set -eu
folder=$1
mkdir -p "$folder"
ppmmake red 100 50 > "$folder/left.ppm"
ppmmake blue 100 50 > "$folder/right.ppm"
pamcat -leftright "$folder/left.ppm" "$folder/right.ppm" > "$folder/in.ppm"
pnmtoplainpnm "$folder/in.ppm" > "$folder/in-plain.ppm"
pixel() { pamcut -left "$2" -top 16 -width 1 -height 1 "$1" | ppmtoppm | tail -c 3 | od -An -tu1 | tr -s ' '; }
for input in in.ppm in-plain.ppm; do
    rm -f "$folder/out.png"
    # shellcheck disable=SC2086
    env ${THUMBNAILER_ENVIRONMENT:-} gdk-pixbuf-thumbnailer -s 128 "$folder/$input" "$folder/out.png"
    pngtopnm "$folder/out.png" > "$folder/out.ppm"
    size=$(pamfile "$folder/out.ppm")
    case $size in
    *"128 by 32"*) ;;
    *) echo "$input: thumbnail is $size, not 128 by 32"; exit 1 ;;
    esac
    [ "$(pixel "$folder/out.ppm" 10)" = " 255 0 0" ] || { echo "$input: left is not red"; exit 1; }
    [ "$(pixel "$folder/out.ppm" 118)" = " 0 0 255" ] || { echo "$input: right is not blue"; exit 1; }
done
echo "thumbnails of 128 by 32, red and blue"
