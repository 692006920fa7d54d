#!/usr/bin/env bash
# Makes the pictures of docs/screenshots anew from the current build: runs the ctest
# screenshots_e2e (tests/e2e/screenshots.py, which checks each window while it takes it) and,
# when every window passed, replaces docs/screenshots/*.png with the pictures it made. The test
# fails while the names there differ from the ones it makes; after this script they match.
set -euo pipefail
cd "$(dirname "$0")/.."
shots=build-win/tests/e2e/screenshots
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A failed window ("FAIL scenario: ...") leaves docs/screenshots alone; a difference in names
# only ("FAIL docs/screenshots: ...") is what this script settles.
if ! ctest --test-dir build-win -R '^(wine_prefix|screenshots_e2e)$' --output-on-failure \
  | tee "$log"; then
  if grep -Eq '^FAIL [a-z0-9_]+:' "$log" || ! grep -q '^FAIL docs/screenshots:' "$log"; then
    echo "update-screenshots: a window failed its check; docs/screenshots is unchanged" >&2
    exit 1
  fi
fi
rm -f docs/screenshots/*.png
cp "$shots"/*.png docs/screenshots/
echo "update-screenshots: $(find "$shots" -name "*.png" | wc -l) pictures in docs/screenshots"
