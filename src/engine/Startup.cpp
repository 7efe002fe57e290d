// InitEngine and ExitEngine.
#include "engine/Startup.h"

#include <cstdio>
#include <cstring>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/DitherNoise.h"
#include "engine/base/Kernels.h"
#include "engine/projects/TrackTemplates.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"

namespace {
DisplayColours g_colours;
EngineStartHooks g_startHooks;
bool g_playbackThreadOnDemand = false;
}  // namespace

DisplayColours& GetDisplayColours() { return g_colours; }
EngineStartHooks& GetEngineStartHooks() { return g_startHooks; }

int FindInstalledProgram(const char* name, char* path, int size) {
    (void)name;
    if (path && size > 0) path[0] = 0;
    return 0;
}

void SetDefaultColours() {
    DisplayColours& c = g_colours;
    const uint32_t keepRuler = c.RulerTextColor, keepRms = c.OsciRmsColor;
    c = DisplayColours{0x41B5F3, 0xEED5CA, 0xA06B5F, 0x5050FF, 0x0000FF, 0x11FFCA, 0x000000, 0xDCDCDC,
                       0xE6B4C0, 0xA49090, 0xC0B6B6, 0x000000, 0xDCDCDC, 0x202020, 0x00FFFF, 0xFFFF00,
                       0xD2D2D2, 0x000000, 0xC0C0C0, 0x00FF00, 0x000000, 0x5B9C3C, 0x54CAF0, 0x0B36F0,
                       0xC0C0C0, keepRuler, keepRms};
    GetEngineSettings().Flags2 &= ~0x2000u;
    if (g_startHooks.loadSkinColours) g_startHooks.loadSkinColours();
}

int InitEngine() {
    InitCpuFeatures(&GetCpuFeatures());
    if (!CreateGlobalInfo()) return 0;
    ResetEngineSettings();
    EngineSettings& s = GetEngineSettings();
    s.MaxBlockNumber = 8;

    // Default folders (the settings file's section Paths replaces them).
    s.TempFilePath = plat::os::SystemTempFolder();
    s.ProgramFolder = plat::os::ProgramFolderWin();
    const std::string prog = s.ProgramFolder;
    s.NewVIPBaseDirectory = plat::os::UserProjectsFolderWin();
    // The user's own files go under the user's folders, never beside the program.
    s.ProjectFilesDirectory = plat::os::UserProjectsFolderWin() + "Project Files\\";
    s.FTPDirectory = plat::os::UserProjectsFolderWin() + "FTP\\";
    s.ImportDirectory = s.OpenWaveDirectory = s.HDDirectory = s.AltHDDirectory = s.VipDirectory =
        s.RecordDirectory = prog + "Audio\\";
    s.RamDirectory = s.AltRamDirectory = prog + "RAP\\";
    char found[260];
    s.VormeldPath = FindInstalledProgram("", found, sizeof found) ? found : "";
    // The DVD-Audio and CD-Audio tools were Windows programs: no program is proposed.
    s.DVDAudioPath.clear();
    s.MetronomWave1 = prog + "fx-preset\\Metronom1.wav";
    s.MetronomWave2 = prog + "fx-preset\\Metronom2.wav";
    s.MetronomVolume = 1.0f;
    s.MetronomPreCount = 0;
    s.PrerollTime = 5;

    if (!NewPageEntry(0) || !NewPageEntry(0)) return 0;

    SetDefaultColours();
    ScheduleDitherNoise();
    if (g_startHooks.countAudioDevices)
        g_startHooks.countAudioDevices(&GI->gi_WaveInDevices, &GI->gi_WaveOutDevices);
    if (g_startHooks.initAudioUnits) g_startHooks.initAudioUnits();
    if (g_startHooks.initDiskCache) g_startHooks.initDiskCache();
    // Outside encoders are looked up in the registry stand-in, where none exist.
    s.AC3EncoderPath.clear();
    s.MP3EncoderPath.clear();
    if (g_startHooks.startPlaybackThread && !g_playbackThreadOnDemand) g_startHooks.startPlaybackThread();
    InitTrackLayouts();
    return 1;
}

void SetPlaybackThreadOnDemand(bool on) { g_playbackThreadOnDemand = on; }

void ExitEngine() {
    if (g_startHooks.stopEngineThreads) g_startHooks.stopEngineThreads();
    if (GI) {
        // Projects still open are closed first (a load that failed half-way keeps what
        // it read open, and the program may end with any project open).
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        FreeAllPages();
        FreeGlobalInfo();
    }
    // The temporary folder is left as it is: another running copy may keep its undo
    // files there. The application empties it when it is the only user.
}
