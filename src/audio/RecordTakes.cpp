/*
 * Carries a recording from start to stop. StartWaveRecord opens an input unit,
 * PrepareRecordTargets gives it a wave project and notes its length before the run, and StopRecord
 * stops the units, waits for the last buffers and lets FinishRecordTakes keep each take or roll it
 * back. Bit 0x2 of ru_Flags ties these steps together: it is set when targets are prepared and
 * cleared when they are finished, so a second finish does nothing. Projects made during a run
 * carry PF_RECORDTARGET until the marks are cleared.
 */
#include "audio/RecordTakes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/AudioUnits.h"
#include "audio/IO_Interface.h"
#include "audio/RecordCache.h"
#include "audio/RecordIo.h"
#include "audio/RecordUnits.h"
#include "engine/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/Paths.h"
#include "engine/PeakData.h"
#include "engine/Projekt.h"
#include "engine/Samples.h"
#include "engine/WaveFile.h"
#include "platform/os/Path.h"
#include "platform/os/Text.h"
#include "storage/OpenProjects.h"

namespace {

// Up while StopRecord works, so that a nested call returns at once.
bool g_stopping = false;
// Kept after the run and possibly stale once a project is closed; LastRecordedWaveProject checks
// them against the open projects.
ProjektInfo* g_lastRecorded[2] = {nullptr, nullptr};

// A folder that isn't empty ends in a backslash, since callers append the file name directly.
std::string RecordFolder() {
    RecordTakeHooks& h = GetRecordTakeHooks();
    std::string folder = h.recordFolder ? h.recordFolder() : std::string(GetAudioFolder());
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// Looks for the address in the list without reading through the pointer, so a pointer to a closed
// project gives false.
bool IsOpenWaveProject(const ProjektInfo* pi) {
    if (!pi || !GI) return false;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p == pi) return true;
    return false;
}

// Whether an open project or a file of the record folder has the name.
bool NameTaken(const std::string& name) {
    const std::string path = RecordFolder() + name + ".WAV";
    if (GI)
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
            std::string own;
            JoinPath(p->pi_Folder, p->pi_Name, &own);
            // The comparison ignores case, as Windows file names do. An open project blocks its
            // name even when no such file is on the disk.
            if (plat::os::EqualsNoCase(own, path)) return true;
        }
    return plat::os::FileExistsWin(path);
}

bool FloatFiles() {
    const EngineSettings& s = GetEngineSettings();
    return (s.Flags & 0x1000000u) || (s.Flags4 & 0x40u);
}

// A new wave project and its file for one recorded channel.
ProjektInfo* NewRecordProject(AudioInUnit* u, const std::string& name) {
    const std::string folder = RecordFolder();
    plat::os::CreateFolderWin(folder);
    ProjektRequest r{};
    // The project begins empty; FinishRecordTakes relies on this to tell a file made by the run
    // from one that had audio before.
    r.pr_Sample.sr_Length = 0;
    // Float files are made just for input wider than 16 bits: with the setting on, a 24-bit unit
    // gets 32 and a 16-bit unit stays at 16. CdDatTo16Bit overrides both.
    r.pr_Sample.sr_Bits = CdDatTo16Bit ? 16 : (FloatFiles() && u->ru_Bits > 16 ? 32 : 16);
    const bool pair = (u->ru_Format & 0x80u) != 0;
    r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | (pair ? SF_STEREO : SF_SINGLE_CHANNEL);
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    const std::string file = name + ".WAV";
    // The request holds pointers into the local strings, so file and folder must live until
    // CreateProjekt has returned.
    r.pr_Sample.sr_Name = file.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s%s", folder.c_str(), file.c_str());
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = (GetEngineSettings().Flags & 0x800000u) ? 44100 : u->ru_Rate;
    r.pr_Tempo = 120.0;
    r.pr_Resolution = 384;
    return CreateProjekt(&r);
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
    // Two digits at the end count as an earlier number and are replaced: a taken "Record07" leads
    // to "Record00", "Record01" and so on, not to "Record0700". The first gap is used.
    if (title.size() >= 2 && std::isdigit(static_cast<unsigned char>(title[title.size() - 1])) &&
        std::isdigit(static_cast<unsigned char>(title[title.size() - 2])))
        title.resize(title.size() - 2);
    if (!NameTaken(name)) return;
    // When every number is taken, the default name stays as it was.
    for (int n = 0; n < 100000; ++n) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", n);
        if (!NameTaken(title + digits)) {
            name = title + digits;
            return;
        }
    }
}

