// Start-up and exit of the time-stretch engine: the global engine sized from the
// settings file, the tempo-pitch effects' render, and the services of an object's
// tempo and pitch that editing, loading, saving and playback reach through hooks.
#pragma once

struct PlayListEntry;

// Reads StudioBuffer, RealTimeBufferSize and ResaFaktor (section "Factors"),
// makes the global engine and installs the hooks.
void InstallTimeStretch();
// A loaded object whose flags name no stretch mode takes the mode of the
// time-stretch algorithm its effect chain holds (Smooth, Beat Marker Slicing,
// Beat Stretching, Monophonic Voice): every play start chooses the object's
// algorithm from its mode, so without it the object would play as "Standard".
void TakeStretchModeFromChain(PlayListEntry* o);
// Frees the global engine (exit).
void StopTimeStretch();
// The tempo-pitch effect editor's hooks (container editor, object editor slot,
// main frame guard and timer).
void InstallTempoPitchEditorWiring();
