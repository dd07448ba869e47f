#!/usr/bin/env bash
# A refused AUTODEPLOY run (the day's window is closed) against a bare process start with the
# same command, timed by hyperfine on a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 2; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVODAV_BUILD_TESTS=OFF \
  -DZOVODAV_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target ZOVOdav zovodav-machine >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/zovodav-machine init "$work/m" >/dev/null
program="$work/m/drive_c/Program Files/VAZIDA/Agent/BaseComponents/PatchManagement"
cp build-bench/ZOVOdav "$program/ZOVOdav.exe"
# Policy read today; the window is the minute after now, so every run is refused.
from=$(date -d '+2 min' +%H:%M)
to=$(date -d '+3 min' +%H:%M)
printf '[SchTime]\r\nDt=%s\r\nFTIME=%s\r\nToTime=%s\r\nSchDepCounter=3\r\nDepCounter=0\r\n' \
  "$(date +%Y-%-m-%-d)" "$from" "$to" >"$program/SchPatch.ini"
hyperfine -N --warmup 10 --runs 200 "'$program/ZOVOdav.exe' AUTODEPLOY" "/bin/true AUTODEPLOY"
tail -n 3 "$program/ApplicationLog/"*AutoDeployment* | cut -f2-5
