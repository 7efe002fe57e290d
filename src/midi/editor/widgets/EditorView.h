// What the MIDI editor's lanes share: the view record (visible note area, pitch and
// time range), the editor colour table with its indices, and the mouse tools.
#pragma once

#include <cstdint>

#include "platform/gfx/Types.h"

struct MidiEditorView {
    int32_t left = 0, top = 0, width = 0, height = 0;
    float topPitch = 0, bottomPitch = 0;
    int32_t sampleStart = 0, sampleEnd = 0;
    float paintedTop = 0, paintedBottom = 0;
    int32_t changed = 0;
    int32_t displayFlags = 0, fixed4096 = 0;
    void* project = nullptr;
    int32_t flags = 0;  // bit 1: re-clamp the pitch range after a size change
    double start = 0, end = 0;
    double paintedStart = 0, paintedEnd = 0;
};

// The editor colour table: colours by index (alpha values in their own entries).
constexpr int kColNoteFrame = 0;          // 2 * state + editor mode
constexpr int kColListText = 12, kColListNoteOff = 18;
constexpr int kColSelValueBar = 24, kColUnselValueBar = 25, kColDrum = 26, kColNumber = 36;
constexpr int kColSetBase = 37, kColSetSize = 28;
constexpr int kColTransparencies = 121, kColSlotLabel = 122, kColInnerPen = 125, kColListFrame = 126,
              kColListBack = 127, kColBgText = 129, kColFgText = 130, kColVelocityMaps = 131;
constexpr int kMidiEditorColourCount = 131 + 6 * 129;
// Entries of one colour set (per track mode).
enum ColourSetEntry {
    kTrackLine1, kTrackLine2, kBlackKey1, kBlackKeySel1, kWhiteKey1, kWhiteKeySel1, kBlackKey2, kBlackKeySel2,
    kWhiteKey2, kWhiteKeySel2, kMeasure, kBeat, kQuGrid, kQuMarkGrid, kOutside, kOutsideAlpha, kInside, kInsideAlpha,
    kMarked, kMarkedAlpha, kLasso, kLassoAlpha, kSelRect, kPcFrame, kPc, kPcBeat, kPcBar, kCurveBackground
};
// Note states.
enum NoteState { kStateUnsel, kStateSel, kStateCur, kStateFiltered, kStateMutedUnsel, kStateMutedSel };

struct MidiEditorColours {
    uint32_t c[kMidiEditorColourCount] = {};
    uint32_t Set(int trackMode, int entry) const { return c[kColSetBase + kColSetSize * (trackMode % 3) + entry]; }
    uint32_t Velocity(int state, int velocity) const {
        return c[kColVelocityMaps + 129 * state + (velocity < 0 ? 0 : velocity > 128 ? 128 : velocity)];
    }
    // Defaults of every entry (the skin replaces them).
    void SetDefaults();
};

// Mouse tools of the note grid (the setting "MidiEditorTool").
enum MidiEditorToolId { kToolSelect = 0, kToolDraw = 1, kToolErase = 2, kToolDrum = 5, kToolPattern = 6,
                        kToolVelocity = 7, kToolMagnifier = 8 };
