// Object mode and edit locks: the program-wide object mode word with its key
// override, the lock definition bits, and the settings of object editing with
// their checks (step widths, object mode).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

constexpr int32_t OM_NORMAL = 1, OM_LINK_TRACK = 2, OM_LINK_ALL = 4, OM_PLAIN = 8, OM_TIME_LOCK = 16,
                  OM_UNTIL_SILENCE = 32, OM_LINK_CURVES = 64, OM_LINK_BITS = 0x26;
// Lock definition bits ([Factors] Flags).
constexpr uint32_t LOCK_MOVING = 0x8000, LOCK_VOLUME = 0x10000, LOCK_FADES = 0x20000, LOCK_LENGTH = 0x40000;
constexpr uint32_t TRACK_LOCKED = 0x40;  // si_TrackFlags

struct EditSettings {
    int32_t ObjectMode = OM_NORMAL;
    int32_t ModeOverride = 0;  // key override: 2, 1, -1 or 0
    uint32_t LockFlags = 0;    // [Factors] Flags, the lock definition bits
    int32_t StepWidths[10] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};
    int32_t StepIndex = 0;
};
EditSettings& GetEditSettings();
constexpr int32_t kDefaultStepWidths[10] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};

int32_t GetObjectMode(ProjektInfo* pi);
bool IsValidObjectMode(int32_t mode);

// Reads the object editing keys of section Factors through `get` (key -> text, or
// empty when the key is missing). Bad values (a step width of 0, negative or not a
// number, an object mode outside its seven values) take the default. flags2 is the
// [Factors] Flags2 word (bit 0x1: the default mode is "Link Curves to Objects").
void LoadEditSettings(std::string (*get)(const char* key), uint32_t flags2);
// The key/value pairs to write back: only step widths that differ from their default.
void ForEachEditSetting(void (*put)(const char* key, const std::string& value));
