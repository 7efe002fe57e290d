// A plug-in's state in its four forms: presets (".fxp", one program), banks (".fxb",
// all programs or the plug-in's chunk), plug-in record streams in projects ("vstx"
// and "vsti" chunks) and in-memory snapshots that copies carry; the restoring of a
// plug-in from a record stream and the cloning of plug-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/VSTPlugin.h"

// State modes.
constexpr uint32_t kStateBank = 1, kStateRecord = 2, kStateSnapshot = 4;
constexpr int32_t kPluginRecordBytes = 516;

// An in-memory stream positioned where the next state starts: saving appends to
// `bytes`, loading reads from `position` on and moves it past what it read.
struct PluginStream {
    std::string bytes;
    size_t position = 0;
};

// A snapshot (mode kStateSnapshot), owned by the plug-in or by the copy that carries
// it: the record, the program block of the current program, its parameter values in
// their stored big-endian form, and a copy of the plug-in's chunk.
struct PluginStateSnapshot {
    uint8_t record[kPluginRecordBytes] = {};
    uint8_t program[56] = {};
    std::vector<uint32_t> values;
    int32_t chunkSize = 0;
    std::vector<uint8_t> chunk;
};
void FreePluginSnapshot(PluginStateSnapshot* s);
// The record stream a snapshot stands for (what a project stores for it).
std::string SnapshotRecordStream(const PluginStateSnapshot& s);

// A parsed preset, bank or record stream, checked against its own length.
struct PluginStateData {
    bool hasRecord = false;
    uint8_t record[kPluginRecordBytes] = {};
    bool bank = false;       // the programs are a bank's (each selected before it is set)
    bool hasChunk = false;
    struct Program {
        char name[29] = {};
        std::vector<float> values;
    };
    std::vector<Program> programs;
    std::vector<uint8_t> chunk;
    size_t consumed = 0;  // the bytes the state took
};

// Parses data of a mode (0 preset, kStateBank, kStateRecord); false with the reason
// when a count or a size passes the end of the data.
bool ParsePluginState(uint32_t mode, const uint8_t* data, size_t size, PluginStateData* out, std::string* why);
// Applies parsed state to an open plug-in.
void ApplyPluginState(VSTPlugin* plugin, const PluginStateData& state);

// Recreates a plug-in from the record stream of `length` bytes at the stream's
// position (the body of a "vstx" or "vsti" chunk); `record`, when given, receives the
// stream's 516-byte record. A library missing from the plug-in list gives a stand-in
// that keeps the stream and is written back unchanged (its name joins the current
// load's missing plug-ins, see TakeMissingPlugins). A stream that does not fit gives
// none and a message naming `fileName`.
VSTPlugin* RestoreVstPlugin(const std::string& fileName, PluginStream* stream, size_t length, uint8_t* record = nullptr);
// The same over bytes already read.
VSTPlugin* RestoreVstPlugin(const std::string& fileName, const uint8_t* data, size_t size);
// The record stream a plug-in is saved with (SaveState in the record mode).
std::string PluginRecordStream(VSTPlugin* plugin);
VSTPlugin* CloneVstPlugin(VSTPlugin* plugin, int32_t openNow);
// The names of the stand-ins made since the last call or since the current load
// began (one message per load: a load that ends without naming them, a failed one,
// leaves nothing for the next).
std::vector<std::string> TakeMissingPlugins();
