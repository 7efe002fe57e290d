#include "audio/record/RecordTakes.h"
#include "engine/projects/MediaLinkSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/play/PeakThread.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordUnits.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/open/OpenProjects.h"

namespace {

// Run flag: files open without questions. Open option: an audio file is attached as it is.
constexpr uint32_t kRunOpenWithoutQuestions = 0x20000000, kOpenAttach = 0x40000;

std::string RecordFolder() {
    RecordTakeHooks& h = GetRecordTakeHooks();
    std::string folder = h.recordFolder ? h.recordFolder() : std::string(GetAudioFolder());
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

bool IsOpenWaveProject(const ProjektInfo* pi) {
    if (!pi || !GI) return false;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p == pi) return true;
    return false;
}

// Whether an open project or a file of the record folder has the name.
// The open wave project whose folder and name (without extension) are the path's.
ProjektInfo* OpenProjectNamed(const std::string& pathWithoutExtension) {
    if (!GI) return nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
        std::string own;
        JoinPath(p->pi_Folder, p->pi_Name, &own);
        SetFileExtension(&own, "", 1);
        if (plat::os::EqualsNoCase(own, pathWithoutExtension)) return p;
    }
    return nullptr;
}

bool NameTaken(const std::string& name) {
    const std::string path = RecordFolder() + name;
    return OpenProjectNamed(path) || plat::os::FileExistsWin(path + ".WAV") || plat::os::FileExistsWin(path + ".HDP");
}

bool FloatFiles() {
    const EngineSettings& s = GetEngineSettings();
    return (s.Flags & 0x1000000u) || (s.Flags4 & 0x40u);
}

// A new wave project for one recorded channel: with its file in the record folder, or
// in memory (a RAM target, open flag 0x1 without 0x2) under the name with ".RAP".
ProjektInfo* NewRecordProject(AudioInUnit* u, const std::string& name) {
    const std::string folder = RecordFolder();
    const bool memory = !(u->ru_Format & 0x2u);
    if (!memory) plat::os::CreateFolderWin(folder);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 0;
    r.pr_Sample.sr_Bits = CdDatTo16Bit ? 16 : (FloatFiles() && u->ru_Bits > 16 ? 32 : 16);
    const bool pair = (u->ru_Format & 0x80u) != 0;
    r.pr_Sample.sr_Flags = (memory ? SF_RAM : SF_FILE | SF_RIFF) | (pair ? SF_STEREO : SF_SINGLE_CHANNEL);
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    const std::string file = name + (memory ? ".RAP" : ".WAV");
    r.pr_Sample.sr_Name = file.c_str();
    if (!memory)
        std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s%s", folder.c_str(), file.c_str());
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = (GetEngineSettings().Flags & 0x800000u) ? 44100 : u->ru_Rate;
    r.pr_Tempo = 120.0;
    r.pr_Resolution = 384;
    return CreateProjekt(&r);
}

// Whether an open wave project can take the channel's recording at its end: the same
// rate and layout, a writable file in the record folder, and no new file wanted for
// every take. A project that fails here is left alone and the take goes to a new file.
bool ContinuableTarget(const AudioInUnit* u, const ProjektInfo* wave) {
    const EngineSettings& s = GetEngineSettings();
    const int32_t rate = (s.Flags & 0x800000u) ? 44100 : u->ru_Rate;
    if (wave->pi_SampleRate != rate) return false;
    const SampleInfo* si = HeadOf<SampleInfo>(const_cast<EngineList*>(&wave->pi_TrackList));
    if (!si || !si->si_Extension) return false;
    if (((si->si_Flags & SF_STEREO) != 0) != ((u->ru_Format & 0x80u) != 0)) return false;
    if (wave->pi_Flags & PF_READONLY) return false;
    if (si->si_Bits < 16) return false;
    if (s.Flags4 & 0x10000000u) return false;
    std::string folder = wave->pi_Folder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return plat::os::EqualsNoCase(folder, RecordFolder());
}

// The format word a new record project of the unit gets (memory or file, layout).
uint32_t RecordProjectFormat(const AudioInUnit* u) {
    const bool memory = !(u->ru_Format & 0x2u);
    const bool pair = (u->ru_Format & 0x80u) != 0;
    return (memory ? SF_RAM : SF_FILE | SF_RIFF) | (pair ? SF_STEREO : SF_SINGLE_CHANNEL);
}

