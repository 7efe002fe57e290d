#include "media/MediaStreamImport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "engine/Lists.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/codec/MediaStreamDecoder.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/files/Text.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

namespace {

constexpr uint32_t kWindowsMediaSource = 0x800000;
// Project flags: a project whose conversions go to one folder, and the folder chosen.
constexpr uint32_t kFolderProjectFlags = 0x180, kFolderChosen = 0x200;

std::string StreamExt(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t sep = path.find_last_of("\\/");
    return dot == std::string::npos || (sep != std::string::npos && dot < sep) ? std::string() : path.substr(dot);
}

}  // namespace

int ProbeMediaStreamFile(const char* path) {
    if (!path || !*path) return 0;
    plat::codec::MediaStreamDecoder decoder;
    const int r = decoder.Open(plat::os::ToLocalPath(path));
    if (r == 1) {
        ShowMessage(LoadResString(666, "This file contains no valid audio stream !"), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return r == 0 ? 1 : 0;
}

namespace {
// The target of a conversion for a current project with flag 0x80 or 0x100: the
// stream's name in a folder chosen once for the project (flag 0x200 then) and kept
// program-wide, with no file dialog unless the name is taken. "" when cancelled.
std::string ProjectFolderTarget(ProjektInfo* current, const std::string& path) {
    AudioFileHooks& hooks = GetAudioFileHooks();
    std::string folder = hooks.folderForKind ? hooks.folderForKind(17) : "";
    if (!(current->pi_Flags & (kFolderChosen | 0x80u))) {
        folder = ConversionFolderFor(path);
        if (!BrowseFolderRequester(LoadResString(1089, "Format Conversion to Wave Project..."), &folder) || folder.empty())
            return "";
        current->pi_Flags |= kFolderChosen;
        if (hooks.rememberFolder) hooks.rememberFolder(17, folder);
    }
    if (folder.empty()) GetFolderPart(path, &folder);
    std::string stem, target;
    GetNamePart(path, &stem);
    SetFileExtension(&stem, "", 1);
    JoinPath(folder, stem + ".WAV", &target);
    if (plat::os::EqualsNoCase(target, path)) {
        ShowMessage(LoadResString(1564, "Can't import a wave file as HD-project with the same path and file name! \n"
                                        "Please use menu \"File->Open..->Wave\" or \nselect another file name!"),
                    MB_OK | MB_ICONEXCLAMATION);
        return ChooseImportTarget(path, 17, true);
    }
    std::string tf, tn;
    SplitFolderAndName(target, &tf, &tn);
    if (FindProjekt(tn.c_str(), 1, 0, tf.c_str())) return ChooseImportTarget(path, 17, true);
    if (plat::os::FileExistsWin(target)) {
        char text[700];
        std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), target.c_str());
        if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) return ChooseImportTarget(path, 17, true);
        std::string hdp = target;
        SetExtensionHDP(&hdp, 1);
        plat::os::DeleteFileWin(target);
        plat::os::DeleteFileWin(hdp);
    }
    return target;
}
}  // namespace

ProjektInfo* ImportMediaStreamFile(ProjektInfo* current, const char* pathIn, ProjektInfo*) {
    if (!pathIn || !*pathIn) return nullptr;
    const std::string path = plat::os::ToWindowsPath(pathIn);
    {
        plat::codec::MediaStreamDecoder probe;
        if (probe.Open(plat::os::ToLocalPath(path)) != 0) {
            ShowMessage(std::string(LoadResString(21270, "Wrong file format!")) + "\n" + plat::os::ToLocalPath(path) + ": " +
                            probe.Error(),
                        MB_OK | MB_ICONEXCLAMATION);
            return nullptr;
        }
    }
    if (!current && GI) current = GI->gi_CurrentProject;
    const std::string target = current && (current->pi_Flags & kFolderProjectFlags) ? ProjectFolderTarget(current, path)
                                                                                  : ChooseImportTarget(path, 17, true);
    if (target.empty()) return nullptr;
    return ImportMediaStreamFileAs(path.c_str(), target);
}

