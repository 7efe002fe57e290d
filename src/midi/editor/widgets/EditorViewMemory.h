// What the MIDI editors remember between openings for the run of the program: the
// view length, the pitch span of each editor mode (also kept in the settings) and
// the four view presets.
#pragma once

// Process-wide memory of the editor views (lives for the run of the program).
struct MidiEditorViewMemory {
    double viewLength = 0.0;
    float span[2] = {49.0f, 13.0f};  // piano roll, drum editor
    // The four view presets: a view length and a pitch range each, either may be missing.
    struct Preset {
        double length = 0.0;
        float top = -1.0f, bottom = -1.0f;
        bool hasLength = false, hasRange = false;
    } presets[4];
};
MidiEditorViewMemory& GetMidiEditorViewMemory();