// The checks before a take is appended to an existing wave project; each refusal
// shows its message and ends the record start.
int ContinueRecordTarget(const AudioInUnit* u, ProjektInfo* wave) {
    if (wave->pi_Flags & PF_RECORDTARGET) {
        ShowMessage(LoadResString(337, "Record project used twice!"), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    const SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    const bool floatTarget = !CdDatTo16Bit && FloatFiles() && u->ru_Bits > 16;
    const bool floatFile = si && si->si_Bits > 16;
    if (floatTarget && !floatFile) {
        ShowMessage(LoadResString(294), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    if (!floatTarget && floatFile) {
        ShowMessage(LoadResString(293), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    const uint32_t format = RecordProjectFormat(u);
    if ((format ^ wave->pi_SampleFlags) & 0x7FFDFFu) {
        const RecordTakeHooks& h = GetRecordTakeHooks();
        const int viaDialog = h.confirmModeChange ? h.confirmModeChange(wave, format) : -1;
        if (viaDialog < 0 ? !CheckRecordModeChange(wave, format) : !viaDialog) return 0;
    }
    return 1;
}

}  // namespace

RecordTakeHooks& GetRecordTakeHooks() {
    static RecordTakeHooks h;
    return h;
}

std::string& DefaultRecordFileName() {
    static std::string name = "Record";
    return name;
}

void NextFreeRecordFileName(int force) {
    std::string& name = DefaultRecordFileName();
    if (!force && !NameTaken(name)) return;
    std::string title = name;
    if (title.size() >= 2 && std::isdigit(static_cast<unsigned char>(title[title.size() - 1])) &&
        std::isdigit(static_cast<unsigned char>(title[title.size() - 2])))
        title.resize(title.size() - 2);
    if (!NameTaken(name)) return;
    for (int n = 0; n < 100000; ++n) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", n);
        if (!NameTaken(title + digits)) {
            name = title + digits;
            return;
        }
    }
}

std::string RecordFolderPath() { return RecordFolder(); }

int AskNewRecordProject(const ProjektInfo* wave, uint32_t changed, uint32_t channelBits) {
    int textId = 0;
    if (changed & channelBits) textId = 21418;
    else if (changed & 0x3u) textId = 21420;
    if (!textId) return -1;
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(textId, "%s"), wave->pi_Name);
    return TwoChoiceRequester(text, 21419, 21368, nullptr, 0);
}

int CheckRecordModeChange(ProjektInfo* wave, uint32_t formatFlags) {
    if (!wave) return 0;
    const uint32_t d = (formatFlags ^ wave->pi_SampleFlags) & 0x557FFFFFu;
    if (AskNewRecordProject(wave, d, 0xC0u) >= 0) return 0;
    if (d & 0x20u) ShowMessage("Warnung Modus ge\xe4ndert, anderes Wave", MB_OK);
    return 1;
}

bool RecordNameTaken(const std::string& name) { return NameTaken(name); }

int32_t ArmedAudioTracks = 0;
int32_t RecordGroupId = 0;
int32_t RecordTakesIntact = 1;

int PrepareRecordTargets(AudioInUnit* u, int, ProjektInfo* project, int32_t trackIndex) {
    if (!u) return 0;
    const EngineSettings& s = GetEngineSettings();
    const bool vip = project && project->pi_Kind == 2;
    u->ru_StartOffset = 0;
    RecordGroupId = 0;
    for (int k = 0; k < std::max(1, u->ru_ChannelCount) && k < 2; ++k) {
        if (!u->ru_Record[k]) continue;
        u->ru_Take[k].rt_Begin = -1;
        ProjektInfo* wave = u->ru_Wave[k];
        bool further = false;
        if (wave && !IsOpenWaveProject(wave)) wave = nullptr;
        if (wave && (wave->pi_Flags & PF_RECORDTARGET)) {
            wave = nullptr;
            further = true;
        }
        if (wave && !ContinuableTarget(u, wave)) wave = nullptr;
        if (wave && !ContinueRecordTarget(u, wave)) return 0;
        if (!wave) {
            std::string name;
            if (vip) {
                // Each channel is named after its own track (two tracks can share a unit).
                const int32_t track = u->ru_Track[k] >= 0 && u->ru_Track[k] < project->pi_Mode ? u->ru_Track[k] : trackIndex;
                const bool pair = (u->ru_Format & 0x80u) != 0;
                BuildTrackRecordFileName(project, &name, track, u->ru_Format, pair, further ? 2 : 1, RecordNameTaken);
                SetFileExtension(&name, "", 1);
                if (name.empty()) name = u->ru_FileName[k];
            } else {
                // A new file under the default record file name, numbered until it is free.
                NextFreeRecordFileName(1);
                name = DefaultRecordFileName();
            }
            // A file target cannot be written on a CD-ROM.
            const std::string folder = RecordFolder();
            RecordTakeHooks& h = GetRecordTakeHooks();
            if ((u->ru_Format & 0x2u) && h.isCdRomFolder && h.isCdRomFolder(folder)) {
                char text[1024];
                std::snprintf(text, sizeof text, LoadResString(1025, "%s"), folder.c_str());
                ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
                return 0;
            }
            wave = NewRecordProject(u, name);
            if (!wave) return 0;
        }
        wave->pi_Flags |= PF_RECORDTARGET;
        u->ru_Wave[k] = wave;
    }
    u->ru_Flags |= 0x2;
    u->ru_Projekt = nullptr;
    if (vip) {
        // The takes become objects of the project, from the start of its current range
        // (punch recording: from the punch-in marker).
        u->ru_Projekt = project;
        const int32_t rangeStart = std::min(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
        u->ru_StartOffset = std::max(0, rangeStart);
        if (s.Flags & 0x4u) {
            const MarkerListEntry* in = FindMarkerWithFlags(project, kPunchInFlag);
            u->ru_StartOffset = in ? in->mle_Start : std::max(0, rangeStart);
            u->ru_Punch[0].rp_In = u->ru_Punch[1].rp_In = u->ru_StartOffset;
        }
        u->ru_Position = std::max(0, rangeStart);
        for (int l = 0; l < 2; ++l)
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&project->pi_MarkerLists[l]); m; m = NextOf(m))
                m->mle_Flags &= ~0x40u;
    }
    for (int k = 0; k < 2; ++k) {
        u->ru_SI[k] = u->ru_PeakSI[k] = nullptr;
        u->ru_LiveId[k] = 0;
        if (!u->ru_Record[k] || !u->ru_Wave[k]) continue;
        ProjektInfo* wave = u->ru_Wave[k];
        SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
        if (!si) return 0;
        u->ru_SI[k] = si;
        u->ru_PeakSI[k] = si->si_PeakSample;
        const int32_t width = std::max(1, si->si_ElementBytes);
        const int64_t pairFactor = (u->ru_Format & 0x80u) ? 2 : 1;
        u->ru_FilePos[k] = static_cast<int64_t>(wave->pi_Length) * width * pairFactor;
        u->ru_Samples[k] = static_cast<uint32_t>(wave->pi_Length);
        u->ru_StartSamples[k] = wave->pi_Length;
        u->ru_Values[k] = u->ru_StartSize[k] = si->si_Size;
        // The peaks of what the file held already stand; the run adds the rest.
        u->ru_PeakPos[k] = static_cast<int32_t>(si->si_Size / ((si->si_TrackFlags2 & TF2_ASYMMETRIC) ? 64 : 128));
        u->ru_PunchStart[k] = u->ru_PunchEnd[k] = wave->pi_Length;
        for (int l = 0; l < 2; ++l)
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[l]); m; m = NextOf(m))
                m->mle_Flags &= ~0x40u;
        ResetRecordCacheSample(si, wave->pi_Length, u->ru_FilePos[k] / 128);
    }
    RecordTakesIntact = 1;
    return 1;
}

