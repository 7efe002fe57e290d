/*
 * Builds the text that describes a file to import and decides whether it may be previewed.
 * ImportFileInfoText tries WaveInfo, ReaderInfo and MidiInfo in that order and takes the text of
 * the first that succeeds; if none does, the type comes from the extension and only the size is
 * added. Each of the three fills its output just before returning true, so a failed try leaves
 * nothing for the next one to clear.
 */
#include "media/ImportFileInfo.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "engine/base/Messages.h"
#include "media/AudioReaders.h"
#include "media/CompressedFiles.h"
#include "midi/SmfTempo.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace {

std::string Label(int id, const char* fallback) { return std::string(LoadResString(id, fallback)) + "  "; }

// The result includes the dot. A dot inside a folder name does not count: "C:\a.b\song" gives an
// empty string, "C:\a.b\song.wav" gives ".wav".
std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t sep = path.find_last_of("\\/");
    return dot == std::string::npos || (sep != std::string::npos && dot < sep) ? std::string() : path.substr(dot);
}

// "m:ss.mmm" of a frame count at a rate.
std::string TimeText(int64_t frames, uint32_t rate) {
    if (rate == 0) return "0:00.000";
    // Whole milliseconds, rounded down: 66150 frames at 44100 Hz are 1500 ms, shown as "0:01.500".
    // Minutes are not split into hours, so one hour reads "60:00.000".
    const int64_t ms = frames * 1000 / rate;
    char t[48];
    std::snprintf(t, sizeof t, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return t;
}

std::string LengthLine(int64_t frames, uint32_t rate) {
    char t[96];
    std::snprintf(t, sizeof t, "%s  (%lld Samples)\n", TimeText(frames, rate).c_str(), static_cast<long long>(frames));
    return Label(1074, "Length:") + t;
}

std::string SizeLine(int64_t bytes) {
    char t[64];
    std::snprintf(t, sizeof t, "%lld Bytes\n", static_cast<long long>(bytes));
    return Label(1075, "Size:") + t;
}

// A fixed-width text field of a stored record (not necessarily terminated).
std::string Field(const uint8_t* p, size_t n) {
    // The scan stops at n, so a field filled to its last byte is not read past its end.
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// WAV-family files: their own header, split parts ".W01", ".W02", ... added.
bool WaveInfo(const std::string& path, std::string* out) {
    std::unique_ptr<AudioReader2> reader(CreateWaveInfoReader(path.c_str(), 1));
    if (!reader || reader->CanRead(path.c_str()) != READER_S_OK) return false;
    AudioFileInfo fi{};
    fi.size = sizeof fi;
    if (reader->GetFileInfo(&fi) != READER_S_OK) return false;
    StreamInfo si{};
    const bool pcm = reader->GetFormat(&si, 1) == READER_S_OK && (si.flags & STREAM_PCM_DIRECT);
    int64_t size = plat::os::FileSizeWin(path), length = fi.length;
    const std::string base = path.substr(0, path.size() - ExtensionOf(path).size());
    // Parts are counted from ".W01" up to the first one whose size comes back negative; files
    // numbered after such a gap are left out.
    for (int part = 1; part < 100; ++part) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".W%02d", part);
        const int64_t partSize = plat::os::FileSizeWin(base + ext);
        if (partSize < 0) break;
        size += partSize;
        // A part's bytes join the size in either case, but the length grows here only when the
        // format is not flagged STREAM_PCM_DIRECT; otherwise the reader's length stands. The block
        // size test prevents a division by zero.
        if (!pcm && fi.fileFormat.nBlockAlign) length += partSize / fi.fileFormat.nBlockAlign;
    }
    const ReaderWaveFormat& f = fi.fileFormat;
    std::string text;
    // Bytes 0 and 256 start the description and the originator printed below, so one of them being
    // filled is enough for the Broadcast Wave form.
    const bool bwf = fi.bext[0] || fi.bext[256];
    char line[256];
    if (bwf) {
        std::snprintf(line, sizeof line, "Broadcast Wave %s\n", fi.codecName);
        text += Label(1073, "Type:") + line;
        text += Label(1569, "Description:") + Field(fi.bext, 256) + "\n";
        text += Label(1570, "Originator:") + Field(fi.bext + 256, 32) + "\n";
    } else {
        text += Label(1073, "Type:") + fi.typeName + "\n";
        text += Label(1085, "Codec:") + fi.codecName + "\n";
    }
    const bool isFloat = f.wFormatTag == 3;
    // Rounded down: 176400 bytes per second are 1411 kBit/s.
    const unsigned kbits = static_cast<unsigned>(f.nAvgBytesPerSec * 8u / 1000u);
    std::snprintf(line, sizeof line, "%u Hz, %d Bit%s, %s, %u kBit/s\n", f.nSamplesPerSec, f.wBitsPerSample,
                  isFloat ? " Float" : "", f.nChannels == 1 ? "Mono" : "Stereo", kbits);
    text += Label(1086, "Format:") + line;
    text += LengthLine(length, f.nSamplesPerSec);
    text += SizeLine(size);
    *out = text;
    return true;
}

