// Presets, banks, record streams and snapshots (see PluginState.h).
#include "plugins/PluginState.h"

#include <cstdio>
#include <cstring>

#include "plugins/PluginFiles.h"
#include "plugins/PluginList.h"
#include "storage/project/LoadSave.h"

namespace {

constexpr uint32_t Magic(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
constexpr uint32_t kCcnK = Magic("CcnK"), kFxCk = Magic("FxCk"), kFxBk = Magic("FxBk"), kFBCh = Magic("FBCh");

uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutBe32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void SetLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// A reader over bytes that refuses to pass their end.
struct Cursor {
    const uint8_t* p;
    size_t left;
    bool Take(size_t n, const uint8_t** at) {
        if (n > left) return false;
        *at = p;
        p += n;
        left -= n;
        return true;
    }
};

bool ParseProgram(Cursor& c, PluginStateData::Program* out, std::string* why) {
    const uint8_t* b;
    if (!c.Take(56, &b)) {
        *why = "a program block ends early";
        return false;
    }
    const uint32_t n = Be32(b + 24);
    if (n > c.left / 4) {
        *why = "its parameter count (" + std::to_string(n) + ") passes the end of the data";
        return false;
    }
    std::memcpy(out->name, b + 28, 28);
    out->values.resize(n);
    const uint8_t* v = nullptr;
    c.Take(4 * static_cast<size_t>(n), &v);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t bits = Be32(v + 4 * i);
        std::memcpy(&out->values[i], &bits, 4);
    }
    return true;
}

bool ParseChunk(Cursor& c, bool bigEndian, PluginStateData* out, std::string* why) {
    const uint8_t* b = nullptr;
    if (!c.Take(4, &b)) {
        *why = "the chunk size is missing";
        return false;
    }
    const uint32_t n = bigEndian ? Be32(b) : Le32(b);
    if (n > c.left) {
        *why = "its chunk size (" + std::to_string(n) + ") passes the end of the data";
        return false;
    }
    out->hasChunk = n > 0;
    c.Take(n, &b);
    out->chunk.assign(b, b + n);
    return true;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }
std::string BaseNameOf(const std::string& file) { return file.substr(0, file.rfind('.')); }

}  // namespace

void FreePluginSnapshot(PluginStateSnapshot* s) { delete s; }

bool ParsePluginState(uint32_t mode, const uint8_t* data, size_t size, PluginStateData* out, std::string* why) {
    Cursor c{data, size};
    const uint8_t* b;
    if (mode & (kStateRecord | kStateSnapshot)) {
        if (!c.Take(kPluginRecordBytes, &b)) {
            *why = "the plug-in record is shorter than 516 bytes";
            return false;
        }
        out->hasRecord = true;
        std::memcpy(out->record, b, kPluginRecordBytes);
        if (Le32(out->record + 320) & kPlugReWire) return true;
        out->programs.emplace_back();
        return ParseProgram(c, &out->programs.back(), why) && ParseChunk(c, false, out, why);
    }
    if (mode & kStateBank) {
        if (size >= 156 && Be32(data + 8) == kFBCh) {
            c.Take(156, &b);
            return ParseChunk(c, true, out, why);
        }
        if (size >= 156 && Be32(data + 8) == kFxBk) {
            c.Take(156, &b);
            const uint32_t n = Be32(data + 24);
            if (static_cast<int32_t>(n) <= 0) return true;
            if (n > c.left / 56) {
                *why = "its program count (" + std::to_string(n) + ") passes the end of the data";
                return false;
            }
            out->bank = true;
            out->programs.resize(n);
            for (uint32_t i = 0; i < n; ++i)
                if (!ParseProgram(c, &out->programs[i], why)) return false;
            return true;
        }
    }
    out->programs.emplace_back();
    return ParseProgram(c, &out->programs.back(), why);
}

