#!/usr/bin/env bash
# Regenerates source/resources/fonts/Tiny5-Regular.ttf and OFL.txt from the npm package of the Tiny5
# pixel font. The package ships one WOFF file per character subset; the editor needs them as one face,
# because a character the face lacks is drawn as the font's box glyph rather than from another face.
#
# Needs npm and Debian's python3-fonttools (run by hand; the build uses the committed file).
set -euo pipefail

PACKAGE="@fontsource/tiny5"
VERSION="5.3.0"
# The latin subset comes first: where subsets share a character, the first one's glyph is kept.
SUBSETS=(latin latin-ext greek cyrillic cyrillic-ext)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT_DIR="$ROOT/source/resources/fonts"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

(cd "$WORK" && npm pack --silent "$PACKAGE@$VERSION" > /dev/null && tar xzf ./*.tgz)

inputs=()
for subset in "${SUBSETS[@]}"; do
    inputs+=("$WORK/package/files/tiny5-$subset-400-normal.woff")
done

/usr/bin/python3 - "$OUT_DIR/Tiny5-Regular.ttf" "${inputs[@]}" <<'PY'
import sys
from fontTools.merge import Merger
from fontTools.ttLib import TTFont

out, *inputs = sys.argv[1:]
merged = Merger().merge(inputs)
merged.flavor = None  # plain TrueType, not WOFF
merged.save(out)

check = TTFont(out)
print(f"{out}: {len(check.getGlyphOrder())} glyphs, {len(check.getBestCmap())} code points, "
      f"family {check['name'].getDebugName(1)!r}, version {check['name'].getDebugName(5)!r}")
PY

cp "$WORK/package/LICENSE" "$OUT_DIR/OFL.txt"