ProjektInfo* OpenTrackRecordFile(ProjektInfo* project, int32_t trackIndex, uint32_t formatFlags, int stereo, int open) {
    std::string name;
    BuildTrackRecordFileName(project, &name, trackIndex, formatFlags, stereo, 0);
    if (name.empty()) return nullptr;
    const std::string file = name;
    SetFileExtension(&name, "", 1);
    if (ProjektInfo* p = OpenProjectNamed(RecordFolder() + name)) return p;
    // A record file of an earlier session that no project holds: opened from the
    // record folder (the wave project's own file, else the WAV of that name), so that
    // the run goes on at its end.
    RecordRunHooks& h = GetRecordRunHooks();
    if (!open || !h.openFileByType) return nullptr;
    std::string path = RecordFolder() + file;
    if (h.changeRunFlags) h.changeRunFlags(kRunOpenWithoutQuestions, 0);
    ProjektInfo* opened = nullptr;
    if (plat::os::FileExistsWin(path)) {
        opened = h.openFileByType(path, kOpenAttach);
    } else {
        SetFileExtension(&path, ".WAV", 1);
        if (plat::os::FileExistsWin(path)) opened = h.openFileByType(path, kOpenAttach);
    }
    if (h.changeRunFlags) h.changeRunFlags(0, kRunOpenWithoutQuestions);
    return opened;
}

