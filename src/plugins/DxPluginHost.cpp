// The DirectX plug-in host of this platform (see DxPluginHost.h).
#include "plugins/DxPluginHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "plugins/DxChain.h"

// Keeps the host's settings and its log state in two function-local statics, and answers lookups
// as if "No Effect" were the one entry. The ini and log paths are built from the settings folder,
// so that must be set before DxHostInit or SetDxLogging runs. Every log call ends in AppendDxLog,
// which writes once SetDxLogging has switched logging on and OpenDxLog has stored the path.
std::function<void(const std::string&)> g_dxMessage;

namespace {
struct DxHostState {
    bool initialised = false;
    int32_t logging = 0;
    int32_t immObjectStart = 1;
    std::string logPath;
    // Entries 1 to 49 come from the ini file and 50 is cleared; the index is the number in the
    // key, so 0 stays unused.
    std::string folders[51];
};
DxHostState& HostState() {
    static DxHostState s;
    return s;
}

// Appends one text to the log file: one open, append and close.
int32_t AppendDxLog(const std::string& text) {
    DxHostState& s = HostState();
    if (!s.logging) return 1;
    if (s.logPath.empty()) return 1;
    // Closing after each text hands it to the system at once, so the log keeps its last entry even
    // if the program crashes right after.
    FILE* f = std::fopen(plat::os::LocalFormOf(s.logPath).c_str(), "ab");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return 0;
}

// Opens a fresh log: the file is emptied and its path remembered.
int32_t OpenDxLog() {
    DxHostState& s = HostState();
    if (!s.logging) return 1;
    // The path is stored before the file is opened, because AppendDxLog takes an empty path as "no
    // log yet".
    s.logPath = DxLogPath();
    FILE* f = std::fopen(plat::os::LocalFormOf(s.logPath).c_str(), "wb");
    if (!f)
        ShowDxMessage("PlugIn Logfile could not be opened!", nullptr);
    else
        std::fclose(f);
    return 0;
}
}  // namespace

DxHostSettings& GetDxHostSettings() {
    static DxHostSettings s;
    return s;
}

std::string DxPluginsIniPath() { return GetDxHostSettings().settingsFolder + "DxPlugins.ini"; }
std::string DxLogPath() { return GetDxHostSettings().settingsFolder + "AMLog.txt"; }

int32_t DxHostInit() {
    DxHostState& s = HostState();
    if (s.initialised) return 0;
    const std::string ini = DxPluginsIniPath();
    for (int k = 1; k <= 49; ++k) {
        char key[16];
        // The number is padded to two digits, so 7 reads "Folder07"; a missing key gives an empty
        // folder.
        std::snprintf(key, sizeof key, "Folder%02d", k);
        std::string value;
        plat::os::GetPrivateProfileString("DirectX_Folders", key, "", value, 100, ini);
        s.folders[k] = value;
    }
    s.folders[50].clear();
    DxLog("COM initialization");
    DxLogHResult(true, 0);
    s.initialised = true;
    return 0;
}

int32_t DxHostShutdown() {
    FreeDxClipboards();
    DxLog("COM uninitialization");
    DxLogResult(true);
    return 0;
}

bool DxHostInitialised() { return HostState().initialised; }

int32_t FindPluginByClsid(const DxGuid& clsid, int32_t* number) {
    // The result is 0 for found and 1 for not found, while the number goes the other way: 1 for
    // the null class, 0 for any other. Callers may pass null for the number.
    if (clsid.IsNull()) {
        if (number) *number = 1;
        return 0;
    }
    if (number) *number = 0;
    return 1;
}

int32_t GetMaxPluginNumber() { return 1; }

void BuildPluginMenu(plat::win::HMENU menu) {
    if (!menu) return;
    plat::win::AppendMenu(menu, plat::win::MF_STRING, kDxNoEffectId, "No Effect");
    plat::win::AppendMenu(menu, plat::win::MF_STRING | plat::win::MF_GRAYED, kDxNoEffectId + 1,
                          "Not available on this system");
    plat::win::CheckMenuItem(menu, kDxNoEffectId, plat::win::MF_BYCOMMAND | plat::win::MF_CHECKED);
}

int32_t GetDxLogging() { return HostState().logging; }

void SetDxLogging(int32_t on) {
    DxHostState& s = HostState();
    // Any non-zero value counts as on, and switching on again while already on empties the log
    // once more.
    s.logging = on ? 1 : 0;
    if (s.logging) OpenDxLog();
}

