// Sections Paths and Skins of the settings file.
#include "app/settings/SettingsPaths.h"

#include <algorithm>
#include <cstdio>

#include "app/settings/SettingsIo.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "ui/StringPathUtils.h"

using namespace settings_io;

namespace {

// Loads and saves the working folders, program paths and skins of the settings file, and moves the
// engine's share of them to and from its own record. Tables bind each key to a record field, so
// loading and saving walk the same entries through Read and Write. FillPathDefaults has to run
// before the loads, because Read offers a field's current value as the default. Saving compares
// with a second record, the state at the load, and skins carry their stored text alongside for the
// same purpose. ApplyPathsToEngine and CollectPathsFromEngine then copy same-named fields in
// opposite directions.
constexpr const char* P = "Paths";
// Counts characters without the terminating null: 259 + 1 fills a buffer of 260.
constexpr size_t kPath = 259;      // path buffers of 260 characters
constexpr size_t kFontName = 29;   // the time display's font face
constexpr int kRecentFolders = 16;

// The position is the skin's kind: it indexes Skins and SkinsAsStored and is handed to the
// existence test, so reordering would attach stored names to other windows.
constexpr const char* kSkinKeys[3] = {"VIPSkin", "MixerSkin", "TransportSkin"};

// The path keys in their load order, bound to their fields.
struct PathKey {
    const char* key;
    // A pointer to member names the field without a record, which lets Write pick the same field
    // from both the current and the loaded record.
    std::string SettingsRecord::*field;
    size_t maxLen;
};

constexpr PathKey kFolders[] = {
    {"ImportDirectory", &SettingsRecord::ImportDirectory, kPath},
    {"TimeWindowFontName", &SettingsRecord::TimeWindowFontName, kFontName},
    {"OpenWaveDirectory", &SettingsRecord::OpenWaveDirectory, kPath},
    {"HDDirectory", &SettingsRecord::HDDirectory, kPath},
    {"AltHDDirectory", &SettingsRecord::AltHDDirectory, kPath},
    {"VipDirectory", &SettingsRecord::VipDirectory, kPath},
    {"FTPDirectory", &SettingsRecord::FTPDirectory, kPath},
    {"RamDirectory", &SettingsRecord::RamDirectory, kPath},
    {"AltRamDirectory", &SettingsRecord::AltRamDirectory, kPath},
    {"NewVIPBaseDirectory", &SettingsRecord::NewVIPBaseDirectory, kPath},
};

constexpr PathKey kOthers[] = {
    {"ProjectFilesDirectory", &SettingsRecord::ProjectFilesDirectory, kPath},
    {"SessionDirectory", &SettingsRecord::SessionDirectory, kPath},
    {"RecordDirectory", &SettingsRecord::RecordDirectory, kPath},
    {"MidiProjectName", &SettingsRecord::MidiProjectName, kPath},
    {"MidiDirectoryName", &SettingsRecord::MidiDirectoryName, kPath},
    {"OutputProjectName", &SettingsRecord::OutputProjectName, kPath},
    {"OutputDirectoryName", &SettingsRecord::OutputDirectoryName, kPath},
    {"ExternalProgramName1", &SettingsRecord::ExternalProgramName1, kPath},
    {"ExternalProgramName2", &SettingsRecord::ExternalProgramName2, kPath},
    {"MP3EncoderPath", &SettingsRecord::MP3EncoderPath, kPath},
    {"CDAudioFileName", &SettingsRecord::CDAudioFileName, kPath},
};

// Kept apart from kOthers because LoadProgramPathSettings reads these in a later step;
// SavePathSettings writes them together with the rest.
constexpr PathKey kProgramPaths[] = {
    {"AC3EncoderPath", &SettingsRecord::AC3EncoderPath, kPath},
    {"VormeldPath", &SettingsRecord::VormeldPath, kPath},
    {"DVDAudioPath", &SettingsRecord::DVDAudioPath, kPath},
};

constexpr PathKey kTemp = {"TempFilePath", &SettingsRecord::TempFilePath, kPath};
constexpr PathKey kPlugins = {"VSTPluginsDirectory", &SettingsRecord::VSTPluginsDirectory, kPath};

// Reads one key with its current value as the default.
void Read(CQor4App& app, SettingsRecord& s, const PathKey& k) {
    Io io(true, app);
    std::string& v = s.*k.field;
    // A copy, because v itself is passed to the same call and a default pointing into v could
    // change or dangle once v is assigned.
    const std::string def = v;
    io.String(P, k.key, v, v, def.c_str(), k.maxLen);
}

// `o` is the record as loaded, the value to compare with; `fl` passes flags such as kAlways
// through to Io.
void Write(CQor4App& app, const SettingsRecord& s, const SettingsRecord& o, const PathKey& k, unsigned fl = 0) {
    Io io(false, app);
    // Works on a copy, since the record is const here.
    std::string v = s.*k.field;
    io.String(P, k.key, v, o.*k.field, "", k.maxLen, fl);
}

// The 40 bytes hold any int: 26 characters of prefix, at most 11 for the number and the null make
// 38.
std::string RecentKey(int i) {
    char key[40];
    std::snprintf(key, sizeof key, "FormatFileDialog_RecentDir%d", i);
    return key;
}

}  // namespace