// Works in two passes: the first finds or makes a project for each recorded channel, the second
// sets the write positions to the end of what the projects hold. Returns 0 without a unit, when a
// project can't be made, or when it has no track.
int PrepareRecordTargets(AudioInUnit* u, int, ProjektInfo*, int32_t) {
    if (!u) return 0;
    u->ru_StartOffset = 0;
    for (int k = 0; k < std::max(1, u->ru_ChannelCount) && k < 2; ++k) {
        if (!u->ru_Record[k]) continue;
        ProjektInfo* wave = u->ru_Wave[k];
        // The open test must come first: ru_Wave may point to a closed project, whose flags can't
        // be read. A project already marked as a target is passed over for a new one.
        if (wave && (!IsOpenWaveProject(wave) || (wave->pi_Flags & PF_RECORDTARGET))) wave = nullptr;
        if (!wave) {
            // A new file under the default record file name, numbered until it is free.
            NextFreeRecordFileName(1);
            wave = NewRecordProject(u, DefaultRecordFileName());
            if (!wave) return 0;
            wave->pi_Flags |= PF_RECORDTARGET;
        }
        u->ru_Wave[k] = wave;
    }
    u->ru_Flags |= 0x2;
    for (int k = 0; k < 2; ++k) {
        // Cleared for both channels first, so a channel that isn't recorded keeps no sample of an
        // earlier run.
        u->ru_SI[k] = u->ru_PeakSI[k] = nullptr;
        if (!u->ru_Record[k] || !u->ru_Wave[k]) continue;
        ProjektInfo* wave = u->ru_Wave[k];
        SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
        if (!si) return 0;
        u->ru_SI[k] = si;
        u->ru_PeakSI[k] = si->si_PeakSample;
        const int32_t width = std::max(1, si->si_ElementBytes);
        const int64_t pairFactor = (u->ru_Format & 0x80u) ? 2 : 1;
        // Recording goes on behind the existing audio. A project of 44100 frames in 16-bit stereo
        // gives 44100 * 2 * 2 = 176400 bytes.
        u->ru_FilePos[k] = static_cast<int64_t>(wave->pi_Length) * width * pairFactor;
        u->ru_Samples[k] = static_cast<uint32_t>(wave->pi_Length);
        u->ru_StartSamples[k] = wave->pi_Length;
        // ru_Values counts single values and ru_Samples counts frames, so for a stereo pair the
        // first grows twice as fast. The start values are what a discarded take returns to.
        u->ru_Values[k] = u->ru_StartSize[k] = si->si_Size;
        ResetRecordCacheSample(si, wave->pi_Length, u->ru_FilePos[k] / 128);
    }
    return 1;
}

// Settles the takes of both channels: keep sets sample and project to the recorded length,
// otherwise both go back to their start length. The result and both object outputs are nullptr.
PlayListEntry* FinishRecordTakes(AudioInUnit* u, int keep, int, int, PlayListEntry** object0, PlayListEntry** object1,
                                 int32_t) {
    if (object0) *object0 = nullptr;
    if (object1) *object1 = nullptr;
    if (!u || !(u->ru_Flags & 0x2u)) return nullptr;
    u->ru_Flags &= ~0x2u;
    for (int k = 0; k < 2; ++k) {
        ProjektInfo* wave = u->ru_Wave[k];
        SampleInfo* si = u->ru_SI[k];
        // A project closed during the run is skipped; its sample isn't touched before this test.
        if (!u->ru_Record[k] || !wave || !si || !IsOpenWaveProject(wave)) continue;
        // A failed write (a full disk) leaves the file with what reached it: the take
        // ends there, at a whole frame.
        if (GetRecordCacheSampleState(si).writeFailed && si->si_Extension) {
            const int32_t width = std::max(1, si->si_FileElementBytes);
            const int32_t frame = width * std::max(1, si->si_Channels);
            // Bytes of audio that reached the disk, without the header. In 16-bit stereo, 1000003
            // bytes make 250000 whole frames of 4 bytes, or 500000 values, and the last 3 bytes
            // are dropped.
            const int64_t onDisk = GetLargeWaveFileSize(si->si_Extension->se_FileName) - si->si_Extension->se_DataOffset;
            const int64_t frames = std::max<int64_t>(0, onDisk) / frame;
            const int64_t values = frames * std::max(1, si->si_Channels);
            if (values < u->ru_Values[k]) {
                // The cut doesn't go below the length before the run, so earlier audio in the file
                // stays part of the sample.
                u->ru_Values[k] = std::max(values, u->ru_StartSize[k]);
                u->ru_Samples[k] = static_cast<uint32_t>(std::max<int64_t>(frames, u->ru_StartSamples[k]));
            }
        }
        ReleaseRecordCacheSample(si);
        if (keep) {
            // The sample and the project take the recorded length; the file's header
            // follows; the peaks are made from the file.
            SetSampleSize(si, u->ru_Values[k], 1, 1);
            wave->pi_Length = static_cast<int32_t>(u->ru_Samples[k]);
            FinishSampleFile(si, wave, -1, 0);
            CalcAllPeaks(wave, 0, wave->pi_Length);
            // The record writer raises this bit for data written while the sample still has its
            // old size; SetSampleSize has now caught up.
            u->ru_Flags &= ~0x8u;
            wave->pi_Changed = 1;
        } else {
            SetSampleSize(si, u->ru_StartSize[k], 1, 0);
            wave->pi_Length = u->ru_StartSamples[k];
            u->ru_Values[k] = u->ru_StartSize[k];
            u->ru_Samples[k] = static_cast<uint32_t>(u->ru_StartSamples[k]);
            // Length 0 after the roll-back means that the project held nothing before the run.
            if (wave->pi_Length == 0) {
                // A file the run made and left empty goes with its project.
                std::string path;
                // The path is built first, because the project's folder and name can't be read
                // after DeleteProjekt.
                JoinPath(wave->pi_Folder, wave->pi_Name, &path);
                DeleteProjekt(wave);
                DeleteWaveFiles(path.c_str());
                u->ru_Wave[k] = nullptr;
                u->ru_SI[k] = u->ru_PeakSI[k] = nullptr;
            } else {
                // A project with earlier audio stays, and its file is finished again for the old
                // length.
                FinishSampleFile(si, wave, -1, 0);
            }
        }
    }
    return nullptr;
}

