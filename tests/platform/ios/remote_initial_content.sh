#!/bin/sh
# Runs a copy of sprax beside an Info.plist naming remote initial content,
# which this shell cannot load: it must end at once with exit code 1 and a
# message naming the content, not run on an empty stage.
# Usage: remote_initial_content.sh <sprax> <scratch directory>
set -u
sprax=$1; dir=$2
rm -rf "$dir"; mkdir -p "$dir"
cp "$sprax" "$dir/sprax"
printf '<plist>\n<dict>\n<key>ZRInitialWindowContent</key>\n<string>http://127.0.0.1:9/app.swf</string>\n</dict>\n</plist>\n' > "$dir/Info.plist"
output=$("$dir/sprax" --seconds 30 2>&1 >/dev/null); code=$?
rm -rf "$dir"
expected="sprax: the initial content http://127.0.0.1:9/app.swf cannot be loaded: remote initial content is not supported"
if [ "$code" -ne 1 ] || [ "$output" != "$expected" ]; then
  echo "exit code $code, output: $output"
  echo "expected exit code 1, output: $expected"
  exit 1
fi
echo "refused: $output"
