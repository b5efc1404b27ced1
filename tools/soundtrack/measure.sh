#!/usr/bin/env bash
# Measures the soundtrack as the show plays it, through the card model:
# loudness (integrated, range, true peak), clipping, silences before the
# fade-out, and the onset nearest to each sync tick.
#
#   tools/soundtrack/measure.sh [BUILD_DIR]      (default: build)
#
# Renders content/music/zarve.xm with zarve-xm (from the start of the music)
# and, for comparison, captures the whole show with zarve-capture; both go
# through ffmpeg's ebur128 and silencedetect filters and sox's stats. The
# onsets come from the card-audio test, which renders the built-in module.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in "$build/zarve-xm" "$build/zarve-capture" "$build/tests/test-soundtrack"; do
  [ -x "$tool" ] || { echo "measure: $tool is missing; build first" >&2; exit 1; }
done

"$build/zarve-xm" render content/music/zarve.xm --seconds 197 -o "$work/music.wav"
"$build/zarve-capture" --wav "$work/show.wav" >/dev/null

report() {
  local wav=$1 name=$2
  local loud silences
  loud=$(ffmpeg -hide_banner -nostats -i "$wav" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Integrated loudness/{s=1} s&&/ I:/{i=$2} s&&/LRA:/{l=$2} s&&/Peak:/{p=$2} END{printf "integrated %s LUFS, range %s LU, true peak %s dBTP", i, l, p}')
  # Silences of more than 1 s below -60 dBFS that start before 190 s (tick 9500).
  silences=$(ffmpeg -hide_banner -nostats -i "$wav" -af silencedetect=noise=-60dB:d=1 -f null - 2>&1 |
    awk '/silence_start/{t=$NF; if (t < 190) n++} END{print n+0}')
  local peak
  peak=$(sox "$wav" -n stats 2>&1 | awk '/Pk lev dB/{print $4}')
  echo "$name: $loud, sample peak $peak dBFS; silences over 1 s before tick 9500: $silences"
}

report "$work/music.wav" "music (zarve-xm render)"
report "$work/show.wav" "show (zarve-capture --wav)"
"$build/tests/test-soundtrack" --gtest_filter='CardAudioTest.*' 2>&1 | grep -E '^ *[0-9]+ |^sync|^true|^longest|FAILED' || true
