#!/usr/bin/env bash
# Screenshots of the real program under Xvfb with a window manager (openbox), the way a user
# sees it: a demo folder of songs is added through the real folder dialog, a row is selected.
#   scripts/screenshot.sh [OUT.png] [extra settings lines for [Form], e.g. 'Language=en\nmaximized=1']
#   DEMO_EXTRA=3000 scripts/screenshot.sh ...   adds that many more songs: a long list
#   PREVIEW=1 scripts/screenshot.sh ...           with the rename's preview open over the window
#   MENU=1 scripts/screenshot.sh ...              with the list's menu open on the selected row
#   ROW_Y=245 scripts/screenshot.sh ...            the row at that height selected
#   REPAIR=1 scripts/screenshot.sh ...            with the preview of "修复乱码" (from that menu)
#   NAMES=1 scripts/screenshot.sh ...             with the preview of "修复文件名" (that menu too)
# Needs: xvfb openbox wmctrl xdotool imagemagick (Debian), python3 for the demo files.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
extra=${2:-}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
demo="$work/songs" # typed into the dialog: xdotool loses some non-ASCII keys
mkdir -p "$demo" "$work/config"
python3 - "$demo" tests/fixtures/plain.mp3 <<'PY'
import sys, os
demo, plain = sys.argv[1], sys.argv[2]
audio = open(plain, 'rb').read()
def trailer(title, artist, album, enc='gb18030'):
    t = bytearray(128); t[0:3] = b'TAG'
    for off, text in ((3, title), (33, artist), (63, album)):
        b = text.encode(enc)[:30]; t[off:off+len(b)] = b
    t[127] = 255
    return bytes(t)
songs = [('忐忑', '龚琳娜', '忐忑'), ('夜雪', '李宇春', '夜雪'), ('Hotel California', 'Eagles', 'Hotel California'),
         ('\x1b[31mRED\r\nX\u202e3pm.exe', 'Mallory', 'Evil')]
for i, (t, a, al) in enumerate(songs):
    open(os.path.join(demo, f'track-{i + 1}.mp3'), 'wb').write(audio + trailer(t, a, al))
open(os.path.join(demo.encode(), '\xb8\xe8 (GBK).mp3'.encode('latin-1')), 'wb').write(
    audio + trailer('风儿阵阵吹', '蔡淳佳', '老歌'))
def id3v2(frames):  # an ID3v2.3 tag of (id, body) frames, 64 bytes of padding
    body = b''.join(fid.encode() + len(b).to_bytes(4, 'big') + b'\0\0' + b for fid, b in frames)
    size = len(body) + 64
    return b'ID3\3\0\0' + bytes((size >> s) & 0x7F for s in (21, 14, 7, 0)) + body + b'\0' * 64
utf16 = lambda s: b'\1' + s.encode('utf-16')  # with its byte order mark
# Players read the ID3v2 tag: its texts are shown, not the trailer's.
open(os.path.join(demo, 'track-6 (ID3v2).mp3'), 'wb').write(
    id3v2([('TIT2', utf16('月亮代表我的心')), ('TPE1', utf16('邓丽君')), ('TALB', utf16('淡淡幽情'))])
    + audio + trailer('Old title', 'Old artist', 'Old album'))
# GBK bytes in frames marked Latin-1: shown through the code page, "修复乱码" rewrites them.
open(os.path.join(demo, 'track-7 (GBK in ID3v2).mp3'), 'wb').write(
    id3v2([('TIT2', b'\0' + '童话'.encode('gbk')), ('TPE1', b'\0' + '光良'.encode('gbk'))]) + audio)
# Western names in frames marked Latin-1 stay as they are; a Big5 trailer is read as Big5.
open(os.path.join(demo, 'track-8 (Latin-1).mp3'), 'wb').write(
    id3v2([('TIT2', b'\0' + 'Hoppípolla'.encode('latin-1')), ('TPE1', b'\0' + 'Sigur Rós'.encode('latin-1'))]) + audio)
open(os.path.join(demo, 'track-9 (Big5).mp3'), 'wb').write(audio + trailer('月亮代表我的心', '鄧麗君', '淡淡幽情', 'big5'))
open(os.path.join(demo, 'broken.wma'), 'wb').write(open('tests/fixtures/full.wma', 'rb').read()[:200])
for i in range(int(os.environ.get('DEMO_EXTRA', '0'))):  # a long list
    open(os.path.join(demo, f'track-{i + 10}.mp3'), 'wb').write(audio + trailer(f'Song {i + 10}', 'Band', 'Long'))
PY
# The other formats beside them, listed after the MP3 and WMA files.
for kind in flac:flac ogg:libvorbis opus:libopus m4a:aac wv:wavpack aiff:pcm_s16be; do
    ffmpeg -v error -f lavfi -i sine=duration=0.2 -ar 48000 -c:a "${kind#*:}" -metadata title=忐忑 \
        -metadata artist=龚琳娜 -metadata album=忐忑 -write_id3v2 1 \
        "$demo/track-11 (${kind#*:}).${kind%%:*}"
done
# A WAV rip whose RIFF INFO list Windows wrote in GBK.
ffmpeg -v error -f lavfi -i sine=duration=0.2 -c:a pcm_s16le -metadata title="$(echo 童话 | iconv -t gbk)" \
    -metadata artist="$(echo 光良 | iconv -t gbk)" "$demo/track-12 (INFO in GBK).wav"
