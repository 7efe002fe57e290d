// Start-up wiring of the document's bounce commands and track freezing.
#include "app/wiring/project/BounceWiring.h"

#include "app/bounce/ExportCommand.h"
#include "app/bounce/TrackBouncing.h"
#include "app/commands/DocCommandHooks.h"
#include "app/shell/Qor4App.h"
#include "media/ExportHooks.h"
#include "app/shell/DocTemplate.h"
#include "audio/kernels/BounceKernels.h"
#include "edit/bounce/BounceMarks.h"
#include "edit/bounce/Freeze.h"
#include "edit/objects/ObjectOps.h"
#include "midi/MidiBounce.h"
#include "storage/open/AiffImport.h"
#include "storage/project/LoadSave.h"
#include "storage/wave/WavWrite.h"
#include "view/arrangement/ViewState.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/commands/OpenByType.h"
#include "view/commands/TrackMenuHooks.h"

namespace {

// A mixdown kept as a wave project is shown as an opened wave file is.
void ShowBounceResult(ProjektInfo* result) {
    if (result && !result->pi_Window) ShowProjektWindow(result, 1);
}

// The bounce dialog with the DVD-Audio (Flags7 0x1) or video program (0x2) hand-off
// chosen for this run; the surround bounce is on for a project with a surround bus.
void BounceForHandOff(ProjektInfo* pi, uint32_t handOff) {
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags7 = s.Flags7;
    s.Flags7 = (s.Flags7 & ~0x3u) | handOff;
    if (HasSurroundAuxBus(pi)) s.Flags2 |= 0x20u;
    ShowBounceResult(TrackBouncingCommand(pi, false));
    s.Flags7 = (s.Flags7 & ~0x3u) | (flags7 & ~handOff & 0x3u);
}

// Every audible MIDI object rendered into one object "MIDI Bounce" on the current track;
// with a range, the selected MIDI objects inside it (they stay). Events beyond the
// bounce's limit are named in a message.
void MidiBounceCommand(ProjektInfo* pi) {
    const bool ranged = pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right;
    ProjektInfo* p = ranged ? BounceMidiInRange(pi, GetCurrentTrackIndex(pi))
                            : BounceAllMidi(pi, true, GetCurrentTrackIndex(pi), [pi](SampleInfo* t, PlayListEntry* o) {
                                  DeleteObject(pi, t, o);
                              });
    if (!p) return;
    if (const int32_t dropped = LastMidiBounceDropped(); dropped > 0)
        ShowMessage("MIDI Bounce: " + std::to_string(dropped) + " events beyond 100000 were left out.", 0);
    UpdateProjectWindow(pi, 0);
}

void BounceCommand(ProjektInfo* pi, uint32_t command, int32_t mode) {
    if (!pi) return;
    switch (command) {
        case 32960:  // Track Bouncing (internal Mixdown)
            ShowBounceResult(TrackBouncingCommand(pi, false));
            break;
        case 35729:  // MIDI Bouncing: the audible MIDI objects become one MIDI object
            MidiBounceCommand(pi);
            break;
        case 32914:  // the bit resolution of a virtual project: the bounce in the new format
        case 32984:  // "Save in Format...": the same dialog as "Save in new Format"
            ShowBounceResult(TrackBouncingCommand(pi, true));
            break;
        case 34477:  // Create DVD Audio
        case 34490:  // Export to the video program
            BounceForHandOff(pi, (mode & 0x2) ? 0x1u : 0x2u);
            break;
        case 39758:  // Delete Freeze Data
            if (DeleteFreezeData(pi, 0)) ShowMessageRes(399, 0);
            break;
        case 33172:  // Range Bouncing: 16 bits
        case 33267:  // the same in 32-bit floats
            RangeBouncing(pi, mode == 1 ? 1 : 0, -1, 0);
            ActivateProjectWindow(pi);
            break;
        default:
            break;
    }
}

ProjektInfo* ActiveProject() {
    CQor4Doc* doc = ActiveProjectDocument();
    return doc ? doc->Project() : nullptr;
}

}  // namespace

void InstallBounceHooks() {
    DocCommandHooks& h = GetDocCommandHooks();
    h.bounceCommand = BounceCommand;
    h.bounceForExport = [](ProjektInfo* pi, int32_t mode) { return BounceToTempFile(pi, mode); };
    h.createExporter = [](ProjektInfo* pi, ExportKind kind, uint32_t command) { return ExportProjectCommand(pi, kind, command); };
    // The exporters' dialogs keep their choices in the settings file.
    ExportDialogHooks& e = GetExportDialogHooks();
    e.getSetting = [](const char* section, const char* key, const char* def) {
        return GetQor4App().GetProfileString(section, key, def);
    };
    e.writeSetting = [](const char* section, const char* key, const char* value) {
        GetQor4App().WriteProfileString(section, key, *value ? value : nullptr);
    };
    h.discardBounce = DeleteTempBounce;
    // "32 Bit Float as 16/20/24 Bit..." write an integer WAV; the two AIFF forms write
    // 24-bit integers or 32-bit floats (the source is the project or its temporary bounce).
    h.exportFloat = [](ProjektInfo* source, int32_t bits, const std::string& name, int aiff) {
        return aiff ? ExportProjectAsAiff(source, bits, name.c_str()) : ExportFloatAs(source, bits, name.c_str());
    };
    h.hasUnusedFreezeData = [] {
        ProjektInfo* pi = ActiveProject();
        return pi && pi->pi_Kind == 2 && DeleteFreezeData(pi, 1) != 0;
    };
    TrackMenuHooks& t = GetTrackMenuHooks();
    t.freezeTrack = [](ProjektInfo* pi, int32_t index, int32_t op) {
        if (op == 0) FreezeTrack(pi, index);
        else if (op == 2) UnfreezeTrack(pi, index);
        else if (ProjektInfo* edit = EditFreeze(pi, index, 0)) ShowBounceResult(edit);
    };
    t.isTrackFrozen = [](ProjektInfo* pi, int32_t index) { return IsTrackFrozen(pi, index) != 0; };
    // Loading: missing frozen files are bounced again from their freeze projects, or
    // the frozen objects replaced by what they froze.
    LoadSaveHooks& l = GetLoadSaveHooks();
    l.frozenTrackHandling = TakeFrozenFile;
    l.takeFrozenObject = TakeFrozenObject;
}
