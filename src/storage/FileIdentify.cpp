// File identification: CheckFile runs its fixed sequence of probes (MIDI, session,
// edit list, CD image, RIFF, decoder, old project headers, AIFF, media stream) and
// fills DetectedFileFormat for audio files. No probe loads or runs a file: every
// kind is recognised by its name and contents only.
#include "storage/FileIdentify.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/memory/Memory.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "platform/audio/WavHeader.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Text.h"
#include "platform/os/threads/Thread.h"
#include "storage/open/AiffImport.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/ChunkIo.h"
#include "storage/wave/StorageReaders.h"

using namespace plat::os;

namespace {
// Shared by the whole program through GetDetectedFileFormat. It is not cleared when an
// identification starts: a project form, MIDI or session result leaves the values of an earlier
// file in place, so read it only after a result that fills it, such as FT_WAVE or FT_OLD_HDP.
DetectedFileFormat g_detected{};
// With the 100 ms pause in CheckFile this gives at most 51 opens and about five seconds of
// waiting.
constexpr int kReopenRetries = 50;

// False for a null handle and for a short read, so callers need no null check of their own and
// never compare bytes that were not read. A short read may still have moved the position.
bool ReadExact(MmioHandle h, void* buf, int64_t n) { return h && MmioRead(h, buf, n) == n; }

// The first known chunk in file order decides, not the order of the table. A file without a "TRUV"
// form, or with no known chunk in it, gives 0, and CheckRiffFile then tries it as a WAVE file.
FileTypeCode ProjectFormKind(MmioHandle h) {
    int64_t body = 0, end = 0;
    if (!FindRiffForm(h, FourCC("TRUV"), &body, &end)) return 0;
    FileTypeCode result = 0;
    WalkChunks(h, body, end, 1 << 20, [&](const ChunkRef& c) {
        static const struct {
            const char* id;
            FileTypeCode code;
        } kinds[] = {{"SVIP", FT_VIP}, {"SHDP", FT_HDP}, {"SRAP", FT_RAP},
                     {"SOBJ", FT_OBJ}, {"SMIX", FT_MIX}, {"TMIX", FT_TRK}};
        for (const auto& k : kinds)
            if (c.id == MakeFourCC(k.id[0], k.id[1], k.id[2], k.id[3])) {
                result = k.code;
                return false;
            }
        return true;
    });
    return result;
}
}  // namespace

DetectedFileFormat& GetDetectedFileFormat() { return g_detected; }

// Reads field by field, so neither host byte order nor struct layout matters. The signed fields
// keep their bit pattern: FF FF FF FF becomes -1, and EncodeDetectedFileFormat turns it back into
// the same four bytes.
void DecodeDetectedFileFormat(const uint8_t bytes[28], DetectedFileFormat* df) {
    df->df_Type = static_cast<int32_t>(GetLe32(bytes));
    df->df_Bits = static_cast<int32_t>(GetLe32(bytes + 4));
    df->df_Bytes = static_cast<int32_t>(GetLe32(bytes + 8));
    df->df_Channels = static_cast<int32_t>(GetLe32(bytes + 12));
    df->df_Length = static_cast<int32_t>(GetLe32(bytes + 16));
    df->df_Rate = static_cast<int32_t>(GetLe32(bytes + 20));
    df->df_Flags = GetLe32(bytes + 24);
}

void EncodeDetectedFileFormat(const DetectedFileFormat& df, uint8_t bytes[28]) {
    PutLe32(bytes, static_cast<uint32_t>(df.df_Type));
    PutLe32(bytes + 4, static_cast<uint32_t>(df.df_Bits));
    PutLe32(bytes + 8, static_cast<uint32_t>(df.df_Bytes));
    PutLe32(bytes + 12, static_cast<uint32_t>(df.df_Channels));
    PutLe32(bytes + 16, static_cast<uint32_t>(df.df_Length));
    PutLe32(bytes + 20, static_cast<uint32_t>(df.df_Rate));
    PutLe32(bytes + 24, df.df_Flags);
}

int32_t GetDetectedLength() { return g_detected.df_Length; }
void SetDetectedLength(int32_t length) { g_detected.df_Length = length; }

// Sets all seven fields, so nothing of an earlier file survives; the sample format is fixed at 16
// bits in 2 bytes with no flags.
void SetDetectedFormat(int32_t type, int32_t length, int32_t rate, int32_t channels) {
    g_detected.df_Type = type;
    g_detected.df_Length = length;
    g_detected.df_Rate = rate;
    g_detected.df_Channels = channels;
    g_detected.df_Bits = 16;
    g_detected.df_Bytes = 2;
    g_detected.df_Flags = 0;
}