# Texts an old program read as Western bytes and stored as Unicode, a GBK CUE sheet beside the
# FLAC image, and a Western name in Windows-1252 bytes: shown right, offered by the repair.
ffmpeg -v error -f lavfi -i sine=duration=0.2 -c:a aac \
    -metadata title="$(printf '%s' 晴天 | iconv -t gbk | iconv -f latin1 -t utf-8)" \
    -metadata artist="$(printf '%s' 周杰伦 | iconv -t gbk | iconv -f latin1 -t utf-8)" \
    "$demo/track-13 (stored as Western).m4a"
printf 'PERFORMER "龚琳娜"\nTITLE "忐忑"\nFILE "track-11 (flac).flac" WAVE\n  TRACK 01 AUDIO\n    TITLE "忐忑"\n    INDEX 01 00:00:00\n' |
    iconv -t gbk > "$demo/album.cue"
cp tests/fixtures/plain.mp3 "$demo/$(printf 'Bj\xf6rk (Windows-1252 name).mp3')"
# A cover in the first row's file, put there by the command line (its journal kept apart).
ffmpeg -v error -f lavfi -i "gradients=s=300x300:c0=0x8a2be2:c1=0xffa500" -frames:v 1 "$work/cover.png"
XDG_STATE_HOME="$work/state" build/release/cli/songtidy-cli cover set --image "$work/cover.png" \
    "$demo/$(printf 'Bj\xf6rk (Windows-1252 name).mp3')" >/dev/null
# An album folder whose name is GBK bytes (listed when sub-folders are: 'Recursive=1').
album="$demo/$(printf '%s' '周杰伦 - 叶惠美' | iconv -t gbk)"
mkdir "$album" && cp tests/fixtures/plain.mp3 "$album/01 - 以父之名.mp3"
printf '[Form]\nleft=0\ntop=0\n%b\n' "$extra" > "$work/config/SongTidy.ini"

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1024x700x24 -nolisten tcp &
sleep 1
openbox &
sleep 1
XDG_CONFIG_HOME="$work/config" build/release/SongTidy &
for _ in $(seq 50); do wmctrl -l | grep -q -E 'SongTidy|青柚' && break; sleep 0.2; done
win=$(xdotool search --onlyvisible --name 'SongTidy|青柚' | head -1)
sleep 1 # a maximised window takes its size
eval "$(xdotool getwindowgeometry --shell "$win")" # WIDTH, HEIGHT of the window
# "添加文件夹" (the bottom row follows the window's height), then the folder's path typed
# into Qt's folder dialog.
xdotool mousemove --window "$win" 124 $((426 + HEIGHT - 461)) click 1
for _ in $(seq 50); do
    dialog=$(xdotool search --onlyvisible --name 'MP3,WMA|MP3 and WMA' | head -1)
    [ -n "$dialog" ] && break
    sleep 0.2
done
sleep 1
# Into the dialog's "Directory" line, near its bottom.
eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/DIALOG_/')"
xdotool mousemove --window "$dialog" $((DIALOG_WIDTH / 2)) $((DIALOG_HEIGHT - 58)) click 1
xdotool type --delay 40 "$demo"
sleep 0.5
for _ in 1 2 3; do # the first Return may only take the completer's choice
    xdotool search --onlyvisible --name 'MP3,WMA|MP3 and WMA' >/dev/null || break
    xdotool key Return
    sleep 1
done
xdotool key Return # the box naming the files that could not be read
sleep 0.5
xdotool mousemove --window "$win" 100 "${ROW_Y:-71}" click 1 # a row (ROW_Y: another one)
sleep 0.5
if [ -n "${MENU:-}" ]; then # the list's menu, undo and "only the rows not done" included
    xdotool mousemove --window "$win" 100 71 click 3
    sleep 1
fi
if [ -n "${REPAIR:-}" ]; then # "修复乱码", the menu's eighth item: each text old → new
    xdotool mousemove --window "$win" 100 71 click 3
    sleep 1
    xdotool mousemove --window "$win" 200 217 click 1
    sleep 2
fi
if [ -n "${NAMES:-}" ]; then # "修复文件名", the menu's ninth item: names and folders old → new
    xdotool mousemove --window "$win" 100 71 click 3
    sleep 1
    xdotool mousemove --window "$win" 200 240 click 1
    sleep 2
fi
if [ -n "${PREVIEW:-}" ]; then # "文件改名": its plan, shown before anything moves
    xdotool mousemove --window "$win" $((590 + 40 + WIDTH - 700)) $((414 + 12 + HEIGHT - 461)) click 1
    sleep 1.5
fi
mkdir -p "$(dirname "$out")"
if [ -n "${PREVIEW:-}${MENU:-}${REPAIR:-}${NAMES:-}" ]; then
    import -window root "$out"
    xdotool key Escape # "取消" / the menu closed: nothing changes
    sleep 0.5
elif [ "$WIDTH" -gt 700 ]; then
    import -window root "$out"
else
    import -window root -crop 700x500+0+0 "$out"
fi
wmctrl -c "$(xdotool getwindowname "$win")" # closed as a user closes it
sleep 0.5
echo "$out"