// Files a reader of another kind takes (MP3, MPEG audio, Ogg Vorbis, AIFF).
bool ReaderInfo(const std::string& path, bool* soundDesigner, std::string* out) {
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> reader(CreateAudioReader(path.c_str(), &kind, 1));
    if (!reader || reader->CanRead(path.c_str()) != READER_S_OK) return false;
    StreamInfo si{};
    if (reader->Open(path.c_str(), nullptr, 0, nullptr) != READER_S_OK || reader->GetFormat(&si, 1) != READER_S_OK) return false;
    *soundDesigner = si.fileKind == 5;
    std::string text = Label(1073, "Type:") + FileKindName(si.fileKind) + "\n";
    if (si.description[0]) text += Label(1086, "Format:") + Field(reinterpret_cast<const uint8_t*>(si.description), sizeof si.description) + "\n";
    text += LengthLine(si.length, si.format.nSamplesPerSec);
    text += SizeLine(plat::os::FileSizeWin(path));
    reader->Close();
    *out = text;
    return true;
}

// A Standard MIDI file: its format, tracks, tempo and length.
bool MidiInfo(const std::string& path, std::string* out) {
    plat::os::File f;
    uint8_t head[14] = {};
    // All 14 header bytes must be read before the tag is compared, so a shorter file is turned
    // down here. Bytes 8 and 9 hold the format, high byte first.
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read) || f.ReadAt(0, head, sizeof head) != sizeof head ||
        std::memcmp(head, "MThd", 4) != 0)
        return false;
    MidiFileSummary s;
    if (!ScanMidiFileInfo(plat::os::ToLocalPath(path), &s)) return false;
    char t[160];
    std::snprintf(t, sizeof t, "MIDI  (Format %d)\n%d Tracks\n%0.3f BPM\n\n", head[8] << 8 | head[9], s.tracks, s.tempo);
    std::string text = Label(1073, "Type:") + t;
    // The length is in milliseconds, so a rate of 1000 makes TimeText return it unchanged: 90500
    // becomes "1:30.500".
    text += LengthLine(s.lengthMs, 1000);
    *out = text;
    return true;
}

}  // namespace

std::string ImportFileInfoText(const std::string& pathIn, bool* previewable) {
    const std::string path = plat::os::ToWindowsPath(pathIn);
    const std::string ext = ExtensionOf(path);
    bool preview = true;
    // The extensions are compared with their dot and without regard to case. A match only rules
    // out the preview; the file is still described below.
    for (const char* refused : {".mus", ".bkv", ".syn", ".vip"})
        if (strcasecmp(ext.c_str(), refused) == 0) preview = false;
    // This goes by the name alone and also matches a path without extension, so such files get no
    // preview whatever they contain.
    if (IsSoundDesignerFile(path.c_str())) preview = false;
    std::string text;
    bool soundDesigner = false;
    // The order matters: a later describer runs only when the earlier ones have failed, and
    // soundDesigner can become true only through ReaderInfo.
    if (!WaveInfo(path, &text) && !ReaderInfo(path, &soundDesigner, &text) && !MidiInfo(path, &text)) {
        // "take.xyz" is described as "XYZ File"; a name without extension, or ending in a bare
        // dot, as "File". Only a to z are raised, other bytes stay as they are.
        const std::string kind = ext.size() > 1 ? ext.substr(1) : std::string();
        std::string upper;
        for (char c : kind) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        text = Label(1073, "Type:") + (upper.empty() ? std::string("File") : upper + " File") + "\n";
        text += SizeLine(plat::os::FileSizeWin(path));
    }
    // Catches a Sound Designer file that its name did not give away but its reader reported as
    // kind 5.
    if (soundDesigner) preview = false;
    if (previewable) *previewable = preview;
    return text;
}