// Sets every field the key tables bind, so no load falls back on a leftover value. The folder must
// end in a backslash because names are appended directly: "C:\Qor\" gives "C:\Qor\Audio\", while
// "C:\Qor" would give "C:\QorAudio\".
void FillPathDefaults(SettingsRecord& s, const std::string& programFolder) {
    const std::string& prog = programFolder;
    s.ImportDirectory = s.OpenWaveDirectory = s.HDDirectory = s.AltHDDirectory = s.VipDirectory =
        s.RecordDirectory = prog + "Audio\\";
    s.NewVIPBaseDirectory = plat::os::UserProjectsFolderWin();
    s.RamDirectory = s.AltRamDirectory = prog + "RAP\\";
    s.TempFilePath = plat::os::SystemTempFolder();
    s.VSTPluginsDirectory.clear();
    // The user's own files go under the user's folders, never beside the program.
    s.ProjectFilesDirectory = plat::os::UserProjectsFolderWin() + "Project Files\\";
    s.FTPDirectory = plat::os::UserProjectsFolderWin() + "FTP\\";
    s.SessionDirectory = prog;
    s.MidiProjectName.clear();
    s.MidiDirectoryName.clear();
    s.OutputProjectName = "MixInFile.wav";
    s.OutputDirectoryName.clear();
    s.ExternalProgramName1 = s.ExternalProgramName2 = "C:\\";
    s.MP3EncoderPath.clear();
    s.AC3EncoderPath.clear();
    s.VormeldPath.clear();
    // The DVD-Audio and CD-Audio tools were Windows programs: no program is proposed.
    s.DVDAudioPath.clear();
    s.CDAudioFileName.clear();
    s.TimeWindowFontName = "Arial";
    // The comma keeps both clears inside the loop body; a semicolon in its place would leave the
    // second one outside, where k no longer exists.
    for (int k = 0; k < 3; ++k) s.Skins[k].clear(), s.SkinsAsStored[k].clear();
}

void LoadPathSettings(CQor4App& app, SettingsRecord& s) {
    for (const PathKey& k : kFolders) Read(app, s, k);
    // A temporary-files base that does not exist keeps the one in use.
    Io io(true, app);
    // Read into a local first, so that the path in use is replaced only after the existence check.
    std::string temp;
    io.String(P, kTemp.key, temp, temp, s.TempFilePath.c_str(), kTemp.maxLen);
    if (!temp.empty() && plat::os::PathExists(temp)) s.TempFilePath = temp;
    // Has to come before the Read below, which takes this value as its default; FillPathDefaults
    // leaves the field empty.
    if (s.VSTPluginsDirectory.empty()) s.VSTPluginsDirectory = ".\\VstPlugins";
    Read(app, s, kPlugins);
    for (const PathKey& k : kOthers) Read(app, s, k);
}

void LoadSkinSettings(CQor4App& app, SettingsRecord& s,
                      const std::function<bool(int32_t, const std::string&)>& exists) {
    Io io(true, app);
    for (int32_t kind = 0; kind < 3; ++kind) {
        std::string name;
        io.String("Skins", kSkinKeys[kind], name, name, "", kPath);
        // Keeps the file's text even when the skin is dropped. With "Blue" stored and its file
        // gone, Skins becomes empty while this stays "Blue", and the difference makes
        // SavePathSettings write the empty name.
        s.SkinsAsStored[kind] = name;
        // An empty std::function tests false, so the header's default argument selects
        // SkinFileExists. The test is also asked about an empty name.
        const bool found = exists ? exists(kind, name) : SkinFileExists(kind, name);
        s.Skins[kind] = found ? name : std::string();
    }
}