// A match leaves the position behind the bytes read; the position is put back only after a
// complete but unsuccessful comparison. CheckFile therefore rewinds by itself before the next
// probe.
int IsMidiFile(MmioHandle h) {
    uint8_t b[12];
    const int64_t at = h ? h->pos : 0;
    if (!ReadExact(h, b, 4)) return 0;
    if (std::memcmp(b, "MThd", 4) == 0) return 1;
    // The second read adds the four size bytes, which are not checked, and the form type at offset
    // 8. It happens only after "RIFF" matched.
    if (std::memcmp(b, "RIFF", 4) == 0 && ReadExact(h, b + 4, 8) && std::memcmp(b + 8, "RMID", 4) == 0) return 1;
    MmioSeek(h, at, 0);
    return 0;
}

int IsCdImageFile(MmioHandle h) {
    if (!h) return 0;
    uint8_t b[4];
    MmioSeek(h, 0, 0);
    const bool yes = ReadExact(h, b, 4) && std::memcmp(b, "CDif", 4) == 0;
    MmioSeek(h, 0, 0);
    return yes ? 1 : 0;
}

// Name and contents must both match. The extension is tested first, so the handle of any other
// file is neither read nor moved.
int IsSessionFile(MmioHandle h, const char* path) {
    if (!h || !path || !EqualsNoCase(GetExtension(path), ".QOR")) return 0;
    char b[10];
    MmioSeek(h, 0, 0);
    // The text fills the buffer without a terminating zero, which is why it is compared by length
    // and not as a string.
    const bool yes = ReadExact(h, b, 10) && std::memcmp(b, "MainWindow", 10) == 0;
    MmioSeek(h, 0, 0);
    return yes ? 1 : 0;
}

// A result of 0 covers three cases: no RIFF file of a known kind, a WAVE left to other decoders,
// and a WAVE refused with a message. Project forms return before the detected record is touched.
FileTypeCode CheckRiffFile(MmioHandle h) {
    if (!h) return 0;
    if (FileTypeCode kind = ProjectFormKind(h)) return kind;
    plat::audio::WavLayout w;
    const plat::audio::WavProblem problem = plat::audio::ReadWavLayout(h, &w);
    using plat::audio::WavProblem;
    // Leaves without a message, because every file that is not a WAVE at all passes through here.
    if (problem == WavProblem::NotWave) return 0;
    // Must stand before the switch, where Unsupported gives 0.
    if (problem == WavProblem::Unsupported && w.tag == 80) return FT_WAVE_MPEG;
    // 64-bit float data: not defective, the decoders of compressed sources read it.
    if (problem == WavProblem::BlockAlign && w.tag == 3 && w.bits == 64 && w.channels > 0 &&
        w.blockAlign == w.channels * 8)
        return 0;
    auto refuse = [&](int id, const char* text) {
        ShowMessage(h->path + ":\n" + plat::audio::WavProblemText(problem, w) + "\n\n" + LoadResString(id, text),
                    MB_OK | MB_ICONSTOP);
        return 0;
    };
    switch (problem) {
        case WavProblem::None: break;
        case WavProblem::NoFormat: return refuse(21232, "The wave file is defective!");
        case WavProblem::FormatCut: return refuse(21392, "Failed to read format chunk!");
        case WavProblem::Unsupported: return 0;  // other decoders may take it
        case WavProblem::NoData: return refuse(21391, "WAVE file has no data chunk !");
        default: return refuse(21232, "The wave file is defective!");
    }
    DetectedFileFormat& df = g_detected;
    const int32_t channels = w.channels, blockAlign = w.blockAlign, bits = w.bits;
    df.df_Bits = bits;
    df.df_Channels = channels;
    df.df_Rate = static_cast<int32_t>(w.rate);
    df.df_Flags = SF_RIFF | (channels == 1 ? SF_SINGLE_CHANNEL : channels == 2 ? SF_STEREO : 0);
    df.df_Type = FT_WAVE;
    // Bytes of whole frames present: a size past the end of the file (a file cut short)
    // counts only what is there.
    df.df_Length = static_cast<int32_t>(std::clamp<int64_t>(w.dataBytes, 0, INT32_MAX));
    // Callers that get a WAVE kind find the handle at the first sample byte.
    MmioSeek(h, w.dataOffset, 0);
    FileTypeCode result = FT_WAVE;
    // At 24 and 20 bits the block size tells the layout, with three bytes per sample: 6 is stereo
    // and 3 is mono, while six channels give 18 and stay plain FT_WAVE.
    if (bits == 32)
        result = w.tag == 3 ? FT_WAVE : channels == 2 ? FT_WAVE32_STEREO : FT_WAVE32_MONO;
    else if (bits == 24)
        result = blockAlign == 6 ? FT_WAVE24_STEREO : blockAlign == 3 ? FT_WAVE24_MONO : FT_WAVE;
    else if (bits == 20)
        result = blockAlign == 6 ? FT_WAVE20_STEREO : blockAlign == 3 ? FT_WAVE20_MONO : FT_WAVE;
    // 20-bit samples of these kinds lie in three-byte containers, so the record states the
    // container width.
    if (result == FT_WAVE20_STEREO || result == FT_WAVE20_MONO) df.df_Bits = 24;
    if (result) df.df_Type = result;
    return result;
}

