// Start-up and shut-down of plug-in hosting (see PluginWiring.h).
#include "app/wiring/PluginWiring.h"

#include "app/options/SystemOptions.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayServices.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderLatency.h"
#include "edit/ObjectOps.h"
#include "engine/EngineSettings.h"
#include "engine/GlobalInfo.h"
#include "engine/Messages.h"
#include "engine/Pools.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginInstruments.h"
#include "midi/MidiPlayback.h"
#include "audio/render/TrackRender.h"
#include "plugins/PluginList.h"
#include "storage/LoadSave.h"

namespace {
// The projectLoaded hook found at installation, called on from ours; null if there was none.
void (*g_loadedBefore)(ProjektInfo* pi, uint32_t flags) = nullptr;

// A message of the host: the program's message box.
void ShowHostMessage(const std::string& text) { ShowMessage(text, 0); }

// Routing is validated first, so the earlier hook already sees the result. Missing plug-ins are
// reported last, after that hook has done its work.
void ProjectLoadedWithPlugins(ProjektInfo* pi, uint32_t flags) {
    ValidateInstrumentRouting(pi);
    if (g_loadedBefore) g_loadedBefore(pi, flags);
    ReportMissingPlugins();
}

// Runs at installation and again before each playback, so changed buffer options reach the host at
// the next start of play.
void ReadHostOptions() {
    PluginHostSettings& s = GetPluginHostSettings();
    s.renderBlock = GetEngineSettings().StudioBuffer;
    s.maxBufferSize = GetOptionValue(10);
    s.autoBufferSize = GetOptionValue(11);
    s.german = LoadResString(96, "E")[0] == 'D';
}
}  // namespace

// Runs at start and before each rescan. If the settings path has no slash, the cache file keeps
// its former value; "/data/qor/app.ini" puts it into "/data/qor/".
void ApplyPluginFolderSettings() {
    PluginFolders& f = GetPluginFolders();
    const std::string settings = GetQor4App().SettingsFilePath();
    if (const size_t slash = settings.find_last_of('/'); slash != std::string::npos)
        f.cacheFile = plat::os::ToWindowsPath(settings.substr(0, slash + 1)) + "VstPlugins.ini";
    // Cutting two characters leaves "VstPlugins", which is joined on directly, so the program
    // folder must end in a backslash.
    std::string user = GetSettings().VSTPluginsDirectory;
    // A folder given relative to the program (".\VstPlugins") lies in the program's folder.
    if (user.rfind(".\\", 0) == 0) user = plat::os::ProgramFolderWin() + user.substr(2);
    f.userFolder = user;
}

void InstallPluginHosting() {
    ReadHostOptions();
    ApplyPluginFolderSettings();
    ClearScratchBuffers();
    g_pluginMessage = ShowHostMessage;

    ChannelEffectHooks& ch = GetChannelEffectHooks();
    ch.RunVstList = RunVstList;
    ch.PluginLatency = VstListLatency;
    ch.StopPlugins = SuspendProjectPlugins;
    RenderLatencyHooks& rl = GetRenderLatencyHooks();
    rl.pluginChainLatency = TrackPluginLatency;
    rl.masterLatency = MasterPluginLatency;
    ObjectRenderHooks& orh = GetObjectRenderHooks();
    orh.RunObjectPlugins = RunObjectVstList;
    orh.ObjectPluginLatency = ObjectVstLatency;
    PlayServiceHooks& ps = GetPlayServiceHooks();
    // The options are read before the plug-ins resume, so they resume with the current sizes.
    ps.preparePluginsForPlay = [](ProjektInfo* pi) {
        ReadHostOptions();
        ResumeProjectPlugins(pi);
    };
    GetTrackRenderHooks().runInstruments = RunProjectInstruments;
    GetMidiPlaybackHooks().trackPlaysInstrument = TrackPlaysInstrument;
    GetObjectReleaseHooks().removePlugins = RemoveObjectPlugins;
    GetObjectOpsHooks().clonePlugins = CloneObjectPlugins;
    SystemOptionsHooks& so = GetSystemOptionsHooks();
    so.writeVstPluginCache = [] { FreePluginList(); };
    // The folders come first, so that the call after them finds the directory now set. The count
    // itself is not used.
    so.rescanVstPlugins = [] {
        ApplyPluginFolderSettings();
        GetVstPluginCount();
    };
    LoadSaveHooks& ls = GetLoadSaveHooks();
    // Without this test a second installation would store our own function as the earlier hook,
    // and it would call itself without end.
    if (ls.projectLoaded != ProjectLoadedWithPlugins) {
        g_loadedBefore = ls.projectLoaded;
        ls.projectLoaded = ProjectLoadedWithPlugins;
    }
    static bool releaser = false;
    // The static flag keeps the releaser from being added twice.
    if (!releaser) AddProjektReleaser(ReleaseProjectPlugins);
    releaser = true;
}

// Frees the list only; the installed hooks stay in their tables.
void StopPluginHosting() { FreePluginList(); }
