#include "media/MediaStreamImport.h"

#include <algorithm>
#include <cstdio>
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
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

namespace {

// The samples pulled from the stream per step (1000 bytes of 16-bit values).
constexpr int64_t kStreamValues = 500;
constexpr uint32_t kWindowsMediaSource = 0x800000;
// Project flags: a project whose conversions go to one folder, and the folder chosen.
constexpr uint32_t kFolderProjectFlags = 0x180, kFolderChosen = 0x200;

std::string StreamExt(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t sep = path.find_last_of("\\/");
    return dot == std::string::npos || (sep != std::string::npos && dot < sep) ? std::string() : path.substr(dot);
}

// Every track of the project to `frames` frames.
bool SetStreamProjectLength(ProjektInfo* pi, int64_t frames) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (!SetSampleSize(t, frames * std::max(1, static_cast<int>(t->si_Channels)), 1, 0)) return false;
    pi->pi_Length = static_cast<int32_t>(frames);
    return true;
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
        if (folder.empty()) GetFolderPart(path, &folder);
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
            ShowMessage(LoadResString(21270, "Wrong file format!"), MB_OK | MB_ICONEXCLAMATION);
            return nullptr;
        }
    }
    if (!current && GI) current = GI->gi_CurrentProject;
    const std::string target = current && (current->pi_Flags & kFolderProjectFlags) ? ProjectFolderTarget(current, path)
                                                                                  : ChooseImportTarget(path, 17, true);
    if (target.empty()) return nullptr;
    return ImportMediaStreamFileAs(path.c_str(), target);
}

ProjektInfo* ImportMediaStreamFileAs(const char* pathIn, const std::string& target) {
    if (!pathIn || !*pathIn || target.empty()) return nullptr;
    const std::string path = plat::os::ToWindowsPath(pathIn);
    plat::codec::MediaStreamDecoder decoder;
    if (decoder.Open(plat::os::ToLocalPath(path)) != 0) {
        ShowMessage(LoadResString(21270, "Wrong file format!"), MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    const int channels = decoder.Channels();
    // A stream that does not tell its length starts at one step and grows as data come.
    const int64_t told = std::min<int64_t>(decoder.DurationFrames(), 0x78000000);
    int64_t length = told > 0 ? told : kStreamValues / channels;
    std::string folder, name;
    SplitFolderAndName(target, &folder, &name);
    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    sr.sr_Length = length;
    sr.sr_Bits = 16;
    sr.sr_Flags = 0x22 | (channels == 2 ? 0xA0u : SF_SINGLE_CHANNEL);
    sr.sr_Tracks = 1;
    sr.sr_Kind = 1;
    sr.sr_Name = name.c_str();
    sr.sr_Folder = folder.c_str();
    std::snprintf(sr.sr_SourceName, sizeof sr.sr_SourceName, "%s", target.c_str());
    req.pr_SampleRate = decoder.Rate();
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    ProjektInfo* pi = OpenRequestedProject(&req);
    if (!pi) return nullptr;
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!track) return nullptr;

    // Pulled step by step into the track until the stream ends or the user aborts.
    KeepRunning = 1;
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(length * channels / 1000 * 2 + 1, INT32_MAX)), 21319, 0, 0);
    std::vector<int16_t> buffer(static_cast<size_t>(kStreamValues));
    int64_t written = 0;  // frames
    bool ok = true;
    while (KeepRunning) {
        const int64_t got = decoder.ReadNext(buffer.data(), kStreamValues / channels);
        if (got <= 0) break;
        int64_t take = got;
        if (told > 0) take = std::min(take, told - written);  // beyond the told length: dropped
        else if (written + take > pi->pi_Length) {
            const int64_t grown = std::min<int64_t>(std::max(2 * static_cast<int64_t>(pi->pi_Length), written + take), 0x78000000);
            if (grown < written + take || !SetStreamProjectLength(pi, grown)) take = std::max<int64_t>(0, pi->pi_Length - written);
        }
        if (take <= 0) break;
        if (!WriteSampleBytes(track, written * channels * 2, buffer.data(), take * channels * 2)) {
            ok = false;
            break;
        }
        written += take;
        SetProgress(static_cast<int32_t>(std::min<int64_t>(written * channels / 1000 * 2, INT32_MAX)), 1);
    }
    EndProgress();
    KeepRunning = 1;
    if (written < pi->pi_Length) SetStreamProjectLength(pi, written);
    // The wave file's header says the length the stream gave, as a recording's does.
    FinishSampleFile(track, pi, -1, 0);
    if (!ok && written == 0) {
        CloseProjekt(pi, 0);
        return nullptr;
    }
    if (pi->pi_Length > 0) CalcAllPeaks(pi, 0, pi->pi_Length);

    if (track->si_Extension && (track->si_TrackFlags2 & TF2_BWF)) {
        char line[160];
        std::snprintf(line, sizeof line, "%c%cACM codec %dHz %dBit %s - Qorvane", '\r', '\n', pi->pi_SampleRate, 16,
                      channels > 1 ? "Stereo" : "Mono");
        const std::string history = track->si_Extension->se_CodingHistory ? track->si_Extension->se_CodingHistory : "";
        SetCodingHistory(track, (history + line).c_str(), 0);
    }
    const std::string ext = StreamExt(path);
    if (strcasecmp(ext.c_str(), ".wma") == 0 || strcasecmp(ext.c_str(), ".asf") == 0) pi->pi_SampleFlags |= kWindowsMediaSource;
    pi->pi_SampleFlags &= ~SF_READER;
    pi->pi_Changed = 0;  // built on its own new wave file
    return pi;
}

void InstallMediaStreamHooks() {
    AudioFileHooks& af = GetAudioFileHooks();
    af.isMediaStreamFile = ProbeMediaStreamFile;
    af.importMediaStreamFile = ImportMediaStreamFile;
}