void ApplyPluginState(VSTPlugin* p, const PluginStateData& s) {
    if (!p || !p->effect) return;
    if (s.hasRecord) {
        p->flags = (p->flags & ~kPlugRecordFlags) | (Le32(s.record + 320) & kPlugRecordFlags);
        p->Dispatch(vst::effSetProgram, 0, static_cast<int32_t>(Le32(s.record + 512)));
    }
    for (size_t i = 0; i < s.programs.size(); ++i) {
        const auto& prog = s.programs[i];
        if (s.bank) p->Dispatch(vst::effSetProgram, 0, static_cast<intptr_t>(i));
        if (prog.name[0]) {
            char name[32] = {};
            std::memcpy(name, prog.name, 28);
            p->Dispatch(vst::effSetProgramName, 0, 0, name);
        }
        for (size_t k = 0; k < prog.values.size(); ++k) p->SetParameterValue(static_cast<int32_t>(k), prog.values[k]);
    }
    if (s.hasChunk && !s.chunk.empty() && (p->effect->flags & vst::kFlagProgramChunks)) {
        std::vector<uint8_t> copy = s.chunk;
        p->Dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
    }
}

namespace {
void AppendProgram(VSTPlugin* p, std::string& out) {
    vst::Effect* e = p->effect;
    p->Dispatch(vst::effGetProgram);
    out += "CcnK";
    PutBe32(out, 0);
    out += "FxCk";
    PutBe32(out, 0);
    PutBe32(out, static_cast<uint32_t>(e->uniqueID));
    PutBe32(out, static_cast<uint32_t>(e->version));
    const int32_t n = std::max(0, e->numParams);
    PutBe32(out, static_cast<uint32_t>(n));
    char name[256] = {};
    p->Dispatch(vst::effGetProgramName, 0, 0, name);
    out.append(name, 28);
    for (int32_t i = 0; i < n; ++i) {
        const float v = p->GetParameterValue(i);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PutBe32(out, bits);
    }
}
void AppendChunk(VSTPlugin* p, std::string& out, bool bigEndian) {
    void* data = nullptr;
    intptr_t size = 0;
    if (p->effect->flags & vst::kFlagProgramChunks) size = p->Dispatch(vst::effGetChunk, 0, 0, &data);
    if (size < 0 || !data || size > (1 << 30)) size = 0;
    if (bigEndian) PutBe32(out, static_cast<uint32_t>(size));
    else PutLe32(out, static_cast<uint32_t>(size));
    if (size > 0) out.append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

std::string BuildPluginState(VSTPlugin* p, uint32_t mode) {
    std::string out;
    if (!p) return out;
    if ((mode & kStateRecord) && (p->flags & kPlugUnavailable)) return p->unavailableRecord;
    if (!p->effect && !(p->flags & kPlugReWire)) return out;
    const int32_t program = (p->flags & kPlugReWire) ? 0 : p->GetProgram();
    if (mode & kStateRecord) {
        uint8_t r[kPluginRecordBytes] = {};
        if (!(p->flags & kPlugReWire)) {
            const std::string file = FileNameOf(p->path);
            std::memcpy(r, file.data(), std::min<size_t>(file.size(), 255));
        }
        std::memcpy(r + 256, p->displayName, std::min<size_t>(std::strlen(p->displayName), 63));
        SetLe32(r + 320, p->flags & kPlugRecordFlags);
        SetLe32(r + 512, static_cast<uint32_t>(program));
        out.append(reinterpret_cast<const char*>(r), sizeof r);
        if (p->flags & kPlugReWire) return out;
        AppendProgram(p, out);
        AppendChunk(p, out, false);
        return out;
    }
    if (mode & kStateBank) {
        const bool chunks = (p->effect->flags & vst::kFlagProgramChunks) != 0;
        out += "CcnK";
        PutBe32(out, 0);
        out += chunks ? "FBCh" : "FxBk";
        PutBe32(out, 1);
        PutBe32(out, static_cast<uint32_t>(p->effect->uniqueID));
        PutBe32(out, static_cast<uint32_t>(p->effect->version));
        const int32_t n = chunks ? 0 : std::max(0, p->effect->numPrograms);
        PutBe32(out, static_cast<uint32_t>(n));
        out.append(128, '\0');
        if (chunks) {
            AppendChunk(p, out, true);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                p->Dispatch(vst::effSetProgram, 0, i);
                AppendProgram(p, out);
            }
        }
        p->Dispatch(vst::effSetProgram, 0, program);
        return out;
    }
    AppendProgram(p, out);
    return out;
}

bool VSTPlugin::SaveState(uint32_t mode, const std::string& path) {
    VSTPlugin* p = this;
    if (!p->effect) return false;
    const std::string bytes = BuildPluginState(p, mode & kStateBank);
    if (!plat::os::WriteFileReplacingWin(path, bytes, false)) {
        ShowPluginMessage("The file " + path + " cannot be written.");
        return false;
    }
    return true;
}

bool VSTPlugin::LoadState(uint32_t mode, const std::string& path) {
    VSTPlugin* p = this;
    if (!p->effect) return false;
    std::string bytes, why;
    if (!ReadWholeFileWin(path, &bytes, &why)) {
        ShowPluginMessage("The file " + path + " cannot be read: " + why + ".");
        return false;
    }
    PluginStateData s;
    if (!ParsePluginState(mode & kStateBank, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &s, &why)) {
        ShowPluginMessage("The file " + path + " is not loaded: " + why + ".");
        return false;
    }
    ApplyPluginState(p, s);
    return true;
}

std::string PluginRecordStream(VSTPlugin* p) {
    if (p && p->snapshot && !p->effect && !(p->flags & kPlugUnavailable)) return p->snapshot->stream;
    return BuildPluginState(p, kStateRecord);
}

namespace {
// The usable list entry a record's library file name names: the same file name, or
// a library of another system with the same base name ("X.dll" for "X.so").
VSTPlugin* CreateFromRecordName(const std::string& file) {
    int32_t instruments = 0, effects = 0;
    for (int pass = 0; pass < 2; ++pass) {
        instruments = effects = 0;
        for (PluginEntry* e : PluginEntries()) {
            if (!e->Usable()) continue;
            const bool instrument = (e->flags & kEntryInstrument) != 0;
            const std::string name = FileNameOf(e->path);
            const bool match = pass == 0 ? name == file : BaseNameOf(name) == BaseNameOf(file);
            if (match) return instrument ? CreateVstInstrument(instruments) : CreateVstEffect(effects);
            (instrument ? instruments : effects)++;
        }
    }
    return nullptr;
}
}  // namespace

VSTPlugin* RestoreVstPlugin(const std::string& source, const uint8_t* data, size_t size) {
    ScanVstPlugins();
    PluginStateData s;
    std::string why;
    if (!ParsePluginState(kStateRecord, data, size, &s, &why)) {
        ShowPluginMessage("A plug-in record of " + source + " is not loaded: " + why + ".");
        return nullptr;
    }
    char file[257] = {}, name[65] = {};
    std::memcpy(file, s.record, 256);
    std::memcpy(name, s.record + 256, 64);
    VSTPlugin* p = file[0] ? CreateFromRecordName(file) : nullptr;
    if (p) {
        ApplyPluginState(p, s);
        return p;
    }
    // Kept as a stand-in so that the next save writes the record back.
    auto* standIn = new VSTFX;
    standIn->flags = (Le32(s.record + 320) & kPlugRecordFlags) | kPlugUnavailable;
    standIn->unavailableRecord.assign(reinterpret_cast<const char*>(data), size);
    std::snprintf(standIn->displayName, sizeof standIn->displayName, "%.47s (not available)", name);
    GetMissingFiles().plugins.push_back(name[0] ? name : file);
    return standIn;
}

std::vector<std::string> TakeMissingPlugins() {
    std::vector<std::string> out;
    out.swap(GetMissingFiles().plugins);
    return out;
}

VSTPlugin* CloneVstPlugin(VSTPlugin* p, int32_t openNow) {
    if (!p) return nullptr;
    const std::string stream = PluginRecordStream(p);
    if (stream.size() < static_cast<size_t>(kPluginRecordBytes)) return nullptr;
    if (p->flags & kPlugUnavailable) {
        auto* q = new VSTFX;
        q->flags = p->flags;
        q->unavailableRecord = p->unavailableRecord;
        std::memcpy(q->displayName, p->displayName, sizeof q->displayName);
        return q;
    }
    if (!openNow) {
        VSTPlugin* q = (p->flags & kPlugInstrument) ? static_cast<VSTPlugin*>(new VSTInstrument) : new VSTFX;
        q->snapshot = new PluginStateSnapshot{stream};
        std::memcpy(q->displayName, p->displayName, sizeof q->displayName);
        q->flags |= p->flags & kPlugRecordFlags;
        return q;
    }
    return RestoreVstPlugin(p->displayName, reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
}
