#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan/UBSan, in the sanitizer tree) and runs each for a bounded
# time on its seed corpus: the audio-file readers and the WAV openers on files made
# by sox and ffmpeg and damaged copies of them, the project-file loader on the
# project seeds under tests/storage (and, with the program's wiring, on a project
# with effect lists), the edit-list import on fuzz/EdlSeeds, ini text on the ini
# seeds under fuzz/IniSeeds, and the skin picture loaders (.bmp, .jpg) on small
# pictures made by ffmpeg; the skinned windows' BMP loader on those and on the small
# run-length and core-header seeds of fuzz/SkinSeeds, and their skin reader on the
# fixture skin text; the arrangement skin reader (vip.ini) on the default skin; the
# toolbar file and shortcut file readers on fuzz/ToolbarSeeds; the colour-waveform
# "cson" chunk reader on crafted chunks made here; the session file reader on
# fuzz/SessionSeeds; the delete-project dialog's reader of a project's file list on
# the project seeds; the Standard MIDI file reader and writer on fuzz/SmfSeeds; the
# project drum-map list reader on fuzz/DrumMapSeeds; the
# panner and speaker setup file readers (.pan, .sur, .gss) on fuzz/SurroundSeeds; the dynamics
# dialogs' preset readers (.dyn, .dis, .dcl) on fuzz/DynamicsPresetSeeds; the FFT filter's
# preset text and curve readers (.frf, .frfx) on fuzz/SpectralPresetSeeds; the analysis windows'
# palette (.pal) and setup (.vis) readers on fuzz/VisualSeeds; the compressed and foreign audio
# readers (codec WAV, AVI, MP3, MPEG audio, .mus, Ogg) and the "mp3t" seek-table check on small
# files made by sox, ffmpeg, lame and twolame; the TOC file readers on fuzz/TocSeeds and the
# CD project file reader on fuzz/CdProjectSeeds; the CD drive map reader on fuzz/DriveMapSeeds;
# the control-surface panel library's profile reader on fuzz/PanelProfileSeeds; the mixer setup
# files (.mis) and the snapshot images' expander on fuzz/MixerSeeds; the plug-in host's
# preset, bank and cache readers on presets and banks made here; CUE sheets beside a small
# BIN image through libcdio on fuzz/CueSheetSeeds; the library files' dynamic symbol reader
# on small shared objects built here. Every target fuzz/CMakeLists.txt defines
# runs (the script fails naming one that did not), and a seed that cannot be made fails it.
# Usage: scripts/fuzz.sh [seconds per target]   (default 60)
# With FUZZ_RUNS set, each target instead runs that many inputs from a fixed
# seed, so that a run gives the same result on every machine (CI uses this).
# The targets run side by side, one a processor (FUZZ_JOBS sets how many at once).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
BUILD="${FUZZ_BUILD:-build-asan}"
# Every target the build defines (fuzz/CMakeLists.txt); the run fails when one of them
# was not run at the end.
mapfile -t TARGETS < <(sed -n 's/^ *qor_fuzz_target(\(fuzz_[a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
[ ${#TARGETS[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets found in fuzz/CMakeLists.txt" >&2; exit 1; }
# The sanitizer tree of `make test-asan` (the same settings): its libraries are shared
# by the tests and the fuzz targets, so a tree already built is only brought up to date.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON \
  -DQOR_BUILD_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]}" -j "${FUZZ_JOBS:-$(nproc)}"
if [ -n "${FUZZ_RUNS:-}" ]; then
  BOUND=(-runs="$FUZZ_RUNS" -seed=1)
else
  BOUND=(-max_total_time="$SECONDS_TO_RUN")
fi
# As in the sanitizer tree's tests (Makefile, check-asan): an allocation keeps a stack of 10
# frames and freed memory waits in a 32 MB quarantine before reuse. With the defaults (30
# frames, 256 MB) each target touched 300-500 MB of fresh memory, and the fuzz runs spent
# about a tenth more CPU time, a third of it in the system.
export ASAN_OPTIONS=detect_leaks=1:malloc_context_size=10:quarantine_size_mb=32 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# A fresh corpus folder with the seeds of the given folders (those that exist).
fresh_corpus() {
  local corpus="$1"
  shift
  rm -rf "$corpus" && mkdir -p "$corpus"
  local from
  for from in "$@"; do
    if [ -d "$from" ]; then cp "$from"/* "$corpus"/; fi
  done
}

# Writes the 32-bit little-endian value $3 at byte $2 of file $1.
put32() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# The targets run side by side, as many at once as there are processors (FUZZ_JOBS):
# each is one process on a corpus folder of its own. A target's output goes to a log
# of its own, printed whole when it ends.
AT_ONCE="${FUZZ_JOBS:-$(nproc)}"
LOGS="$BUILD/fuzz-logs"
rm -rf "$LOGS" && mkdir -p "$LOGS"
RAN=()
# Prints the log of every target that has ended since the last call.
report_ended() {
  local rc_file target
  for rc_file in "$LOGS"/*.rc; do
    [ -e "$rc_file" ] || continue
    target=$(basename "$rc_file" .rc)
    [ -e "$LOGS/$target.shown" ] && continue
    cat "$LOGS/$target.log"
    echo "fuzz.sh: $target ended ($(cat "$rc_file"))"
    touch "$LOGS/$target.shown"
  done
}
run() {
  local target="$1" corpus="$2" max_len="$3"
  shift 3
  RAN+=("$target")
  while [ "$(jobs -rp | wc -l)" -ge "$AT_ONCE" ]; do
    wait -n || true
    report_ended
  done
  (
    rc=0
    "$BUILD/fuzz/$target" "${BOUND[@]}" -max_len="$max_len" -timeout=10 "$@" \
      -artifact_prefix="$BUILD/$target-" -print_final_stats=1 "$corpus" > "$LOGS/$target.log" 2>&1 || rc=$?
    echo "$rc" > "$LOGS/$target.rc"
  ) &
}

# Audio files: sox and ffmpeg output and damaged copies (cut header, cut data,
# sizes past the end, 0xFFFFFFFF sizes, odd sizes).
AUDIO="$BUILD/corpus-audiofiles"
fresh_corpus "$AUDIO"
sox -n -r 8000 -b 16 -c 2 "$AUDIO/s16.wav" synth 0.01 sine 300
sox -n -r 8000 -b 24 -c 1 "$AUDIO/s24.wav" synth 0.01 sine 300
sox -n -r 8000 -b 32 -e signed-integer -c 1 "$AUDIO/s32.wav" synth 0.01 sine 300
sox -n -r 8000 -b 32 -e floating-point -c 2 "$AUDIO/f32.wav" synth 0.01 sine 300
sox -n -r 8000 -b 8 -c 1 "$AUDIO/u8.wav" synth 0.01 sine 300
sox -n -r 8000 -b 16 -c 2 "$AUDIO/s16.aiff" synth 0.01 sine 300
sox -n -r 8000 -b 32 -e floating-point -c 1 "$AUDIO/f.aifc" synth 0.01 sine 300
ffmpeg -v error -y -f lavfi -i sine=d=0.01 -write_bext 1 -metadata title=T -metadata description=D \
  -metadata time_reference=5 "$AUDIO/bwf.wav"
head -c 30 "$AUDIO/s16.wav" > "$AUDIO/cut-header.wav"
head -c 200 "$AUDIO/s16.wav" > "$AUDIO/cut-data.wav"
cp "$AUDIO/s16.wav" "$AUDIO/data-ff.wav" && put32 "$AUDIO/data-ff.wav" 40 4294967295
cp "$AUDIO/s24.wav" "$AUDIO/riff-ff.wav" && put32 "$AUDIO/riff-ff.wav" 4 4294967295
cp "$AUDIO/s16.wav" "$AUDIO/data-odd.wav" && put32 "$AUDIO/data-odd.wav" 40 101
cp "$AUDIO/s16.wav" "$AUDIO/data-past.wav" && put32 "$AUDIO/data-past.wav" 40 1000000
# Ogg Vorbis: whole, cut inside the headers, cut inside the audio pages, a damaged
# identification header, a page with a huge segment count.
sox -n -r 8000 -c 2 "$AUDIO/s.ogg" synth 0.3 sine 300
sox -n -r 8000 -c 1 "$AUDIO/m.ogg" synth 0.3 sine 300
head -c 300 "$AUDIO/s.ogg" > "$AUDIO/cut-headers.ogg"
head -c $(( $(stat -c %s "$AUDIO/s.ogg") * 3 / 4 )) "$AUDIO/s.ogg" > "$AUDIO/cut-audio.ogg"
cp "$AUDIO/s.ogg" "$AUDIO/no-vorbis.ogg" && printf 'XXXXXX' | dd of="$AUDIO/no-vorbis.ogg" bs=1 seek=29 conv=notrunc 2>/dev/null
cp "$AUDIO/s.ogg" "$AUDIO/segments-ff.ogg" && printf '\377' | dd of="$AUDIO/segments-ff.ogg" bs=1 seek=26 conv=notrunc 2>/dev/null
# The WAVE openers start from the same files (copied before either target adds to its corpus).
WAVE="$BUILD/corpus-waveopen"
fresh_corpus "$WAVE" "$AUDIO"
run fuzz_audiofiles "$AUDIO" 65536
run fuzz_waveopen "$WAVE" 65536

# Compressed and foreign audio: the first byte of each seed picks the extension
# (0 .wav, 1 .avi, 2 .mp3, 3 .mpg, 4 .mus, 5 .ogg); damaged copies with sizes past the end.
MEDIA="$BUILD/corpus-mediareaders"
fresh_corpus "$MEDIA"
MTMP="$(mktemp -d)"
sox -n -r 8000 -c 1 -b 16 "$MTMP/src.wav" synth 0.3 sine 300
seed() { { printf "\\x0$1"; cat "$2"; } > "$MEDIA/$3"; }
# Each seed is made by a command of its own: under `set -e` one that fails ends the run
# (MPEG audio layer II takes 16 kHz and up, so twolame gets the tone at 32 kHz).
sox "$MTMP/src.wav" -e ima-adpcm "$MTMP/ima.wav"
seed 0 "$MTMP/ima.wav" ima
sox "$MTMP/src.wav" -e ms-adpcm "$MTMP/ms.wav"
seed 0 "$MTMP/ms.wav" ms
sox "$MTMP/src.wav" -e gsm-full-rate "$MTMP/gsm.wav"
seed 0 "$MTMP/gsm.wav" gsm
sox "$MTMP/src.wav" -e floating-point -b 64 "$MTMP/f64.wav"
seed 0 "$MTMP/f64.wav" f64
ffmpeg -v error -y -i "$MTMP/src.wav" -c:a mp2 -f wav "$MTMP/mp2in.wav"
seed 0 "$MTMP/mp2in.wav" mp2in
ffmpeg -v error -y -f lavfi -i color=s=16x16:d=0.3 -i "$MTMP/src.wav" -shortest -c:v mjpeg -c:a pcm_s16le \
  "$MTMP/a.avi"
seed 1 "$MTMP/a.avi" avi
lame --quiet -b 96 "$MTMP/src.wav" "$MTMP/a.mp3"
seed 2 "$MTMP/a.mp3" mp3
sox "$MTMP/src.wav" -r 32000 "$MTMP/src32k.wav"
twolame --quiet -b 64 "$MTMP/src32k.wav" "$MTMP/a.mp2"
[ -s "$MTMP/a.mp2" ] || { echo "fuzz.sh: twolame made no MPEG seed" >&2; exit 1; }
seed 3 "$MTMP/a.mp2" mpg
{ printf 'MusiFile\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\3\0\0\0\0\0\0\0\4\0\0\0'; cat "$MTMP/a.mp2"; printf 'TAIL'; } > "$MTMP/a.mus"
seed 4 "$MTMP/a.mus" mus
oggenc -Q -q 0 "$MTMP/src.wav" -o "$MTMP/a.ogg"
seed 5 "$MTMP/a.ogg" ogg
cp "$MEDIA/ima" "$MEDIA/ima-data-ff" && put32 "$MEDIA/ima-data-ff" 1 4294967295
cp "$MEDIA/mp2in" "$MEDIA/mp2in-fmt-big" && put32 "$MEDIA/mp2in-fmt-big" 17 100000
head -c 700 "$MEDIA/mp3" > "$MEDIA/mp3-cut"
rm -rf "$MTMP"
run fuzz_mediareaders "$MEDIA" 65536

PROJECT="$BUILD/corpus-project"
fresh_corpus "$PROJECT" tests/storage/ProjectFuzzCorpus
run fuzz_project "$PROJECT" 65536 -rss_limit_mb=2048
EFFECTS="$BUILD/corpus-project-effects"
fresh_corpus "$EFFECTS" tests/storage/ProjectFuzzCorpus
QOR_FUZZ_SEED_DIR="$EFFECTS" run fuzz_project_effects "$EFFECTS" 65536 -rss_limit_mb=2048
# The delete-project dialog's list of the files a project names, on the same seeds.
REFS="$BUILD/corpus-projectfilerefs"
fresh_corpus "$REFS" tests/storage/ProjectFuzzCorpus
run fuzz_projectfilerefs "$REFS" 65536

EDL="$BUILD/corpus-edl"
fresh_corpus "$EDL" fuzz/EdlSeeds
run fuzz_edl "$EDL" 16384

INI="$BUILD/corpus-profile"
fresh_corpus "$INI" fuzz/IniSeeds
run fuzz_profile "$INI" 16384

SKIN="$BUILD/corpus-skinbitmaps"
fresh_corpus "$SKIN"
ffmpeg -v error -y -f lavfi -i testsrc=s=8x6 -frames:v 1 -pix_fmt bgr24 "$SKIN/rgb24.bmp"
ffmpeg -v error -y -f lavfi -i testsrc=s=7x5 -frames:v 1 -pix_fmt pal8 "$SKIN/pal8.bmp"
ffmpeg -v error -y -f lavfi -i testsrc=s=16x8 -frames:v 1 "$SKIN/small.jpg"
run fuzz_skinbitmaps "$SKIN" 16384

SKINBMP="$BUILD/corpus-skinbmp"
fresh_corpus "$SKINBMP" fuzz/SkinSeeds
cp "$SKIN"/*.bmp "$SKINBMP"/
rm -f "$SKINBMP"/*.ini
run fuzz_skinbmp "$SKINBMP" 16384

SKINTEXT="$BUILD/corpus-skintext"
fresh_corpus "$SKINTEXT"
cp fuzz/SkinSeeds/*.ini "$SKINTEXT"/
run fuzz_skintext "$SKINTEXT" 65536

# The arrangement skin (vip.ini): the default skin's description lines as a seed.
VIPSKIN="$BUILD/corpus-vipskin"
fresh_corpus "$VIPSKIN"
sed -n 's/^ini //p' res/skins/vip.skin > "$VIPSKIN/vip.ini"
run fuzz_vipskin "$VIPSKIN" 65536

TOOLBAR="$BUILD/corpus-toolbarfile"
fresh_corpus "$TOOLBAR" fuzz/ToolbarSeeds
run fuzz_toolbarfile "$TOOLBAR" 16384

# TOC files (.TOC text, .TCX stored form): every line kind, address errors, an
# unclosed title, a FILE word without quotes; the stored form of the full seed.
TOC="$BUILD/corpus-toc"
fresh_corpus "$TOC" fuzz/TocSeeds
run fuzz_toc "$TOC" 16384

# Video and bitmap files (the first byte picks the reader): a JPEG video container,
# one with an empty frame, one at 30 fps, a 2-colour core-header bitmap, a packed
# 24-bit bitmap; a container whose frame table is cut off.
VIDEO="$BUILD/corpus-videofiles"
fresh_corpus "$VIDEO" fuzz/VideoSeeds
head -c 150 "$VIDEO/clip.bkv" > "$VIDEO/cut.bkv"
run fuzz_videofiles "$VIDEO" 16384

# CD project files (.TCD): three entries with texts, and one that claims more
# entries than it holds.
CDPROJECT="$BUILD/corpus-cdproject"
fresh_corpus "$CDPROJECT" fuzz/CdProjectSeeds
run fuzz_cdproject "$CDPROJECT" 16384

# CD drive map files (CDImport.cfg): an image drive and a device drive.
DRIVEMAP="$BUILD/corpus-drivemap"
fresh_corpus "$DRIVEMAP" fuzz/DriveMapSeeds
run fuzz_drivemap "$DRIVEMAP" 16384

# The control-surface panel library's controller profiles (.cps).
PANELPROFILE="$BUILD/corpus-panelprofile"
fresh_corpus "$PANELPROFILE" fuzz/PanelProfileSeeds
run fuzz_panelprofile "$PANELPROFILE" 16384

# Fade shape files (".crv"): amounts, types, point lines in and out of order and range.
CRV="$BUILD/corpus-crv"
fresh_corpus "$CRV" fuzz/CrvSeeds
run fuzz_crv "$CRV" 4096

# Session files (".QOR"): window lines of every kind, end lines, an unclosed quote,
# an overlong line and name, short lines; window lines that name sessions which name
# the input again or themselves, and a wave file (the target follows them in its own
# scratch folder).
SESSION="$BUILD/corpus-session"
fresh_corpus "$SESSION" fuzz/SessionSeeds
run fuzz_session "$SESSION" 4096

# "cson" chunks (rate byte, then track index, block duration, count, colours):
# a fitting one, another duration, a count past the chunk, a track index past the
# tracks, a negative index.
COLORS="$BUILD/corpus-wavecolors"
fresh_corpus "$COLORS"
cson() {  # file rate index duration count words
  local f="$COLORS/$1" i
  printf "\\x$(printf %02x "$2")" > "$f"
  for i in "$3" "$4" "$5"; do
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((i & 255)) $((i >> 8 & 255)) $((i >> 16 & 255)) $((i >> 24 & 255)))" >> "$f"
  done
  head -c "$((4 * $6))" /dev/zero | tr "\\0" "\\125" >> "$f"
}
cson fits 0 1 50 14 14
cson duration 0 0 40 14 14
cson count 1 0 50 100 3
cson index 0 7 50 2 2
cson negative 2 -1 50 2 2
cson lowrate 3 0 50 2 2
run fuzz_wavecolors "$COLORS" 4096

# Standard MIDI files: format 0 with running status across a tempo meta, format 1
# with a conductor, SysEx and a text, a SMPTE division, a RIFF "RMID" wrapper.
SMF="$BUILD/corpus-smf"
fresh_corpus "$SMF" fuzz/SmfSeeds
run fuzz_smf "$SMF" 16384

# Project drum maps (LIST "mdrl"): a whole map, one cut after 40 entries, a short header.
DRUMMAPS="$BUILD/corpus-drummaps"
fresh_corpus "$DRUMMAPS" fuzz/DrumMapSeeds
run fuzz_drummaps "$DRUMMAPS" 65536
DRUMMAPFILES="$BUILD/corpus-drummapfiles"
fresh_corpus "$DRUMMAPFILES" fuzz/DrumMapFileSeeds
run fuzz_drummapfiles "$DRUMMAPFILES" 65536

# Panner and speaker setup files: a stereo panner file, a 5.1 speaker setup, a
# current panner file with a cut section name and an old one with indexed keys.
SURROUND="$BUILD/corpus-surroundfiles"
fresh_corpus "$SURROUND" fuzz/SurroundSeeds
run fuzz_surroundfiles "$SURROUND" 16384
# The mixer's setup files (.mis, first byte 'M') and snapshot images (recorded size,
# then zlib data: whole, cut, and with a size beyond the data) on fuzz/MixerSeeds.
MIXER="$BUILD/corpus-mixerfiles"
fresh_corpus "$MIXER" fuzz/MixerSeeds
run fuzz_mixerfiles "$MIXER" 16384

# The dynamics dialogs' preset files: a compressor preset and a declipping preset.
DYNPRESETS="$BUILD/corpus-dynamicspresets"
fresh_corpus "$DYNPRESETS" fuzz/DynamicsPresetSeeds
run fuzz_dynamicspresets "$DYNPRESETS" 16384

# The FFT filter's preset files: a text file with "Range" and its curve file.
SPECPRESETS="$BUILD/corpus-spectralpresets"
fresh_corpus "$SPECPRESETS" fuzz/SpectralPresetSeeds
run fuzz_spectralpresets "$SPECPRESETS" 16384

# Analysis window files: a spectrogram setup, a garbled one (kind, FFT size, ranges out
# of range), one without its Factors section; palettes whole, with a cut line and with
# an empty line.
VISUAL="$BUILD/corpus-visualfiles"
fresh_corpus "$VISUAL" fuzz/VisualSeeds
run fuzz_visualfiles "$VISUAL" 8192

# DirectX chain chunks: the current form with its fill, the named, class-id and index
# forms (the first byte picks the reader), and the current form read into an offline chain.
DXCHAINS="$BUILD/corpus-dxchains"
fresh_corpus "$DXCHAINS" fuzz/DxChainSeeds
run fuzz_dxchains "$DXCHAINS" 4096
# The SysEx editor's hexadecimal byte texts (no seeds needed: any text will do).
HEXBYTES="$BUILD/corpus-hexbytes"
fresh_corpus "$HEXBYTES"
run fuzz_hexbytes "$HEXBYTES" 4096
# Chain presets (".plg"): a snapshot blob as a file, seeded with the chain chunks
# (their current form is the preset's layout after the form byte).
CHAINPRESETS="$BUILD/corpus-chainpresets"
fresh_corpus "$CHAINPRESETS" fuzz/DxChainSeeds
run fuzz_chainpresets "$CHAINPRESETS" 4096
# The header probes of the audio files a TOC names: 16-bit stereo WAVE and AIFF, a
# 48 kHz WAVE (the first byte: 0 the file's own size, 1 a larger one as a cut file).
CDPROBES="$BUILD/corpus-cdprobes"
fresh_corpus "$CDPROBES" fuzz/CdProbeSeeds
run fuzz_cdprobes "$CDPROBES" 16384

# Plug-in states: a preset (fxp), a bank of two programs, a chunk bank, a preset whose
# parameter count passes its end; the plug-in list's cache file with an entry and a
# parameter line.
PLUGINSTATE="$BUILD/corpus-pluginstate"
fresh_corpus "$PLUGINSTATE"
python3 - "$PLUGINSTATE" <<'PY'
import struct, sys
d = sys.argv[1]
def program(params, name=b"Seed"):
    body = b"FxCk" + struct.pack(">iii", 1, 0x51746573, 1) + struct.pack(">i", len(params)) + name.ljust(28, b"\0")
    body += b"".join(struct.pack(">f", p) for p in params)
    return b"CcnK" + struct.pack(">i", len(body)) + body
def bank(kind, rest, count):
    body = kind + struct.pack(">iiii", 1, 0x51746573, 1, count) + bytes(128) + rest
    return b"CcnK" + struct.pack(">i", len(body)) + body
open(d + "/preset.fxp", "wb").write(program([0.25, 0.5, 1.0]))
open(d + "/bank.fxb", "wb").write(bank(b"FxBk", program([0.1, 0.2]) + program([0.3, 0.4]), 2))
open(d + "/chunk.fxb", "wb").write(bank(b"FBCh", struct.pack(">i", 8) + b"CHUNKDAT", 1))
open(d + "/params-past.fxp", "wb").write(program([0.5])[:-4].replace(struct.pack(">i", 1) + b"Seed", struct.pack(">i", 100000) + b"Seed"))
open(d + "/cache.ini", "wb").write(b"IniVersion=3\r\nDirectoryRecursionDepth=2\r\n\"/tmp\",1,\"Tmp\",\"x\"\r\n:Parameter 1 1 2 3 4 5 6 7 8\r\n")
PY
run fuzz_pluginstate "$PLUGINSTATE" 16384

# CUE sheets beside a small BIN image, written as libcdio reads them (the image under
# the sheet's FILE name): the sheets of fuzz/CueSheetSeeds (one track, three with a pause,
# indexes, ISRCs and CD-TEXT, 99 tracks, track numbers 0 and 100, an image of a name of
# its own, a track past the image's end) and, made here, an 8000-byte title and noise.
# The run must open discs and read their tracks: a corpus that fails before a track is
# read fails the script.
CUE="$BUILD/corpus-cuesheet"
fresh_corpus "$CUE" fuzz/CueSheetSeeds
{ printf 'TITLE "'; head -c 8000 /dev/zero | tr '\0' x; printf '"\nFILE "a.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'; } > "$CUE/title.cue"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 2654435761 >> 13) & 255 for i in range(600)))' > "$CUE/noise.cue"
CUE_COUNTS="$BUILD/fuzz_cuesheet-counts"
rm -f "$CUE_COUNTS"
# A leak inside libcdio's sheet parser is left out (fuzz/CueSheetFuzz.lsan says which).
QOR_CUE_FUZZ_COUNTS="$CUE_COUNTS" LSAN_OPTIONS="suppressions=$PWD/fuzz/CueSheetFuzz.lsan" \
  run fuzz_cuesheet "$CUE" 16384

# Library files read for their dynamic symbols: small shared objects built here with a
# GNU hash table, a SysV one and both, one stripped of its section headers' names, and
# an executable.
ELF="$BUILD/corpus-elfexports"
fresh_corpus "$ELF"
printf 'int ZintaroSynthesizer(int c) { return c; }\nint VSTPluginMain(void) { return 1; }\n' > "$ELF/lib.c"
for style in gnu sysv both; do
  cc -shared -fPIC -O1 -Wl,--hash-style=$style -o "$ELF/lib-$style.so" "$ELF/lib.c"
done
cc -shared -fPIC -O1 -s -o "$ELF/lib-stripped.so" "$ELF/lib.c"
printf 'int main(void) { return 0; }\n' > "$ELF/main.c"
cc -O1 -o "$ELF/program" "$ELF/main.c"
rm "$ELF/lib.c" "$ELF/main.c"
run fuzz_elfexports "$ELF" 65536

# Every target has ended and passed; every target the build defines has run.
wait
report_ended
failed=0
for t in "${RAN[@]}"; do
  rc=$(cat "$LOGS/$t.rc" 2>/dev/null || echo missing)
  [ "$rc" = 0 ] || { echo "fuzz.sh: the fuzz target $t failed ($rc): $LOGS/$t.log" >&2; failed=1; }
done
[ $failed -eq 0 ] || exit 1
# The CUE sheets' run, ended now, must have opened discs and read their tracks.
read -r CUE_OPENED CUE_TRACKS < "$CUE_COUNTS" || true
if [ "${CUE_OPENED:-0}" -eq 0 ] || [ "${CUE_TRACKS:-0}" -eq 0 ]; then
  echo "fuzz.sh: fuzz_cuesheet opened ${CUE_OPENED:-0} discs and read ${CUE_TRACKS:-0} tracks: its inputs never reach a track" >&2
  exit 1
fi
for t in "${TARGETS[@]}"; do
  case " ${RAN[*]} " in *" $t "*) ;; *) echo "fuzz.sh: the fuzz target $t was not run" >&2; exit 1 ;; esac
done
