// The option table: numbered switches and small values (slots 0 to 66) that many
// parts of the program consult by number, each read from its settings key at start.
#pragma once

#include <atomic>
#include <cstdint>

class CQor4App;

struct OptionEntry {
    const char* section;
    const char* key;  // null ends the table
    int32_t slot;
    std::atomic<int32_t> value;  // the default until the load replaces it
    // 0 this run only (read at start, never written), 1 persisted and unchanged,
    // 2 persisted and changed since start (written at the next save).
    std::atomic<int32_t> persistMode;
};

constexpr int32_t kOptionSlots = 67;

// The entry's value; 0 for a slot below 0, above 66 or without an entry. Safe to call
// from the playback and driver threads (one 32-bit read, no lock).
int32_t GetOptionValue(int32_t slot);
// Stores the value (a persisted entry becomes changed) and returns it; a slot below 0,
// above 66 or without an entry changes nothing and gives 0.
int32_t SetOptionValue(int32_t slot, int32_t value);

// The table in its order, ended by the entry with a null key.
OptionEntry* GetOptionTable();

// Load: every entry read from its key (form int text, default = its current value)
// and entered into the slot index. Save: every entry whose persist mode is above 1
// written with "%ld"; the mode stays.
void LoadOptionTable(CQor4App& app);
void SaveOptionTable(CQor4App& app);

// Back to the compiled-in defaults and modes with an empty slot index (tests).
void ResetOptionTable();