namespace {

void PutLe(std::string* b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The header of a PCM (tag 1, 44 bytes) or float (tag 3, 46 bytes: its format chunk
// carries the extension size) WAV file of `dataBytes`.
std::string WavHeaderBytes(int channels, int rate, int bits, bool isFloat, uint32_t dataBytes) {
    const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
    const uint32_t fmtBytes = isFloat ? 18 : 16;
    std::string h = "RIFF";
    PutLe(&h, 4 + 8 + fmtBytes + 8 + dataBytes + (dataBytes & 1), 4);
    h += "WAVEfmt ";
    PutLe(&h, fmtBytes, 4);
    PutLe(&h, isFloat ? 3 : 1, 2);
    PutLe(&h, static_cast<uint32_t>(channels), 2);
    PutLe(&h, static_cast<uint32_t>(rate), 4);
    PutLe(&h, align * static_cast<uint32_t>(rate), 4);
    PutLe(&h, align, 2);
    PutLe(&h, static_cast<uint32_t>(bits), 2);
    if (isFloat) PutLe(&h, 0, 2);
    h += "data";
    PutLe(&h, dataBytes, 4);
    return h;
}

// "X.WAV" -> "X.cut.WAV" (or "X.damaged.WAV"): the name a conversion of a file that
// is cut short (or damaged) goes under.
std::string ShortConversionName(const std::string& target, bool cut) {
    std::string stem = target;
    const std::string ext = StreamExt(target);
    stem.resize(stem.size() - ext.size());
    return stem + (cut ? ".cut" : ".damaged") + (ext.empty() ? std::string(".WAV") : ext);
}

// The free-space check of new wave files for a conversion of `frames` frames into
// `*target`: too little space and the user wants another place, the file dialog names
// the new file and the check runs again. False when there is no room or the user
// cancelled.
bool RoomForConversion(std::string* target, int64_t frames, int channels, int bits, int rate) {
    auto check = GetProjektHooks().checkDiskSpace;
    if (!check) return true;
    std::string folder, name;
    SplitFolderAndName(*target, &folder, &name);
    for (;;) {
        ProjektRequest req{};
        SampleRequest& sr = req.pr_Sample;
        sr.sr_Length = std::max<int64_t>(frames, 1);
        sr.sr_Bits = bits;
        sr.sr_Flags = 0x22 | (channels == 2 ? 0xA0u : SF_SINGLE_CHANNEL);
        sr.sr_Tracks = 1;
        sr.sr_Kind = 1;
        sr.sr_Name = name.c_str();
        sr.sr_Folder = folder.c_str();
        std::snprintf(sr.sr_SourceName, sizeof sr.sr_SourceName, "%s", target->c_str());
        req.pr_SampleRate = rate;
        const int space = check(&req);
        if (space == 0) return false;
        if (space != 2) return true;
        if (!SelectFileRequester(21271, &folder, &name, 21265) || name.empty()) return false;
        JoinPath(folder, name, target);
    }
}

}  // namespace

ProjektInfo* ImportMediaStreamFileAs(const char* pathIn, const std::string& targetIn, MediaStreamConversion* result) {
    MediaStreamConversion own;
    MediaStreamConversion& r = result ? *result : own;
    r = MediaStreamConversion{};
    if (!pathIn || !*pathIn || targetIn.empty()) return nullptr;
    const std::string path = plat::os::ToWindowsPath(pathIn);
    const std::string local = plat::os::ToLocalPath(path);
    auto refuse = [&](const std::string& why) -> ProjektInfo* {
        r.problem = why;
        if (result) return nullptr;  // the caller says why
        ShowMessage(std::string(LoadResString(21270, "Wrong file format!")) + "\n" + local + ": " + why,
                    MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    };
    plat::codec::MediaStreamDecoder decoder;
    if (decoder.Open(local) != 0) return refuse(decoder.Error());
    const int channels = decoder.Channels();
    using Resolution = plat::codec::MediaStreamDecoder::Resolution;
    const Resolution resolution = decoder.SampleResolution();
    const bool floats = resolution == Resolution::Float;
    const int bits = resolution == Resolution::Int16 ? 16 : resolution == Resolution::Int24 ? 24 : 32;
    const int stated = decoder.StatedBits();
    if (resolution == Resolution::Int24 && stated > 24)
        r.note = "its " + std::to_string(stated) + "-bit samples are converted to 24 bits";
    else if (floats && stated > 32)
        r.note = "its " + std::to_string(stated) + "-bit float samples are converted to 32-bit float";
    r.bits = bits;
    r.isFloat = floats;
    std::string target = targetIn;
    if (!RoomForConversion(&target, decoder.DurationFrames(), channels, bits, decoder.Rate())) {
        r.problem = "there is no room for its wave file";
        return nullptr;
    }

    // The conversion is written under a temporary name and takes the target's name only
    // when it is whole: a short one never stands where a whole one is looked for.
    const std::string temp = target + ".part";
    const std::string localTemp = plat::os::ToLocalPath(temp);
    plat::os::File out;
    if (!plat::os::OpenSideFile(&out, localTemp))
        return refuse("the wave file " + localTemp + " cannot be made (" + std::strerror(errno) + ")");
    const int bytesPerValue = bits / 8;
    constexpr uint32_t kMaxData = 0xFFFFFFFFu - 64;
    // A stream that does not tell its length is converted to its end.
    const int64_t told = decoder.DurationFrames();
    const std::string header = WavHeaderBytes(channels, decoder.Rate(), bits, floats, 0);
    const int64_t headerBytes = static_cast<int64_t>(header.size());
    bool ok = out.Write(header.data(), headerBytes) == headerBytes;
    KeepRunning = 1;
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(told, 1) * channels / 1000 * 2 + 1, INT32_MAX)),
                  21319, 0, 0);
    constexpr int64_t kStepFrames = 512;  // a stop asked for by the user ends within a few ms of audio
    std::vector<int16_t> values16(static_cast<size_t>(kStepFrames * channels));
    std::vector<float> valuesF(floats || bits == 24 ? static_cast<size_t>(kStepFrames * channels) : 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(kStepFrames * channels * bytesPerValue));
    int64_t written = 0;  // frames
    bool limit = false;
    while (ok && KeepRunning) {
        int64_t got = bits == 16 ? decoder.ReadNext(values16.data(), kStepFrames) : decoder.ReadNextFloat(valuesF.data(), kStepFrames);
        if (got <= 0) break;
        if (told > 0) got = std::min(got, told - written);  // beyond the told length: dropped
        const int64_t room = (kMaxData - static_cast<int64_t>(written) * channels * bytesPerValue) / (channels * bytesPerValue);
        if (got > room) got = room, limit = true;
        if (got <= 0) break;
        const size_t n = static_cast<size_t>(got * channels);
        if (bits == 16) {
            for (size_t i = 0; i < n; ++i) {
                bytes[2 * i] = static_cast<uint8_t>(values16[i]);
                bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(values16[i]) >> 8);
            }
        } else if (bits == 24) {
            for (size_t i = 0; i < n; ++i) {
                const int32_t v = static_cast<int32_t>(std::clamp(std::nearbyint(static_cast<double>(valuesF[i]) * 8388608.0), -8388608.0, 8388607.0));
                bytes[3 * i] = static_cast<uint8_t>(v);
                bytes[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                bytes[3 * i + 2] = static_cast<uint8_t>(v >> 16);
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                uint32_t u;
                std::memcpy(&u, &valuesF[i], 4);
                for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(u >> (8 * b));
            }
        }
        const int64_t count = static_cast<int64_t>(n) * bytesPerValue;
        if (out.Write(bytes.data(), count) != count) {
            ok = false;
            break;
        }
        written += got;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(written * channels / 1000 * 2, INT32_MAX)), 1);
        if (limit || (told > 0 && written >= told)) break;
    }
    EndProgress();
    const bool aborted = !KeepRunning;
    KeepRunning = 1;
    const int writeError = errno;
    const uint32_t dataBytes = static_cast<uint32_t>(written * channels * bytesPerValue);
    if (ok) {
        if (dataBytes & 1) ok = out.Write("", 1) == 1;
        ok = ok && out.WriteAt(0, WavHeaderBytes(channels, decoder.Rate(), bits, floats, dataBytes).data(), headerBytes) ==
                       headerBytes;
    }
    ok = out.Close() && ok;
    if (!ok) {
        plat::os::DeleteFileWin(temp);
        return refuse("the wave file " + localTemp + " cannot be written (" + std::strerror(writeError) + ")");
    }
    // What the end of the stream says of the file: cut short or damaged. A told length
    // the stream reaches counts as whole.
    if (!aborted && !(told > 0 && written >= told)) {
        r.damage = decoder.Damage();
        r.cut = decoder.Cut();
    } else if (!aborted) {
        // A stream whose frames carry checksums is checked to its end all the same.
        r.damage = decoder.DamageAfterToldLength();
        r.cut = !r.damage.empty() && decoder.Cut();
    }
    if (limit) r.damage = "longer than a WAV file holds: its first " + std::to_string(written) + " frames are converted";
    if (written == 0) {
        plat::os::DeleteFileWin(temp);
        return refuse(r.damage.empty() ? std::string("its audio stream holds no frame") : r.damage);
    }
    r.file = r.damage.empty() ? target : ShortConversionName(target, r.cut);
    // The wave project of the file is made anew beside it.
    std::string hdp = r.file;
    SetExtensionHDP(&hdp, 1);
    plat::os::DeleteFileWin(hdp);
    if (!plat::os::RenameWin(temp, r.file, true)) {
        const int e = errno;
        plat::os::DeleteFileWin(temp);
        return refuse("the wave file " + plat::os::ToLocalPath(r.file) + " cannot be made (" + std::strerror(e) + ")");
    }
    if (!r.damage.empty() && result == nullptr) {
        // Asked from a window: the user is told what is missing and where what decodes went.
        ShowMessage(local + " is " + r.damage + ".\nWhat decodes of it is converted into " +
                        plat::os::ToLocalPath(r.file) + ".",
                    MB_OK | MB_ICONEXCLAMATION);
    }
    if (!r.note.empty() && result == nullptr) ShowMessage(local + ": " + r.note + ".", MB_OK | MB_ICONINFORMATION);
    ProjektInfo* pi = OpenWaveProjekt(r.file.c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    if (!pi) {
        r.problem = "its conversion " + plat::os::ToLocalPath(r.file) + " cannot be opened";
        return nullptr;
    }
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // New wave files carry the Broadcast Wave description set up for them, whose
    // coding history names the conversion.
    if (track && track->si_Extension) {
        if (!(track->si_TrackFlags2 & TF2_BWF)) InitBextForTrack(pi, track);
        if (track->si_TrackFlags2 & TF2_BWF) {
            char line[160];
            std::snprintf(line, sizeof line, "%c%cACM codec %dHz %dBit %s - Qorvane", '\r', '\n', pi->pi_SampleRate, bits,
                          channels > 1 ? "Stereo" : "Mono");
            const std::string history = track->si_Extension->se_CodingHistory ? track->si_Extension->se_CodingHistory : "";
            SetCodingHistory(track, (history + line).c_str(), 0);
        }
    }
    const std::string ext = StreamExt(path);
    if (strcasecmp(ext.c_str(), ".wma") == 0 || strcasecmp(ext.c_str(), ".asf") == 0) pi->pi_SampleFlags |= kWindowsMediaSource;
    pi->pi_Changed = 0;  // built on its own new wave file
    return pi;
}

void InstallMediaStreamHooks() {
    AudioFileHooks& af = GetAudioFileHooks();
    af.isMediaStreamFile = ProbeMediaStreamFile;
    af.importMediaStreamFile = ImportMediaStreamFile;
}