int PrepareTrackRecordFiles(ProjektInfo* project) {
    ClearRecordedWaveProjectMarks();
    ResetInputUnitChannels(nullptr);
    if (!project) return 0;
    const EngineSettings& s = GetEngineSettings();
    if ((s.Flags & 0x8u) && PunchState != 0x20) return 1;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t), ++index) {
        if (!(t->si_TrackFlags & kTrackRecordReady)) continue;
        int channel = 0, stereo = 0;
        switch (t->si_InputMode) {
            case 4: stereo = 1; break;
            case 2: channel = 1; break;
            default: break;
        }
        AudioInUnit* u = GetTrackInputUnit(t);
        u->ru_Record[channel] = 1;
        u->ru_Track[channel] = index;
        std::string file = t->si_RecordFileName;
        SetFileExtension(&file, (u->ru_Format & 0x2u) ? ".HDP" : ".RAP", 1);
        std::snprintf(u->ru_FileName[channel], sizeof u->ru_FileName[channel], "%s", file.c_str());
        if (u->ru_Wave[channel] && !IsKnownProjekt(u->ru_Wave[channel], 1)) u->ru_Wave[channel] = nullptr;
        u->ru_Wave[channel] = OpenTrackRecordFile(project, index, u->ru_Format, stereo, 1);
        std::string name;
        BuildTrackRecordFileName(project, &name, index, u->ru_Format, stereo, 1, RecordNameTaken);
        std::snprintf(u->ru_FileName[channel], sizeof u->ru_FileName[channel], "%s", name.c_str());
        if (IsLastTrackOfInput(project, t) && !PrepareRecordTargets(u, 0, project, index)) return 0;
    }
    return 1;
}

