#!/usr/bin/env bash
# songtidy-cli against kid3-cli (Debian) on the same MP3 files with GB18030 trailers, one run:
# listing the texts, setting the artist of 1,000 files, renaming every file by "artist - title".
# kid3-cli is configured for GB18030 ID3v1 texts so its names are right, and its time-out is off.
#   bash bench/cli_vs_kid3.sh            10,000 files
#   COUNT=2000 bash bench/cli_vs_kid3.sh
# Needs: kid3-cli, python3; builds songtidy-cli (Release) into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${COUNT:-10000}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target songtidy-cli >/dev/null
cli=$PWD/build/release/cli/songtidy-cli
command -v kid3-cli >/dev/null || { echo "kid3-cli is not installed (apt-get install kid3-cli)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ours" "$work/kid3" "$work/config/Kid3" "$work/state"
printf '[Tags]\nTextEncodingV1=GB18030\n' >"$work/config/Kid3/Kid3.conf"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
python3 - "$work" "$count" tests/fixtures/plain.mp3 <<'PY'
import os, sys
work, count, plain = sys.argv[1], int(sys.argv[2]), sys.argv[3]
audio = open(plain, 'rb').read()
for i in range(count):
    t = bytearray(128); t[0:3] = b'TAG'
    for off, text in ((3, f'歌曲{i}'), (33, f'歌手{i % 500}'), (63, '老歌')):
        b = text.encode('gb18030'); t[off:off + len(b)] = b
    t[127] = 255
    for side in ('ours', 'kid3'):
        open(os.path.join(work, side, f'track{i:05d}.mp3'), 'wb').write(audio + bytes(t))
PY

# Runs a command, prints "seconds peak-KiB".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        exit 1
    }
    cat "$work/time"
}
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / max(float(sys.argv[2]), 0.001):.1f}')" "$@"; }
report() { # name, our "s KiB", kid3's "s KiB"
    read -r ours_s ours_k <<<"$2"
    read -r kid3_s kid3_k <<<"$3"
    printf '%-28s songtidy-cli %7.2f s %7d KiB   kid3-cli %7.2f s %7d KiB   kid3/ours %sx\n' \
        "$1" "$ours_s" "$ours_k" "$kid3_s" "$kid3_k" "$(ratio "$kid3_s" "$ours_s")"
}

ours=$(measure "$cli" show --json "$work/ours")
kid3=$(measure kid3-cli -c "timeout off" -c "cd '$work/kid3'" -c "select all" \
    -c "export '$work/kid3.csv' 'CSV unquoted' 1")
report "list texts ($count files)" "$ours" "$kid3"

mapfile -t first < <(cd "$work/ours" && ls | head -1000)
ours=$(measure "$cli" set --artist "新歌手" "${first[@]/#/$work/ours/}")
kid3=$(measure kid3-cli -c "timeout off" -c "set artist 新歌手 1" -c "save" "${first[@]/#/$work/kid3/}")
report "set artist (1,000 files)" "$ours" "$kid3"

ours=$(measure "$cli" rename --rule 1 "$work/ours")
kid3=$(measure kid3-cli -c "timeout off" -c "cd '$work/kid3'" -c "select all" \
    -c "fromtag '%{artist} - %{title}' 1" -c "save")
report "rename by rule 1 ($count)" "$ours" "$kid3"

# The same names on both sides, so both did the same work.
diff <(cd "$work/ours" && ls) <(cd "$work/kid3" && ls) >/dev/null &&
    echo "both folders hold the same names" || echo "the folders differ: see $work" >&2