void LoadProgramPathSettings(CQor4App& app, SettingsRecord& s) {
    for (const PathKey& k : kProgramPaths) Read(app, s, k);
}

// Entries already in the list stay, as nothing is cleared here. With keys 0, 1 and 3 filled and 2
// empty, two folders are appended and key 3 is not reached.
void LoadRecentFormatFolders(CQor4App& app, std::vector<std::string>& list) {
    for (int i = 0; i < kRecentFolders; ++i) {
        std::string folder = app.GetProfileString(P, RecentKey(i).c_str(), "");
        if (folder.empty()) break;
        if (folder.size() > kPath) folder.resize(kPath);
        list.push_back(folder);
    }
}

void SavePathSettings(CQor4App& app, const SettingsRecord& s, const SettingsRecord& o,
                      const std::vector<std::string>& recentFolders) {
    for (const PathKey& k : kFolders) Write(app, s, o, k);
    Write(app, s, o, kTemp, kAlways);
    Write(app, s, o, kPlugins);
    for (const PathKey& k : kOthers) Write(app, s, o, k);
    for (const PathKey& k : kProgramPaths) Write(app, s, o, k);
    // A skin is compared with the text the file held, so a dropped skin is written empty.
    for (int kind = 0; kind < 3; ++kind)
        if (s.Skins[kind] != s.SkinsAsStored[kind])
            app.WriteProfileString("Skins", kSkinKeys[kind], s.Skins[kind].substr(0, kPath).c_str());
    // Caps the list at the keys the loader reads: 20 folders write keys 0 to 15, and an empty list
    // writes none.
    const int count = static_cast<int>(std::min<size_t>(recentFolders.size(), kRecentFolders));
    for (int i = 0; i < count; ++i)
        app.WriteProfileString(P, RecentKey(i).c_str(), recentFolders[static_cast<size_t>(i)].substr(0, kPath).c_str());
}

void ApplyPathsToEngine(const SettingsRecord& s) {
    EngineSettings& e = GetEngineSettings();
// One name serves both records, so a field listed here must be called the same in EngineSettings.
// Fields left out, such as SessionDirectory and VSTPluginsDirectory, stay in the settings record
// alone.
#define QOR_PATH(name) e.name = s.name;
    QOR_PATH(TempFilePath) QOR_PATH(NewVIPBaseDirectory) QOR_PATH(ProjectFilesDirectory) QOR_PATH(FTPDirectory)
    QOR_PATH(ImportDirectory) QOR_PATH(OpenWaveDirectory) QOR_PATH(HDDirectory) QOR_PATH(AltHDDirectory)
    QOR_PATH(VipDirectory) QOR_PATH(RecordDirectory) QOR_PATH(RamDirectory) QOR_PATH(AltRamDirectory)
    QOR_PATH(VormeldPath) QOR_PATH(DVDAudioPath) QOR_PATH(AC3EncoderPath) QOR_PATH(MP3EncoderPath)
#undef QOR_PATH
}

void CollectPathsFromEngine(SettingsRecord& s) {
    const EngineSettings& e = GetEngineSettings();
// The same macro with the sides swapped, possible because the earlier one was undefined. A field
// added to only one of the two lists would travel in one direction only.
#define QOR_PATH(name) s.name = e.name;
    QOR_PATH(TempFilePath) QOR_PATH(NewVIPBaseDirectory) QOR_PATH(ProjectFilesDirectory) QOR_PATH(FTPDirectory)
    QOR_PATH(ImportDirectory) QOR_PATH(OpenWaveDirectory) QOR_PATH(HDDirectory) QOR_PATH(AltHDDirectory)
    QOR_PATH(VipDirectory) QOR_PATH(RecordDirectory) QOR_PATH(RamDirectory) QOR_PATH(AltRamDirectory)
    QOR_PATH(VormeldPath) QOR_PATH(DVDAudioPath) QOR_PATH(AC3EncoderPath) QOR_PATH(MP3EncoderPath)
#undef QOR_PATH
}
