// Bounce preset files (.bou ini, .bof settings block).
#include "app/bounce/BouncePresets.h"

#include <algorithm>

#include "engine/base/Messages.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"

namespace {
constexpr const char* kSection = "Bounce";
constexpr const char* kPersist = "FormatPersist";
}  // namespace

// The function-local static is built on the first call and lives until the program ends. Each
// caller gets a reference to the same object, so a change made through it is seen by the next
// caller.
KeptBounceFormat& LastBounceFormat() {
    static KeptBounceFormat kept;
    return kept;
}

// The RAM radio sits between Wave and MP3, so `ramChoice` shifts the later ones by one: kind 5
// gives 2 without it and 3 with it. Kinds other than 1 and 5 fall back to Wave, or to RAM when
// both flags are set.
int32_t BounceFormatRadioIndex(int32_t kind, bool ram, bool ramChoice) {
    const int32_t extra = ramChoice ? 1 : 0;
    if (kind == 1) return 1 + extra;
    if (kind == 5) return 2 + extra;
    return ram && ramChoice ? 1 : 0;
}

std::string BouncePresetFolder() {
    std::string f = plat::os::ProgramFolderWin();
    if (!f.empty() && f.back() != '\\') f += '\\';
    return f + "fx-preset\\";
}

// The flags are tested in a fixed order, so float32 wins over bit24 and bit24 over bit8 if several
// are set.
int32_t BounceBitResolution(const BounceChoices& c) {
    return c.float32 ? 32 : c.bit24 ? 24 : c.bit8 ? 8 : 16;
}

// Rewrites all three flags, so at most one stays set. A value outside 8, 24 and 32 clears them all
// and reads back as 16.
void SetBounceBitResolution(BounceChoices* c, int32_t bits) {
    c->float32 = bits == 32;
    c->bit24 = bits == 24;
    c->bit8 = bits == 8;
}

// A dot counts as an extension only after the last backslash: "C:\my.dir\mix" becomes
// "C:\my.dir\mix.bof", and "mix.v2.bou" becomes "mix.v2.bof".
std::string BounceSettingsFileName(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of('\\');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? path.substr(0, dot) : path) + ".bof";
}

bool SaveBouncePresetFile(const std::string& path, const BounceChoices& c) {
    const std::string file = plat::os::ToLocalPath(path);
    const struct {
        const char* key;
        int32_t value;
    } keys[] = {
        {"Version", 1001}, {"Range", c.range}, {"Generate", c.generate}, {"Stereo", c.stereo}, {"CalcDB", c.calcDb},
        {"ExcludeMasterEffects", c.excludeMasterEffects}, {"ExcludeTrackEffects", c.excludeTrackEffects},
        {"OnlySelectedTracks", c.onlySelectedTracks}, {"MultiTrackBounce", c.multiTrackBounce},
        {"FormatOptions", c.formatOptions}, {"SurroundTracks", c.surroundTracks}, {"AC3Encoder", c.ac3Encoder},
        {"SurroundMode", c.surroundMode}, {"SampleRate", c.sampleRate}, {"ObjectAddSamples", c.objectAddSamples},
        {"Bitresolution", BounceBitResolution(c)},
    };
    bool ok = true;
    // After the first failed write `ok` skips the remaining ones, but keys already written stay in
    // the file.
    for (const auto& k : keys)
        ok = ok && plat::os::WritePrivateProfileString(kSection, k.key, std::to_string(k.value).c_str(), file);
    ok = ok && plat::os::WritePrivateProfileString(kPersist, "FormatPersistLen",
                                                   std::to_string(c.formatSettings.size()).c_str(), file);
    ok = ok && plat::os::WritePrivateProfileString(kPersist, "FormatType", std::to_string(c.formatType).c_str(), file);
    // With no settings the length was written as 0, which makes the loader stop before it looks
    // for a ".bof" left by an earlier save.
    if (!ok || c.formatSettings.empty()) return ok;
    // The settings block: written complete under a temporary name, then put in place.
    const std::string bof = BounceSettingsFileName(path), temp = bof + ".tmp";
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(temp), plat::os::OpenMode::CreateAlways)) return false;
    const int64_t n = static_cast<int64_t>(c.formatSettings.size());
    ok = f.Write(c.formatSettings.data(), n) == n;
    // Close stands first so that it runs even after a short write, and its own failure also fails
    // the save.
    ok = f.Close() && ok;
    if (ok) ok = plat::os::RenameWin(temp, bof, true);
    if (!ok) plat::os::DeleteFileWin(temp);
    return ok;
}

