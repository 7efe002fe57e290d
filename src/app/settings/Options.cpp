// The compiled-in option table with its slot index.
#include "app/settings/Options.h"

#include <array>

#include "app/shell/Qor4App.h"

namespace {

// Holds the program's numbered options in a fixed table and finds them by slot number through a
// separate array of pointers. The table is filled from the compiled-in defaults during static
// initialisation, but lookups by slot give 0 until LoadOptionTable has read the settings and
// entered the pointers. SetOptionValue marks persisted entries as changed, and SaveOptionTable
// writes just those. Values, modes and pointers are atomics, so readers on other threads need no
// lock.
struct OptionDefault {
    const char* section;
    const char* key;
    int32_t slot;
    int32_t value;
    int32_t persistMode;
};

// The columns are section, key, slot, default value and persist mode. Slots 3 and 65 have no
// entry, so a slot number is not an index into this table: slot 4 stands at index 3. Each slot
// number may appear once, since a second entry would replace the first in the slot index.
constexpr OptionDefault kDefaults[] = {
    {"Factors", "DisableZoomOutAfterCDImport", 0, 0, 0},
    {"Factors", "DisableMouseZoomOnGrid", 1, 0, 0},
    {"Setup", "PunchModeFlashingType", 2, 1, 0},
    {"Setup", "NoZLMMonitoringForPlaybackWhileRecording", 4, 0, 0},
    {"Factors", "DisableDoubleClickZoom", 5, 1, 0},
    {"Factors", "CFEditorRememberLastStepWidth", 6, 0, 0},
    {"Setup", "NoScrubbingFades", 7, 0, 0},
    {"Setup", "NoPlayStartStopFades", 8, 0, 0},
    {"Factors", "JoggingScrubbToCursor", 9, 0, 0},
    {"Factors", "VSTMaxBufferSize", 10, 0, 1},
    {"Factors", "VSTAutoBufferSize", 11, 256, 1},
    {"Factors", "DirectXMaxBufferSize", 12, 0, 1},
    {"Factors", "DirectXStartBufferSize", 13, 125, 1},
    {"Factors", "CutWithOverlapZeroLikeQorvane", 14, 0, 0},
    {"Factors", "ToggleKeyForLinkOneTrack", 15, 75, 0},
    {"Factors", "ToggleKeyForLinkAllTracks", 16, 76, 0},
    {"Factors", "ToggleKeyForObjectMode", 17, 190, 0},
    {"Factors", "ToggleKeyForRubberMode", 18, 189, 0},
    {"Factors", "ToggleKeyForScrubbMode1", 19, 45, 0},
    {"Factors", "ToggleKeyForScrubbMode2", 20, 96, 0},
    {"Factors", "ToggleKeyForZoomMode", 21, 90, 0},
    {"Factors", "ToggleKeyForChangeContent", 22, 163, 0},
    {"Factors", "EnableOldStyleSymmetricZoombars", 23, 0, 0},
    {"Factors", "EnableNewCrossFadeMouseHandling", 24, 0, 0},
    {"Factors", "MouseWheelScrubbModeToggleKey", 25, 0, 0},
    {"Factors", "MouseWheelScrubbPlaySpeed", 26, 250, 0},
    {"Factors", "MouseWheelScrubbMaxPlaySpeed", 27, 1000, 0},
    {"Factors", "MouseWheelScrubbSmoothSteps1", 28, 2, 0},
    {"Factors", "MouseWheelScrubbSmoothSteps2", 29, 4, 0},
    {"Factors", "HWControllerScrubbPlaySpeed", 30, 1000, 0},
    {"Factors", "HWControllerScrubbMaxPlaySpeed", 31, 2000, 0},
    {"Factors", "HWControllerScrubbSmoothSteps1", 32, 4, 0},
    {"Factors", "HWControllerScrubbSmoothSteps2", 33, 4, 0},
    {"Factors", "MouseWheelScrubbDelta", 34, 50, 0},
    {"Factors", "MouseWheelScrubbDeltaMin", 35, 10, 0},
    {"Factors", "HWControllerScrubbDelta", 36, 50, 0},
    {"Factors", "HWControllerScrubbDeltaMin", 37, 10, 0},
    {"TrackBouncing", "FreezeWithoutObjectVolume", 38, 0, 1},
    {"TrackBouncing", "FreezeMonoToMono", 39, 0, 1},
    {"TrackBouncing", "FreezeWithHandleLength", 40, 0, 1},
    {"TrackBouncing", "ObjectAddSamples", 41, 0, 1},
    {"TrackBouncing", "FreezeFormat", 42, 0, 1},
    {"Setup", "NoAmpSim", 43, 0, 0},
    {"Factors", "EnableRippleForChangeEnd", 44, 0, 0},
    {"Factors", "EnableRippleForDeleteObject", 45, 1, 0},
    {"Setup", "IndirectMidiThru", 46, 1, 0},
    {"Factors", "DisableSetCursorBeforeRecordStart", 47, 0, 0},
    {"Setup", "NoMuteDuringRoderadodoDiskOverload", 48, 0, 0},
    {"Setup", "LowRoderadodoPriority", 49, 0, 0},
    {"Setup", "UseDirectShowForAVI", 50, 0, 0},
    {"Setup", "UseTOCPrinter", 51, 0, 0},
    {"Setup", "IgnoreDataChunkSize", 52, 0, 0},
    {"Setup", "SecondMMCPlayDontStop", 53, 0, 0},
    {"Setup", "MMCLocateDuringPlay", 54, 0, 0},
    {"Setup", "WriteProjectXML", 55, 0, 0},
    {"Setup", "DisableDroppedASIOBufferHWDetection", 56, 0, 0},
    {"Setup", "NoRewire", 57, 0, 0},
    {"Setup", "DisableAsymmetricWaveform", 58, 0, 0},
    {"Factors", "EnableOldTrackSpacing", 59, 1, 0},
    {"Factors", "NoControlSpacePlaySelected", 60, 0, 0},
    {"Factors", "UseHomeEndForSDSpecialMode", 61, 0, 0},
    {"Factors", "NoSplitWithoutSelectedObjects", 62, 0, 0},
    {"Factors", "OldShiftClickBehaviourInMixer", 63, 0, 0},
    {"Factors", "EnableOstrelCFEditorForVirtualWaveEditing", 64, 0, 0},
    {"Setup", "DisableIntelFFTforEQ", 66, 1, 0},
};
constexpr size_t kEntries = sizeof kDefaults / sizeof kDefaults[0];
// Fails the build when a row is added or removed without this count being updated; a slot number
// beyond the last also needs a larger kOptionSlots, or the load leaves it out of the index.
static_assert(kEntries == 65, "65 options in 67 slots");

// The table itself, one more entry with a null key at the end; filled from the
// defaults before main runs (the slot index stays empty until the load).
OptionEntry g_table[kEntries + 1];

// Copies field by field because the atomics in an entry cannot be assigned from a plain row as a
// whole.
void FillTable() {
    for (size_t i = 0; i < kEntries; ++i) {
        g_table[i].section = kDefaults[i].section;
        g_table[i].key = kDefaults[i].key;
        g_table[i].slot = kDefaults[i].slot;
        g_table[i].value.store(kDefaults[i].value);
        g_table[i].persistMode.store(kDefaults[i].persistMode);
    }
    // The key of this last entry is never set and stays null from static zero initialisation,
    // which is what ends the loops over the table.
    g_table[kEntries].slot = -1;
}
// The variable exists only so that its initialiser runs FillTable. Static initialisers in other
// source files have no fixed order against it and must not rely on the table.
[[maybe_unused]] const bool g_filled = (FillTable(), true);

// The slot index: one entry per slot number, empty until the load.
std::array<std::atomic<OptionEntry*>, kOptionSlots> g_slots{};

// The acquire pairs with the release store in LoadOptionTable: a thread that gets the pointer also
// sees the value loaded before it was entered.
OptionEntry* EntryOf(int32_t slot) {
    if (slot < 0 || slot >= kOptionSlots) return nullptr;
    return g_slots[static_cast<size_t>(slot)].load(std::memory_order_acquire);
}

}  // namespace

