// Presets, banks, record streams and snapshots (see PluginState.h).
#include "plugins/PluginState.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/vst/ElfExports.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/dialogs/CommonDialogs.h"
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

std::string SnapshotRecordStream(const PluginStateSnapshot& s) {
    std::string out(reinterpret_cast<const char*>(s.record), kPluginRecordBytes);
    if (Le32(s.record + 320) & kPlugReWire) return out;
    out.append(reinterpret_cast<const char*>(s.program), sizeof s.program);
    for (uint32_t v : s.values) PutBe32(out, v);
    PutLe32(out, static_cast<uint32_t>(std::max(0, s.chunkSize)));
    out.append(s.chunk.begin(), s.chunk.end());
    return out;
}

namespace {
// What follows the record in a record stream: nothing for a ReWire client, else the
// current program's block and the chunk.
bool ParseRecordRest(Cursor& c, PluginStateData* out, std::string* why) {
    if (Le32(out->record + 320) & kPlugReWire) return true;
    out->programs.emplace_back();
    return ParseProgram(c, &out->programs.back(), why) && ParseChunk(c, false, out, why);
}

bool ParseStateBytes(uint32_t mode, Cursor& c, PluginStateData* out, std::string* why) {
    const uint8_t* data = c.p;
    const size_t size = c.left;
    const uint8_t* b;
    if (mode & (kStateRecord | kStateSnapshot)) {
        if (!c.Take(kPluginRecordBytes, &b)) {
            *why = "the plug-in record is shorter than 516 bytes";
            return false;
        }
        out->hasRecord = true;
        std::memcpy(out->record, b, kPluginRecordBytes);
        return ParseRecordRest(c, out, why);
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
}  // namespace

bool ParsePluginState(uint32_t mode, const uint8_t* data, size_t size, PluginStateData* out, std::string* why) {
    Cursor c{data, size};
    if (!ParseStateBytes(mode, c, out, why)) return false;
    out->consumed = size - c.left;
    return true;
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

namespace {
// The program's file dialog for a preset or bank, starting in the user's plug-in folder.
bool AskStateFile(uint32_t mode, bool save, std::string* path) {
    const bool bank = (mode & kStateBank) != 0;
    pw::FileDialogRequest r;
    r.save = save;
    r.title = bank ? (save ? LoadResString(20027, "Save Bank") : LoadResString(20028, "Load Bank"))
                   : (save ? LoadResString(20029, "Save Patch") : LoadResString(20030, "Load Patch"));
    r.filter = bank ? "VST Banks (*.fxb)|*.fxb|All (*.*)|*.*||" : "VST Presets (*.fxp)|*.fxp|All (*.*)|*.*||";
    r.defaultExt = bank ? "fxb" : "fxp";
    r.folder = GetPluginFolders().userFolder;
    r.flags = save ? pw::OFN_PATHMUSTEXIST : (pw::OFN_PATHMUSTEXIST | pw::OFN_FILEMUSTEXIST);
    if (!pw::RunFileDialog(r)) return false;
    *path = r.path;
    return true;
}

uint32_t WordOf(const std::string& s, size_t at) { return Be32(reinterpret_cast<const uint8_t*>(s.data()) + at); }
}  // namespace

bool VSTPlugin::SaveState(uint32_t mode, const std::string& fileName, PluginStream* stream, uint8_t* record) {
    VSTPlugin* p = this;
    if (mode & kStateSnapshot) mode = (mode | kStateRecord) & ~kStateBank;
    const bool rewire = (p->flags & kPlugReWire) != 0;
    // 1. Without a descriptor only a ReWire client is saved, and only into a stream
    // outside the snapshot mode (its file name then serves messages only); a stand-in or a deferred copy gives back the record
    // stream it keeps, so that a project saved with it loses nothing.
    if (!p->effect) {
        if (!stream || (mode & kStateSnapshot) || !(mode & kStateRecord)) return false;
        if (p->flags & kPlugUnavailable) {
            stream->bytes += p->unavailableRecord;
            return true;
        }
        if (p->snapshot) {
            stream->bytes += SnapshotRecordStream(*p->snapshot);
            return true;
        }
        if (!rewire) return false;
    }
    // 2. No stream and no file: the user chooses the file.
    std::string path = fileName;
    if (!stream && path.empty() && !(mode & kStateSnapshot) && !AskStateFile(mode, true, &path)) return false;
    if (mode & kStateSnapshot) {
        FreePluginSnapshot(p->snapshot);
        p->snapshot = new PluginStateSnapshot;
    }
    // 3. The current program.
    const int32_t program = rewire ? 0 : p->GetProgram();
    std::string out;
    // 4. The record.
    if (mode & kStateRecord) {
        uint8_t local[kPluginRecordBytes];
        uint8_t* r = record ? record : (mode & kStateSnapshot) ? p->snapshot->record : local;
        std::memset(r, 0, kPluginRecordBytes);
        if (!rewire) {
            const std::string file = FileNameOf(p->path);
            std::memcpy(r, file.data(), std::min<size_t>(file.size(), 255));
        }
        std::memcpy(r + 256, p->displayName, std::min<size_t>(std::strlen(p->displayName), 63));
        SetLe32(r + 320, p->flags & kPlugRecordFlags);
        SetLe32(r + 512, static_cast<uint32_t>(program));
        if (mode & kStateSnapshot) std::memcpy(p->snapshot->record, r, kPluginRecordBytes);
        else out.append(reinterpret_cast<const char*>(r), kPluginRecordBytes);
    }
    if (!(rewire && (mode & kStateRecord))) {
        const bool chunks = (p->effect->flags & vst::kFlagProgramChunks) != 0;
        if (mode & kStateBank) {
            // 5. The bank header, then every program, or the chunk.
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
            // 8. Back to the program the bank started from.
            p->Dispatch(vst::effSetProgram, 0, program);
        } else {
            // 6. The program step: the block and its parameter values.
            const size_t at = out.size();
            AppendProgram(p, out);
            if (mode & kStateSnapshot) {
                std::memcpy(p->snapshot->program, out.data() + at, 56);
                const uint32_t n = WordOf(out, at + 24);
                p->snapshot->values.resize(n);
                for (uint32_t i = 0; i < n; ++i) p->snapshot->values[i] = WordOf(out, at + 56 + 4 * i);
                out.resize(at);
            }
            // 7. The chunk step of the record modes (a preset never holds a chunk).
            if (mode & kStateRecord) {
                const size_t chunkAt = out.size();
                AppendChunk(p, out, false);
                if (mode & kStateSnapshot) {
                    const uint32_t n = Le32(reinterpret_cast<const uint8_t*>(out.data()) + chunkAt);
                    p->snapshot->chunkSize = static_cast<int32_t>(n);
                    p->snapshot->chunk.assign(out.begin() + static_cast<std::ptrdiff_t>(chunkAt + 4), out.end());
                    out.resize(chunkAt);
                }
            }
        }
    }
    if (mode & kStateSnapshot) return true;
    if (stream) {
        stream->bytes += out;
        return true;
    }
    if (!plat::os::WriteFileReplacingWin(path, out, false)) {
        ShowPluginMessage("The file " + path + " cannot be written.");
        return false;
    }
    return true;
}

bool VSTPlugin::LoadState(uint32_t mode, const std::string& fileName, PluginStream* stream, const uint8_t* record) {
    VSTPlugin* p = this;
    if (!p->effect) return false;
    PluginStateData s;
    if (mode & kStateSnapshot) {
        // 1. The snapshot applies its own record unless one is given.
        if (!p->snapshot) return false;
        const PluginStateSnapshot& snap = *p->snapshot;
        s.hasRecord = true;
        std::memcpy(s.record, record ? record : snap.record, kPluginRecordBytes);
        if (!(Le32(s.record + 320) & kPlugReWire)) {
            PluginStateData::Program prog;
            std::memcpy(prog.name, snap.program + 28, 28);
            prog.values.resize(snap.values.size());
            for (size_t i = 0; i < snap.values.size(); ++i) std::memcpy(&prog.values[i], &snap.values[i], 4);
            s.programs.push_back(std::move(prog));
            s.hasChunk = snap.chunkSize > 0;
            s.chunk = snap.chunk;
        }
        ApplyPluginState(p, s);
        return true;
    }
    // 2. No stream and no file: the user chooses the file; without a stream the file
    // is read whole.
    std::string path = fileName, why;
    PluginStream own;
    PluginStream* in = stream;
    if (!in) {
        if (path.empty() && !AskStateFile(mode, false, &path)) return false;
        if (!ReadWholeFileWin(path, &own.bytes, &why)) {
            ShowPluginMessage("The file " + path + " cannot be read: " + why + ".");
            return false;
        }
        in = &own;
    }
    const size_t at = std::min(in->position, in->bytes.size());
    Cursor c{reinterpret_cast<const uint8_t*>(in->bytes.data()) + at, in->bytes.size() - at};
    bool ok;
    if (record && (mode & kStateRecord)) {
        // 3. A record given by the caller: the stream holds what follows it.
        s.hasRecord = true;
        std::memcpy(s.record, record, kPluginRecordBytes);
        ok = ParseRecordRest(c, &s, &why);
    } else {
        ok = ParseStateBytes(mode, c, &s, &why);
    }
    // 4-7. All of the state is read and checked before any of it is applied.
    if (!ok) {
        ShowPluginMessage("The file " + path + " is not loaded: " + why + ".");
        return false;
    }
    in->position = in->bytes.size() - c.left;
    ApplyPluginState(p, s);
    return true;
}

std::string PluginRecordStream(VSTPlugin* p) {
    PluginStream out;
    if (p) p->SaveState(kStateRecord, p->path, &out);
    return out.bytes;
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

// The plug-in library a record's file names where it is no list entry: the path it
// gives, else the file of that name beside the project (`projectPath`); "" where no
// plug-in library is there (told by its bytes: nothing of it is loaded).
std::string LibraryARecordNames(const std::string& projectPath, const std::string& file) {
    std::string path = file;
    if (file[0] != '\\' && file[0] != '/') {
        const size_t slash = projectPath.find_last_of("\\/");
        path = (slash == std::string::npos ? std::string() : projectPath.substr(0, slash + 1)) + file;
    }
    if (!plat::os::FileExistsWin(path)) return {};
    // Named by its whole path (a project opened by a relative name names it relatively).
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(plat::os::ToLocalPath(path), ec);
    if (ec) return {};
    const plat::vst::ElfExports elf = plat::vst::ElfExports::OfFile(whole.string());
    return elf.Exports("VSTPluginMain") || elf.Exports("main") ? plat::os::ToWindowsPath(whole.string()) : std::string();
}

// A project names a plug-in library the scan did not find (outside the user's plug-in
// folders): the library is named and the user asked, No by default (a silent open asks
// nothing; where nobody can answer, headless or in a mixdown, No is taken and said).
// On Yes it runs in the probe first and joins the list, as a library the user adds;
// then the plug-in is made from its entry. Null where it is not loaded.
VSTPlugin* CreateFromLibraryOutsideTheList(const std::string& projectPath, const std::string& file) {
    const std::string path = LibraryARecordNames(projectPath, file);
    if (path.empty() || GetAppEngineState().silentMode) return nullptr;
    namespace pw = plat::win;
    const std::string local = plat::os::ToLocalPath(path);
    const std::string question = local + "\n\nA project being opened names this plug-in library; it is not among the "
                                         "plug-ins found in the plug-in folders. Loading a library runs its code inside " +
                                 std::string(GetProductName()) + ".\n\nLoad the library?";
    if (ShowMessage(question, pw::MB_YESNO | pw::MB_ICONQUESTION | pw::MB_DEFBUTTON2) != pw::IDYES) {
        std::fprintf(stderr, "%s: the plug-in library %s is not loaded: a project names it, and it is not among the "
                             "plug-ins found in the plug-in folders\n",
                     GetProductName(), local.c_str());
        return nullptr;
    }
    std::string answer;
    if (!plat::vst::RunInChildProcess({"vst", path}, [&path] { return DescribeVstLibrary(path, nullptr); }, &answer,
                                      PluginScanAnswerMs) ||
        answer.rfind("ok\n", 0) != 0) {
        ShowPluginMessage(local + " is not loaded: it failed when it was tried in a process of its own (it crashed, hung, "
                                  "or made no plug-in).");
        return nullptr;
    }
    void* library = plat::vst::OpenPluginLibrary(path);
    if (!library) return nullptr;
    ScanVstPlugins(path, library);
    // Made while the library is still open: it is loaded once.
    VSTPlugin* p = CreateFromRecordName(FileNameOf(path));
    plat::vst::ClosePluginLibrary(library);
    return p;
}
}  // namespace

VSTPlugin* RestoreVstPlugin(const std::string& fileName, PluginStream* stream, size_t length, uint8_t* record) {
    // 1. The plug-in list is made ready.
    ScanVstPlugins();
    if (!stream) return nullptr;
    const size_t at = std::min(stream->position, stream->bytes.size());
    length = std::min(length, stream->bytes.size() - at);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(stream->bytes.data()) + at;
    // 2. The record, and the whole stream checked before a plug-in is made from it.
    PluginStateData s;
    std::string why;
    if (!ParsePluginState(kStateRecord, data, length, &s, &why)) {
        ShowPluginMessage("A plug-in record of " + fileName + " is not loaded: " + why + ".");
        return nullptr;
    }
    if (record) std::memcpy(record, s.record, kPluginRecordBytes);
    char file[257] = {}, name[65] = {};
    std::memcpy(file, s.record, 256);
    std::memcpy(name, s.record + 256, 64);
    // 4. The list entry of the record's library; its state is the rest of the stream.
    VSTPlugin* p = file[0] ? CreateFromRecordName(file) : nullptr;
    if (p) {
        stream->position = at + kPluginRecordBytes;
        if (!p->LoadState(kStateRecord, fileName, stream, s.record)) stream->position = at + length;
        return p;
    }
    // 5. A plug-in library outside the list that the record names (by its path, or
    // by its name beside the project) runs here only when the user says Yes.
    if (file[0] && (p = CreateFromLibraryOutsideTheList(fileName, file)) != nullptr) {
        stream->position = at + kPluginRecordBytes;
        if (!p->LoadState(kStateRecord, fileName, stream, s.record)) stream->position = at + length;
        return p;
    }
    // 6. No such library: kept as a stand-in so that the next save writes the record back.
    auto* standIn = new VSTFX;
    standIn->flags = (Le32(s.record + 320) & kPlugRecordFlags) | kPlugUnavailable;
    standIn->unavailableRecord.assign(reinterpret_cast<const char*>(data), length);
    std::snprintf(standIn->displayName, sizeof standIn->displayName, "%.47s (not available)", name);
    GetMissingFiles().plugins.push_back(name[0] ? name : file);
    stream->position = at + length;
    return standIn;
}

VSTPlugin* RestoreVstPlugin(const std::string& fileName, const uint8_t* data, size_t size) {
    PluginStream stream;
    stream.bytes.assign(reinterpret_cast<const char*>(data), size);
    return RestoreVstPlugin(fileName, &stream, size, nullptr);
}

std::vector<std::string> TakeMissingPlugins() {
    std::vector<std::string> out;
    out.swap(GetMissingFiles().plugins);
    return out;
}

VSTPlugin* CloneVstPlugin(VSTPlugin* p, int32_t openNow) {
    if (!p) return nullptr;
    if (p->flags & kPlugUnavailable) {
        auto* q = new VSTFX;
        q->flags = p->flags;
        q->unavailableRecord = p->unavailableRecord;
        std::memcpy(q->displayName, p->displayName, sizeof q->displayName);
        return q;
    }
    // 1. Without a snapshot the plug-in takes one and gives it to this call at once.
    PluginStateSnapshot* taken = nullptr;
    PluginStateSnapshot* snap = p->snapshot;
    if (!snap) {
        if (!p->SaveState(kStateSnapshot, p->path)) return nullptr;
        taken = snap = p->snapshot;
        p->snapshot = nullptr;
    }
    // 2. A deferred copy: an unopened object of the same kind that keeps the state.
    if (!openNow) {
        VSTPlugin* q = (p->flags & kPlugInstrument) ? static_cast<VSTPlugin*>(new VSTInstrument) : new VSTFX;
        q->snapshot = taken ? taken : new PluginStateSnapshot(*snap);
        std::memcpy(q->displayName, p->displayName, sizeof q->displayName);
        q->flags |= p->flags & kPlugRecordFlags;
        return q;
    }
    // 3. A live copy from the list entry of the snapshot's library, given the snapshot.
    char file[257] = {}, name[65] = {};
    std::memcpy(file, snap->record, 256);
    std::memcpy(name, snap->record + 256, 64);
    VSTPlugin* q = file[0] ? CreateFromRecordName(file) : nullptr;
    if (q) {
        q->snapshot = snap;
        q->LoadState(kStateSnapshot, q->path);
        q->snapshot = nullptr;
    } else {
        ShowPluginMessage(std::string("Failed to load VST plugin:\n\n") + name);
    }
    FreePluginSnapshot(taken);
    return q;
}