// The early probes use the caller's handle and leave it open. From the decoder probe on the file
// is known by name only, and the handle is a new one or null. A null `*handle` is allowed on
// entry; each probe copes with it.
FileTypeCode CheckFile(MmioHandle* handle, const char* path, int strict) {
    if (!handle) return 0;
    const std::string name = path ? path : "";
    const std::string ext = GetExtension(name);
    MmioHandle h = *handle;
    if (h && IsMidiFile(h)) return FT_MIDI;
    // Synthesizer probe: only a shared library (".so", or ".syn" as the program's
    // "Synth" folder names them; ELF magic) is loaded as one.
    if (h) MmioSeek(h, 0, 0);
    if (h && (EqualsNoCase(ext, ".so") || EqualsNoCase(ext, ".syn")) && GetAudioFileHooks().probeSynthesizer) {
        char magic[4] = {};
        // The literal is split because E is a hexadecimal digit and would otherwise become part of
        // the \x7f escape.
        const bool elf = MmioRead(h, magic, 4) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
        MmioSeek(h, 0, 0);
        if (elf && GetAudioFileHooks().probeSynthesizer(name.c_str())) return FT_SYNTH;
    }
    if (IsSessionFile(h, name.c_str())) return FT_SESSION;
    if (h) MmioSeek(h, 0, 0);
    // The extension alone decides here, even when no handle is open.
    if (EqualsNoCase(ext, ".EDL")) return FT_EDL;
    if (IsCdImageFile(h)) return FT_CDIMAGE;
    const FileTypeCode riff = CheckRiffFile(h);
    // Only the listed kinds end the identification. FT_WAVE_MPEG and the two 32-bit integer kinds
    // go on to the decoder probe together with 0.
    switch (riff) {
        case FT_WAVE24_STEREO: case FT_WAVE24_MONO: case FT_WAVE20_STEREO: case FT_WAVE20_MONO: case FT_WAVE:
        case FT_VIP: case FT_HDP: case FT_RAP: case FT_OBJ: case FT_MIX: case FT_TRK:
            return riff;
        default: break;
    }
    // The caller's pointer is cleared along with the close, so after FT_COMPRESSED it holds no
    // handle and cannot close the old one twice.
    if (h) CloseWaveFile(h);
    *handle = h = nullptr;
    if (!name.empty() && ProbeDecodedSource(name.c_str())) return FT_COMPRESSED;
    // Only the first and the last failure are logged. An empty name skips the loop and leaves the
    // handle null.
    for (int attempt = 0; !name.empty(); ++attempt) {
        h = OpenWaveFile(name, MMIO_READ, 0);
        if (h) break;
        if (attempt == 0) WriteCrashLog("CheckFile: reopen failed", true);
        if (attempt == kReopenRetries) {
            WriteCrashLog("CheckFile: reopen loop failed also", true);
            break;
        }
        plat::os::Sleep(100);
    }
    *handle = h;
    // Decided by name alone, so FT_RAW can come back with a null handle when the reopening failed.
    if (ext.empty() || EqualsNoCase(ext, ".L") || EqualsNoCase(ext, ".R")) return FT_RAW;
    char magic[4];
    if (!h || MmioSeek(h, 0, 0) != 0 || !ReadExact(h, magic, 4)) return 0;
    if (std::memcmp(magic, "TRUV", 4) != 0) {
        if (strict) return 0;
        if (CanImportWithQuickTime(name.c_str())) return FT_AIFF;
        MmioSeek(h, 0, 0);
        // The hook has three answers: 1 accepts, -1 rejects the file altogether, and anything
        // else, like a missing hook, lets it fall back to raw data.
        const int media = GetAudioFileHooks().isMediaStreamFile ? GetAudioFileHooks().isMediaStreamFile(name.c_str()) : 0;
        if (media == 1) return FT_MEDIA;
        if (media == -1) return 0;
        MmioSeek(h, 0, 0);
        return FT_RAW;
    }
    if (!ReadExact(h, magic, 4)) return 0;
    // Captures the buffer by reference and so compares the second four bytes of the file, which
    // have just replaced "TRUV".
    auto is = [&](const char* k) { return std::memcmp(magic, k, 4) == 0; };
    if (is("QORH") || is("QORR")) {
        uint8_t b[28];
        if (!ReadExact(h, b, 28)) return 0;
        DecodeDetectedFileFormat(b, &g_detected);
        return is("QORH") ? FT_OLD_HDP : FT_OLD_RAP;
    }
    if (is("PLAY")) return FT_OLD_PLAY;
    // The trailing blank is part of the tag, since four bytes are compared.
    if (is("VIP ")) return FT_OLD_VIP;
    if (is("VIP2")) return FT_OLD_VIP2;
    if (is("VIP3")) return FT_OLD_VIP3;
    return 0;
}