void ClearRecordedWaveProjectMarks() {
    if (!GI) return;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) p->pi_Flags &= ~PF_RECORDTARGET;
}

// Returns 1 when the recording runs. It returns 0 while another one runs, or when opening,
// preparing or starting fails; the later failures close the unit again.
int StartWaveRecord(int32_t inputDevice, int stereo, int32_t rate, void* window) {
    if (Recording) return 0;
    AudioInUnit* u = &GetAudioInUnits()[std::clamp(inputDevice, 0, kMaxUnits - 1)];
    ClearRecordedWaveProjectMarks();
    ResetInputUnitChannels(nullptr);
    const int32_t frames = GetRecordBufferSize(nullptr);
    // Bit 0x2 sends the data to a file and 0x80 marks interleaved stereo, which goes as one block
    // into a single stereo file. This is why just ru_Record[0] is set below, for stereo too.
    const uint32_t format = 0x2u | (stereo ? 0x80u : 0u);
    u->ru_Primary = 1;
    u->ru_VirtualProject = nullptr;
    if (!OpenAIU(u, rate, 16, format, 1, inputDevice, window, frames, std::max(2, GetRecordBufferCount()), 1))
        return 0;
    u->ru_Record[0] = 1;
    u->ru_Record[1] = 0;
    // Without a project from before, PrepareRecordTargets makes a new file for this run.
    u->ru_Wave[0] = u->ru_Wave[1] = nullptr;
    if (!PrepareRecordTargets(u, 0, nullptr, -1)) {
        CloseAIU(u);
        return 0;
    }
    ResetRecordCacheTotals();
    RecordTrackCount = 1;
    RecordPaused = 0;
    MonitorRunning = 0;
    // Set before the device starts, and taken back when the preload or the start fails.
    Recording = 1;
    if (!PreLoadAIU(u, 2) || !StartAIU(u, 0)) {
        Recording = 0;
        // With keep 0 the new project is still empty, so it is deleted together with its file.
        FinishRecordTakes(u, 0, 0, 0, nullptr, nullptr, -1);
        CloseAIU(u);
        return 0;
    }
    return 1;
}

// The order matters: stop the devices, let their last buffers be written, flush the cache, then
// finish the takes. Finishing earlier would measure and close files that still lack data.
void StopRecord(ProjektInfo*, int keep) {
    if (g_stopping) return;  // a stop asked for while the units are being stopped
    g_stopping = true;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceHandle && units[i].ru_State == AOU_STARTED) StopAIU(&units[i]);
    // The last buffers come back from the stop and are written.
    WaitForRecordBuffers();
    Recording = 0;
    FlushRecordCache();
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioInUnit& u = units[i];
        // Units without prepared targets are neither finished nor closed here.
        if (!(u.ru_Flags & 0x2u)) continue;
        if (u.ru_Primary) {
            // Noted before FinishRecordTakes, which sets ru_Wave to null when it deletes an empty
            // project.
            g_lastRecorded[0] = u.ru_Wave[0];
            g_lastRecorded[1] = u.ru_Wave[1];
        }
        FinishRecordTakes(&u, keep, 0, 0, nullptr, nullptr, -1);
        if (u.ru_DeviceHandle) CloseAIU(&u);
    }
    ClearRecordedWaveProjectMarks();
    RecordTrackCount = 0;
    g_stopping = false;
}

ProjektInfo* LastRecordedWaveProject(int channel) {
    ProjektInfo* pi = g_lastRecorded[channel & 1];
    return IsOpenWaveProject(pi) ? pi : nullptr;
}
