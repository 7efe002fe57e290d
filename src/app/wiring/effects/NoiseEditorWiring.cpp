// Start-up of the real-time denoiser's editor.
#include "app/wiring/effects/NoiseEditorWiring.h"

#include "engine/base/Messages.h"
#include "fxdialogs/restoration/RealtimeNoiseEditor.h"
#include "fxdialogs/restoration/SpectralEditor.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/EditRules.h"

void InstallNoiseEditorHooks() {
    InstallRealtimeNoiseEditor();
    InstallSpectralEditor();
    RtNoiseEditorServices& s = GetRtNoiseEditorServices();
    s.currentTrackIndex = [](ProjektInfo* pi) { return GetCurrentTrackIndex(pi); };
    s.firstSelectedObject = [](ProjektInfo* pi) { return FindFirstSelectedObject(pi, nullptr); };
    s.isMidiProject = [](ProjektInfo* pi) { return IsMidiProject(pi, false, false); };
    // Asks for a path, then saves the project under it and passes on the save's result. Cancelling
    // the file dialog returns 0 with nothing saved. The project must not be null, as its folder is
    // read for the dialog.
    s.saveProjectAs = [](ProjektInfo* pi, const char* proposed) {
        std::string path;
        const std::string title = LoadResString(21293, "Project save as...");
        // Labels and patterns alternate between the bars, and a double bar ends the list: project
        // files come first, then all files.
        const std::string filter = "Wave Projects (*.hdp)|*.hdp|All Files (*.*)|*.*||";
        if (!ChooseFile(true, title, filter, pi->pi_Folder, proposed, &path)) return 0;
        return SaveProjectAs(pi, 0, 0, path.c_str());
    };
    s.resetProjectViews = [](ProjektInfo* pi) { ResetProjectViews(pi); };
    // The save's result goes back to the editor unchanged.
    s.saveIfModified = [](ProjektInfo* pi) { return SaveWaveProjectIfModified(pi); };
}
