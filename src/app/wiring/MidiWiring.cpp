// Start-up wiring of MIDI files and MIDI objects.
#include "app/wiring/MidiWiring.h"

#include "app/shell/FrameColours.h"
#include "edit/CompleteSave.h"
#include "edit/ObjectCommandHooks.h"
#include "edit/ObjectOps.h"
#include "midi/MidiDraw.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "storage/AudioFileHooks.h"
#include "storage/LoadSave.h"
#include "view/editing/MidiObjects.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"

// The hooks have no captures and only adapt arguments, so the storage, edit and view layers reach
// the MIDI code through their own tables.
void InstallMidiFileHooks() {
    SetMidiVelocityColours(VelocityColours().data());
    // A null path reaches the importer as an empty string.
    GetAudioFileHooks().importMidiFile = [](const char* path, ProjektInfo* target) {
        return ImportMidiFile(path ? path : "", target);
    };
    // The hook gives the project first and ExportMidi wants the path first. This hook and the
    // complete save's below pass the same 0.0, so both export alike.
    GetLoadSaveHooks().exportMidi = [](ProjektInfo* pi, const std::string& path) { return ExportMidi(path, pi, 0.0); };
    GetCompleteSaveHooks().exportMidi = [](ProjektInfo* pi, const std::string& path) {
        return ExportMidi(path, pi, 0.0);
    };
    // The third argument, a further project, is ignored.
    GetObjectOpsHooks().relinkMidiObject = [](ProjektInfo* pi, PlayListEntry* o, ProjektInfo*) {
        RelinkObjectMidiProject(pi, o);
    };
    GetObjectEditorFieldHooks().extractMidiControllerCurves = [](ProjektInfo* pi, PlayListEntry* o) {
        ConvertControllersToCurves(pi, o, 0);
    };
    GetObjectCommandHooks().relinkMidiObjects = [](ProjektInfo* to, ProjektInfo* from) { RelinkMidiObjects(to, from); };
}