int32_t GetImmObjectStart() { return HostState().immObjectStart; }
void SetImmObjectStart(int32_t on) { HostState().immObjectStart = on ? 1 : 0; }

int32_t DxLog(const std::string& text) { return AppendDxLog(text); }

int32_t DxLogInfo(const std::string& text, uint32_t value) {
    char tail[64];
    // The cast matches %lx, since unsigned long can be wider than 32 bits. The value is written in
    // hex: 255 ends the line with "ff".
    std::snprintf(tail, sizeof tail, ", additional info: %lx\n", static_cast<unsigned long>(value));
    return AppendDxLog(text + tail);
}

int32_t DxLogResult(bool success) { return AppendDxLog(success ? "...successful\n" : "...failed\n"); }

int32_t DxLogHResult(bool success, uint32_t code) {
    char text[64];
    std::snprintf(text, sizeof text, success ? "...successful, additional info: %lx\n" : "...failed, error code: %lx\n",
                  static_cast<unsigned long>(code));
    return AppendDxLog(text);
}

void ShowDxMessage(const std::string& text, const char* pluginName) {
    std::string all = text;
    if (pluginName) all += std::string("\n\nPlugin: ") + pluginName;
    // Calling an empty std::function throws, so the handler is tested first.
    if (g_dxMessage) g_dxMessage(all);
}

int32_t ShortenPluginName(const char* name, std::string* out) {
    if (!name) return 0;
    // At most 127 characters are read, so a longer name is cut there before any replacement.
    std::string work(name, strnlen(name, 127));
    static const char* const kRows[][2] = {
        {"Equalizer", "EQ"}, {"Compressor", "COMP"}, {"Expander", "EXP"}, {"Limiter", "LIM"},
        {"Reverb", "REV"}, {"Dynamics", "DYN"}, {"Simple Delay", "DLY"}, {"Multi-Tap Delay", "MULT DLY"},
        {"Delay", "DLY"}, {"Acoustics Modeler", "ROOM SIM"}, {"AMSB:Aphro-V1", "REV"},
        {"Renaissance", ""}, {"-Ultramaximizer", ""}, {"-StereoImager", ""}, {"Plugin", ""},
        {"Parametric", ""}, {"Paragraphic ", ""}, {"timeworks ", ""}, {"Antares ", ""}, {"AnalogX ", ""},
        {"Hyperprism-DX ", ""}, {"Cakewalk ", ""}, {"Timeworks ", ""}, {"Sonic Foundry ", ""},
        {"fxpansion", ""}, {"fusion:", ""}, {"TC Native ", ""}, {"DSP/FX ", ""}, {"QTools - ", ""},
        {"Waves ", ""}, {"VST ", ""}, {"ME ", ""}, {"BJ ", ""}, {"mda ", ""}, {"JS ", ""}, {"PSP_", ""},
        {"sc ", ""},
    };
    // Each row replaces its first match only, case-sensitively, and works on what earlier rows
    // left: "VST Reverb" becomes "VST REV", then "REV". Order matters: "Simple Delay" must come
    // before "Delay", or it would end as "Simple DLY".
    for (const auto& row : kRows) {
        const size_t at = work.find(row[0]);
        if (at != std::string::npos) work.replace(at, std::strlen(row[0]), row[1]);
    }
    if (!out) return 0;
    *out = work;
    return 1;
}

int32_t DxBlockFrames() {
    const DxHostSettings& s = GetDxHostSettings();
    const int32_t block = s.studioBuffer, m = s.maxBufferSize;
    // A positive option caps the render block, zero takes it whole, and a negative one picks the
    // ASIO size or a cap of 1024. With a render block of 4096, 512 gives 512 and -1 without ASIO
    // gives 1024.
    if (m > 0) return std::min(m, block);
    if (m == 0) return block;
    return s.asioMode ? s.asioBufferSize : std::min(block, 1024);
}

int32_t DxStartBlockBytes() {
    const DxHostSettings& s = GetDxHostSettings();
    const int32_t f = s.startBufferSize > 0 ? s.startBufferSize : DxBlockFrames();
    // A stereo frame takes 8 bytes as float and 4 as 16-bit, so the default 125 frames in float
    // make 1000 bytes.
    return (s.floatFormat ? 8 : 4) * f;
}