OptionEntry* GetOptionTable() { return g_table; }

int32_t GetOptionValue(int32_t slot) {
    OptionEntry* e = EntryOf(slot);
    return e ? e->value.load(std::memory_order_relaxed) : 0;
}

int32_t SetOptionValue(int32_t slot, int32_t value) {
    OptionEntry* e = EntryOf(slot);
    if (!e) return 0;
    e->value.store(value, std::memory_order_relaxed);
    // Mode 0 stays 0, so such a change lasts for this run only. Setting slot 10 to 512 moves its
    // mode from 1 to 2 and the next save writes it, while setting slot 46 is never written. The
    // mode changes even when the new value equals the old one.
    if (e->persistMode.load(std::memory_order_relaxed) != 0) e->persistMode.store(2, std::memory_order_relaxed);
    return value;
}

void LoadOptionTable(CQor4App& app) {
    // While the load runs, slots not yet entered again read as 0, not as their defaults.
    for (auto& s : g_slots) s.store(nullptr, std::memory_order_release);
    for (OptionEntry* e = g_table; e->key; ++e) {
        // The current value is the default for the read, so a second load keeps a value set in
        // between when its key is missing. The value has to be stored before the pointer below
        // makes the entry visible to other threads.
        e->value.store(app.GetProfileIntEx(e->section, e->key, e->value.load(), nullptr), std::memory_order_relaxed);
        if (e->slot >= 0 && e->slot < kOptionSlots) g_slots[static_cast<size_t>(e->slot)].store(e, std::memory_order_release);
    }
}

void SaveOptionTable(CQor4App& app) {
    // A written entry keeps mode 2, so every later save writes it again.
    for (OptionEntry* e = g_table; e->key; ++e)
        if (e->persistMode.load() > 1) app.WriteProfileIntEx(e->section, e->key, e->value.load(), nullptr);
}

void ResetOptionTable() {
    // The index is emptied before the refill, so new lookups give 0 instead of finding entries
    // that are half reset. Options answer by slot again only after another LoadOptionTable.
    for (auto& s : g_slots) s.store(nullptr, std::memory_order_release);
    FillTable();
}
