// The hook register: every entry of every hook and callback table through which a
// lower layer reaches an upper one, with the start-up function that installs it or
// what it waits for. The table itself is HookRegister.cpp.
#pragma once

#include <string>
#include <vector>

// One entry of a hook table.
struct HookRegisterEntry {
    const char* table;        // the struct's name, e.g. "ProjektHooks"
    const char* field;        // the member, e.g. "saveProject"
    const char* installedBy;  // the start-up function that installs it, or null
    const char* waitingFor;   // the subsystem and what it lacks, or null
    const char* seam;         // a test seam: what runs while it is empty, or null
    bool (*isSet)();          // whether the program's table holds a callable now
};

// One hook table: its struct and the header (below src/) that declares it.
struct HookRegisterTable {
    const char* name;
    const char* header;
};

// A struct with callable members that is not a hook table (a per-object callback,
// test fault injection, a platform record), with the reason.
struct HookRegisterExclusion {
    const char* name;
    const char* reason;
};

const std::vector<HookRegisterEntry>& GetHookRegister();
const std::vector<HookRegisterTable>& GetHookRegisterTables();
const std::vector<HookRegisterExclusion>& GetHookRegisterExclusions();

// The subsystems built so far, by number: no hook may wait for one of them.
const std::vector<int>& GetBuiltSubsystems();