bool LoadBouncePresetFile(const std::string& path, BounceChoices* c, bool hasSurroundBus, size_t maxSettingsBytes,
                          std::string* error) {
    const std::string file = plat::os::ToLocalPath(path);
    // A missing key yields the default 0 and is rejected here, before any member of `c` changes.
    if (plat::os::GetPrivateProfileInt(kSection, "Version", 0, file) <= 0) {
        if (error) *error = std::string(LoadResString(14, "Wrong File Format...")) + " " + path;
        return false;
    }
    auto get = [&](const char* key, int32_t def) { return plat::os::GetPrivateProfileInt(kSection, key, def, file); };
    c->range = get("Range", c->range);
    c->generate = get("Generate", c->generate);
    c->stereo = get("Stereo", c->stereo);
    c->calcDb = get("CalcDB", c->calcDb);
    c->excludeMasterEffects = get("ExcludeMasterEffects", c->excludeMasterEffects);
    c->excludeTrackEffects = get("ExcludeTrackEffects", c->excludeTrackEffects);
    c->onlySelectedTracks = get("OnlySelectedTracks", c->onlySelectedTracks);
    c->multiTrackBounce = get("MultiTrackBounce", c->multiTrackBounce);
    c->formatOptions = get("FormatOptions", c->formatOptions);
    c->surroundTracks = get("SurroundTracks", c->surroundTracks);
    c->ac3Encoder = get("AC3Encoder", c->ac3Encoder);
    if (hasSurroundBus) c->surroundMode = get("SurroundMode", c->surroundMode);
    const int32_t rate = get("SampleRate", c->sampleRate);
    // A zero or negative rate is ignored and the caller's rate stays.
    if (rate > 0) c->sampleRate = rate;
    c->objectAddSamples = get("ObjectAddSamples", c->objectAddSamples);
    SetBounceBitResolution(c, get("Bitresolution", BounceBitResolution(*c)));
    const int32_t claimed = plat::os::GetPrivateProfileInt(kPersist, "FormatPersistLen", 0, file);
    // Held in a local until the block has been read, so the format type and the settings bytes
    // change together or not at all.
    const int32_t kind = plat::os::GetPrivateProfileInt(kPersist, "FormatType", c->formatType, file);
    if (claimed <= 0) return true;
    // The block is read only as far as the file holds it and the encoder can take it.
    const std::string bof = BounceSettingsFileName(path);
    plat::os::File f;
    // From here on a failure still returns true, because the other choices have already been
    // applied.
    if (!f.Open(plat::os::ToLocalPath(bof), plat::os::OpenMode::Read)) return true;
    const int64_t size = f.Size();
    // The smallest of the three limits wins: 100 bytes claimed, 60 in the file and room for 80
    // reads 60.
    const int64_t n = std::min<int64_t>({static_cast<int64_t>(claimed), size, static_cast<int64_t>(maxSettingsBytes)});
    if (n <= 0) return true;
    std::vector<uint8_t> block(static_cast<size_t>(n));
    // Reading into a local block keeps the caller's settings intact when the read comes up short.
    if (f.Read(block.data(), n) != n) return true;
    c->formatSettings = std::move(block);
    c->formatType = kind;
    return true;
}
