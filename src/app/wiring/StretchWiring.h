// Start-up and exit of the time-stretch engine: the global engine sized from the
// settings file, the tempo-pitch effects' render, and the services of an object's
// tempo and pitch that editing, loading, saving and playback reach through hooks.
#pragma once

// Reads StudioBuffer, RealTimeBufferSize and ResaFaktor (section "Factors"),
// makes the global engine and installs the hooks.
void InstallTimeStretch();
// Frees the global engine (exit).
void StopTimeStretch();
// The tempo-pitch effect editor's hooks (container editor, object editor slot,
// main frame guard and timer).
void InstallTempoPitchEditorWiring();