PlayListEntry* FinishRecordTakes(AudioInUnit* u, int keep, int, int, PlayListEntry** object0, PlayListEntry** object1,
                                 int32_t lengthLimit) {
    if (object0) *object0 = nullptr;
    if (object1) *object1 = nullptr;
    if (!u || !(u->ru_Flags & 0x2u)) return nullptr;
    u->ru_Flags &= ~0x2u;
    RecordTakeHooks& hooks = GetRecordTakeHooks();
    // A kept take with the Media Link on: the link goes with the project recorded into.
    if (keep && (GetMediaLinkSettings().ml_Flags & 0x1u)) {
        ProjektInfo* target = u->ru_Projekt ? u->ru_Projekt : u->ru_Wave[0];
        if (target) CopyMediaLinkToProject(target);
    }
    // Discarding: the live objects go before their sources do.
    if (!keep && hooks.finishTakeObjects) hooks.finishTakeObjects(u, 0, lengthLimit, nullptr, nullptr);
    for (int k = 0; k < 2; ++k) {
        ProjektInfo* wave = u->ru_Wave[k];
        SampleInfo* si = u->ru_SI[k];
        if (!u->ru_Record[k] || !wave || !si || !IsOpenWaveProject(wave)) continue;
        // A failed write (a full disk) leaves the file with what reached it: the take
        // ends there, at a whole frame.
        if (GetRecordCacheSampleState(si).writeFailed && si->si_Extension) {
            const int32_t width = std::max(1, si->si_FileElementBytes);
            const int32_t frame = width * std::max(1, si->si_Channels);
            const int64_t onDisk = GetLargeWaveFileSize(si->si_Extension->se_FileName) - si->si_Extension->se_DataOffset;
            const int64_t frames = std::max<int64_t>(0, onDisk) / frame;
            const int64_t values = frames * std::max(1, si->si_Channels);
            if (values < u->ru_Values[k]) {
                u->ru_Values[k] = std::max(values, u->ru_StartSize[k]);
                u->ru_Samples[k] = static_cast<uint32_t>(std::max<int64_t>(frames, u->ru_StartSamples[k]));
            }
        }
        ReleaseRecordCacheSample(si);
        if (keep) {
            // The sample and the project take the recorded length; the file's header
            // follows; the peak thread makes the take's peaks from the file while the
            // windows go on.
            SetSampleSize(si, u->ru_Values[k], 1, 1);
            // The record cache wrote the sample's file; the peak levels' files are sized
            // here, so that the peak pass can write them and the take be drawn.
            if (si->si_PeakSample) SetSampleSize(si->si_PeakSample, u->ru_Values[k] / 128, 1, 0);
            wave->pi_Length = static_cast<int32_t>(u->ru_Samples[k]);
            FinishSampleFile(si, wave, -1, 0);
            BuildPeaksInBackground(wave, si);
            u->ru_Flags &= ~0x8u;
            wave->pi_Changed = 1;
        } else {
            SetSampleSize(si, u->ru_StartSize[k], 1, 0);
            wave->pi_Length = u->ru_StartSamples[k];
            u->ru_Values[k] = u->ru_StartSize[k];
            u->ru_Samples[k] = static_cast<uint32_t>(u->ru_StartSamples[k]);
            if (wave->pi_Length == 0) {
                // A file the run made and left empty goes with its project.
                std::string path;
                JoinPath(wave->pi_Folder, wave->pi_Name, &path);
                DeleteProjekt(wave);
                DeleteWaveFiles(path.c_str());
                u->ru_Wave[k] = nullptr;
                u->ru_SI[k] = u->ru_PeakSI[k] = nullptr;
            } else {
                FinishSampleFile(si, wave, -1, 0);
                // Markers of the run and markers past the old end go with the take.
                for (int l = 0; l < 2; ++l)
                    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[l]); m;) {
                        MarkerListEntry* next = NextOf(m);
                        if ((m->mle_Flags & 0x40u) || m->mle_Start >= wave->pi_Length) {
                            if (RemoveNode(&m->node, &wave->pi_MarkerCounts[l])) FreeMarkerListEntry(m);
                        }
                        m = next;
                    }
            }
        }
    }
    if (keep && hooks.finishTakeObjects) return hooks.finishTakeObjects(u, 1, lengthLimit, object0, object1);
    return nullptr;
}

void ClearRecordedWaveProjectMarks() {
    if (!GI) return;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) p->pi_Flags &= ~PF_RECORDTARGET;
}

int StartWaveRecord(int32_t inputDevice, int stereo, int32_t rate, void* window) {
    if (Recording) return 0;
    AudioInUnit* u = &GetAudioInUnits()[std::clamp(inputDevice, 0, kMaxUnits - 1)];
    ClearRecordedWaveProjectMarks();
    ResetInputUnitChannels(nullptr);
    const int32_t frames = GetRecordBufferSize(nullptr);
    const uint32_t format = 0x2u | (stereo ? 0x80u : 0u);
    u->ru_Primary = 1;
    u->ru_VirtualProject = nullptr;
    if (!OpenAIU(u, rate, 16, format, 1, inputDevice, window, frames, std::max(2, GetRecordBufferCount()), 1))
        return 0;
    u->ru_Record[0] = 1;
    u->ru_Record[1] = 0;
    u->ru_Wave[0] = u->ru_Wave[1] = nullptr;
    if (!PrepareRecordTargets(u, 0, nullptr, -1)) {
        CloseAIU(u);
        return 0;
    }
    ResetRecordCacheTotals();
    RecordProject = nullptr;
    RecordTrackCount = 1;
    RecordPaused = 0;
    MonitorRunning = 0;
    Recording = 1;
    if (!PreLoadAIU(u, 2) || !StartAIU(u, 0)) {
        Recording = 0;
        FinishRecordTakes(u, 0, 0, 0, nullptr, nullptr, -1);
        CloseAIU(u);
        return 0;
    }
    return 1;
}

