#!/bin/sh
# Runs a copy of sprax beside a malformed Info.plist: it must refuse to start
# with exit code 1 and a message naming the file and the line.
# Usage: malformed_descriptor.sh <sprax> <scratch directory>
set -u
sprax=$1; dir=$2
rm -rf "$dir"; mkdir -p "$dir"
cp "$sprax" "$dir/sprax"
printf '<plist>\n<dict>\n<key>CFBundleIdentifier</key>\n<real>1.5</real>\n</dict>\n</plist>\n' > "$dir/Info.plist"
output=$("$dir/sprax" --frames 1 2>&1); code=$?
rm -rf "$dir"
expected="sprax: $dir/Info.plist:4: unsupported element <real>"
if [ "$code" -ne 1 ] || [ "$output" != "$expected" ]; then
  echo "exit code $code, output: $output"
  echo "expected exit code 1, output: $expected"
  exit 1
fi
echo "refused: $output"
