// The room simulator's editor: banks, files and the response in use, its display,
// the shaping and mix controls, quality and latency, and both kinds of presets.
#include "fxdialogs/ChangeSampleRate.h"
#include "fxdialogs/reverb/RoomSimEditor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/convolution/DSPA_ConvolutionRT.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "audio/play/PlayControl.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectOps.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/objects/ProjectLength.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/restoration/SpectralEditor.h"
#include "fxdialogs/reverb/ReverbHooks.h"
#include "fxdialogs/reverb/RoomSimOffline.h"
#include "fxdialogs/reverb/ValveAmpEditor.h"
#include "mixer/MixerWindow.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Ids of the controls the code names. The other controls, such as 301, 305 or 336, are addressed
// by bare number, so a change in the dialog template has to be followed in both places.
constexpr int kRsBanks = 4117, kRsBankPresets = 483, kRsFiles = 319, kRsParaPresets = 484, kRsLatency = 3975,
              kRsQuality = 4070, kRsInfo = 4432, kRsArea = 114, kRsScroll = 3967, kRsPreDelay = 3970,
              kRsPreDelayLabel = 3969, kRsWetMeter = 2417, kRsInOutMeter = 4608;
// Started at 30 ms at the end of OnInitDialog and killed first thing in OnOK and OnCancel, so no
// meter tick runs while the dialog is closing.
constexpr uintptr_t kRsTimer = 1;
// Bit 14 (0x4000) is this editor's place in two separate settings words: UndoFunctionFlags holds
// its "create a copy" choice and DestructiveCrossfadeFlags its crossfade choice. The constructor
// reads both and OnOK writes them back.
constexpr uint32_t kRsOptionBit = 1u << 14;
constexpr int kRsSlot = kSlotRoomSimEditor;

// Fader, edit, parameter, fader maximum, default position, offset (value = position + offset).
struct RsControl {
    int fader, edit;
    int32_t id;
    int range, reset, offset;
    bool refresh;  // typing runs the refresh routine
};
// The offset turns a fader position into a parameter value. For 1007 the positions 0..95 with
// offset 5 give 5..100; for 1012 the positions 0..60 with offset -40 give -40..20, and its default
// position 40 means 0.
constexpr RsControl kRsControls[] = {
    {841, 1751, 1010, 40, 34, -40, false}, {842, 248, 1011, 40, 37, -40, false}, {836, 303, 1005, 100, 100, 0, true},
    {837, 251, 1006, 100, 100, 0, true},   {838, 304, 1007, 95, 95, 5, true},     {839, 258, 1008, 100, 100, 0, true},
    {840, 254, 1009, 100, 100, 0, true},   {843, 249, 1012, 60, 40, -40, false},  {3971, 3976, 1015, 200, 50, 0, true},
};
// The scroll and pre-delay faders have no row here and give null, which is why OnFader deals with
// both before it asks for a row.
const RsControl* RsByFader(int id) {
    for (const RsControl& c : kRsControls)
        if (c.fader == id) return &c;
    return nullptr;
}
// Null for an edit without a row; OnEdit then leaves the change alone.
const RsControl* RsByEdit(int id) {
    for (const RsControl& c : kRsControls)
        if (c.edit == id) return &c;
    return nullptr;
}
// For these two ids the bottom of the fader means silence: a value of -40 or less is stored as
// -100. Parameter 1012 also starts at -40 but is not treated this way, so its lowest position
// stays a plain -40.
bool RsIsLevel(int32_t id) { return id == 1010 || id == 1011; }
// A vertical trackbar has its minimum at the top, while these faders should grow upwards, so their
// raw positions are mirrored. SetFaderPos and FaderPos must both ask this function, or a value
// would come back upside down.
bool RsUpright(int id) { return id != kRsScroll && id != kRsPreDelay; }

// The order carries meaning: the list index is handed to QualityMode as the mode, and ShowValues
// selects by the same number.
const char* const kRsQualityTexts[3] = {"Normal  (Half Sample Rate, Normal Resampling Quality)",
                                        "Normal/Advanced (Half Sample Rate, High Resampling Quality)",
                                        "High (Full Sample Rate)"};
// The list shows these numbers as decimal text. ShowValues finds the current latency by that text
// and ChooseLatency turns the text back into a number, so a latency that is not in this table
// leaves the list without a selection.
constexpr int32_t kRsLatencies[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288};

// Both kinds of slash count as separators. A path that ends in one gives an empty name.
std::string RsFileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// The trailing separator is kept, so a file name can be appended directly and the result can be
// compared with GetRoomSimFolder(). A bare file name gives an empty folder.
std::string RsFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
// Cuts at the last dot, so "Hall.v2.wav" becomes "Hall.v2". Pass a file name rather than a full
// path, since a dot in a folder name would be taken as well.
std::string RsStem(const std::string& file) {
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}
std::string RsExt(const std::string& file) {
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? std::string() : file.substr(dot);
}
bool RsEq(const std::string& a, const std::string& b) { return plat::os::EqualNoCase1252(a, b); }
bool RsStartsNoCase(const std::string& s, const std::string& head) {
    return s.size() >= head.size() && RsEq(s.substr(0, head.size()), head);
}
// No selection arrives here as -1 and gives empty text, so callers can pass RsSel() on without a
// check of their own.
std::string RsText(HWND list, int index) {
    if (index < 0) return "";
    char buf[300] = {};
    pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}
int RsSel(HWND list) { return static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0)); }
int RsCount(HWND list) { return static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0)); }
// Starting at -1 searches the list from its first entry. The match covers the whole text but
// ignores case; a negative result means that the text is not there.
int RsFind(HWND list, const std::string& text) {
    return static_cast<int>(pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                            reinterpret_cast<pw::LPARAM>(text.c_str())));
}
int RsAdd(HWND list, const std::string& text) {
    return static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str())));
}
// An index of -1 clears the selection. Selecting this way sends no CBN_SELCHANGE, so code that
// wants the choice to take effect has to call OnFileSelected or OnPresetChosen itself.
void RsSelect(HWND list, int index) { pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0); }

// The bank of the editor that closed for another channel group: the editor that
// opens next over the new group takes it.
std::string& RsPendingBank() {
    // The name has to outlive the dialog object, because the editor that opens next is another
    // CDSP5. It is handed out by reference so that OnSurroundMessage can set it and OnInitDialog
    // can clear it.
    static std::string bank;
    return bank;
}

// The number of tracks of a project.
int32_t RsTrackCount(ProjektInfo* pi) {
    // A null project counts as having no tracks, which callers such as RsIsSplitPair rely on.
    int32_t n = 0;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t)) ++n;
    return n;
}

// A split left/right response: two mono tracks.
bool RsIsSplitPair(ProjektInfo* pi) {
    // This test also covers a null project, whose count is 0, so the loop below may use the
    // pointer.
    if (RsTrackCount(pi) != 2) return false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_Channels != 1) return false;
    return true;
}

// This is entry 0 of both preset lists. OnPresetChosen recognises it by comparing the text, so the
// lists and the comparison must go through this same function.
const char* RsUnsaved() { return LoadResString(222, "Unsaved Parameters  "); }
const char* RsOtherBank() { return LoadResString(238, "Preset from another directory  (not from current bank)"); }
const char* RsOtherPara() { return LoadResString(149, "Preset from another directory  (not from \"eff\" directory)"); }

// Works on a copy because StripSampleRateTag changes the string it is given.
std::string RsStripped(const std::string& path) {
    std::string p = path;
    StripSampleRateTag(&p);
    return p;
}

// The projects each opening marked as there before it (-1) or opened for it.
bool RsIsIrFile(const std::string& name) {
    // Judges by the extension alone, without regard to case; the file itself is not opened.
    const std::string e = RsExt(name);
    return RsEq(e, ".wav") || RsEq(e, ".rap") || RsEq(e, ".imr");
}

}  // namespace

// ---------------------------------------------------------------------------

RoomSimDialogState* GetRoomSimDialogState(DSPA_Engine* e) {
    // The state hangs in the engine's editor slot, so it survives the dialog and the next editor
    // of the same engine finds its remembered indexes, folders and zoom again. It is created on
    // first use, or when the slot holds an object of another type.
    if (!e) return nullptr;
    if (auto* s = dynamic_cast<RoomSimDialogState*>(e->Editor(kRsSlot))) return s;
    auto* s = new RoomSimDialogState;
    s->ownerEngine = e;
    e->SetEditor(kRsSlot, s);
    return s;
}

// Each call also makes sure that the folder exists. Callers append file and bank names straight to
// the result and compare it with RsFolderOf(), so the path has to end in a separator.
std::string GetRoomSimFolder() {
    std::string folder;
    BuildFxPresetPath(&folder, "RoomSim", nullptr);
    if (!folder.empty()) CreateFolderPath(plat::os::ToLocalPath(folder));
    return folder;
}

// The test looks at the end of the bare name, without folder, sample rate tag and extension, and
// ignores case: "Hall_FrontSurround.wav" matches and sets *front to 1. Without a match *front is
// left untouched, so the caller must initialise it.
bool IsSurroundImpulseResponseName(const std::string& path, int32_t* front) {
    const std::string stem = RsStem(RsFileName(RsStripped(path)));
    // The length is tested first because the sizes are unsigned: for a stem shorter than the tail
    // the subtraction would wrap around and substr would throw.
    auto ends = [&](const std::string& tail) { return stem.size() >= tail.size() && RsEq(stem.substr(stem.size() - tail.size()), tail); };
    if (ends("REARSURROUND")) {
        if (front) *front = 0;
        return true;
    }
    if (ends("FRONTSURROUND")) {
        if (front) *front = 1;
        return true;
    }
    return false;
}

// Converts the older percentage into decibels, cut towards zero: 100 gives 0, 50 gives -6 (from
// -6.02) and 10 gives -20. Zero has no logarithm and is set to -40, the value that 1 percent
// reaches as well.
int32_t RoomSimOrigToDry(int32_t orig) {
    orig = std::clamp(orig, 0, 100);
    if (orig == 0) return -40;
    return static_cast<int32_t>(20.0 * std::log10(orig / 100.0));
}

// Looks at no more than the first 27 bytes, so the Reverb section has to stand at the top of the
// file. SaveRoomSimPreset writes its Reverb keys first for that reason to hold in a new file. A
// shorter file is searched as far as it goes.
bool IsRoomSimBankPreset(const std::string& path) {
    std::ifstream f(plat::os::ToLocalPath(path), std::ios::binary);
    if (!f) return false;
    char head[28] = {};
    f.read(head, 27);
    return std::string(head, static_cast<size_t>(f.gcount())).find("[Reverb") != std::string::npos;
}

// Sets the values directly in the effect and refreshes no control, so callers follow up with
// ShowValues and Refresh. False means no effect or no file, and nothing was changed; a key missing
// from the file takes the default given here. Pass null for irPath when the preset's response
// should be ignored.
bool LoadRoomSimPreset(CAudioEffect* fx, const std::string& path, std::string* irPath, int32_t* versionOut) {
    if (!fx || !plat::os::FileExistsWin(path)) return false;
    const std::string file = plat::os::ToLocalPath(path);
    auto gi = [&](const char* sec, const char* key, int32_t def) { return plat::os::GetPrivateProfileInt(sec, key, def, file); };
    auto set = [&](int32_t id, float v) { fx->SetParameterValue(id, v, false, true); };
    const int32_t version = gi("Reverb", "version", 0);
    if (versionOut) *versionOut = version;
    set(1005, static_cast<float>(gi("Reverb", "frefl", 100)));
    set(1006, static_cast<float>(gi("Reverb", "diffusdamp", 100)));
    set(1007, static_cast<float>(gi("Reverb", "lenght", 100)));
    set(1008, static_cast<float>(gi("Reverb", "lowfreqdamp", 100)));
    set(1009, static_cast<float>(gi("Reverb", "highfreqdamp", 100)));
    // Later presets hold both levels in decibels. Earlier ones have the wet level under "db" and
    // the dry level as a percentage under "orig". The defaults agree across both forms: 50 percent
    // becomes -6, the same as the default of "dry".
    if (version > 6030) {
        set(1011, static_cast<float>(gi("Reverb", "wet", -3)));
        set(1010, static_cast<float>(gi("Reverb", "dry", -6)));
    } else {
        set(1011, static_cast<float>(gi("Reverb", "db", -3)));
        set(1010, static_cast<float>(RoomSimOrigToDry(gi("Reverb", "orig", 50))));
    }
    set(1012, static_cast<float>(gi("Reverb", "volout", 0)));
    set(1002, static_cast<float>(gi("Reverb", "zoomx", 0)));
    set(1003, static_cast<float>(gi("Reverb", "scrollx", 0)));
    set(1013, static_cast<float>(gi("Reverb", "position", 0)));
    set(1014, static_cast<float>(gi("Reverb", "on_fft", 0)));
    set(1001, static_cast<float>(gi("Reverb", "dBlinvslog", 1)));
    set(1015, static_cast<float>(gi("Reverb", "envtime", 50)));
    // A negative 1016 marks surround processing as switched off for this effect, which is what
    // ShowValues sets. The preset must not turn that mark into an ordinary 0 or 1.
    if (fx->GetParameterValue(1016) > -0.5f) set(1016, static_cast<float>(gi("Reverb", "on_surround", 0)));
    std::string text;
    // These values have a fraction, which the integer read would drop, so they are read as text
    // and converted. Text that is no number gives 0.
    auto gf = [&](const char* key, const char* def) {
        plat::os::GetPrivateProfileString("FftFilter", key, def, text, 1024, file);
        return static_cast<float>(std::atof(text.c_str()));
    };
    set(7, gf("vol2", "0.0"));
    set(9, gf("vol2old", "1.0"));
    set(17, static_cast<float>(gi("FftFilter", "scrolly", 500)));
    set(18, static_cast<float>(gi("FftFilter", "scrollyfilter", 500)));
    set(16, static_cast<float>(gi("FftFilter", "scrollx", 1)));
    set(19, static_cast<float>(gi("FftFilter", "zoomx", 0)));
    set(20, static_cast<float>(gi("FftFilter", "drawmode", 1)));
    set(21, static_cast<float>(gi("FftFilter", "hznote", 1)));
    set(22, static_cast<float>(gi("FftFilter", "scalex", 2)));
    set(23, static_cast<float>(gi("FftFilter", "scaley", 2)));
    // The default "0" stands for a preset without a response; LoadPresetFile treats it like an
    // empty path.
    if (irPath) {
        plat::os::GetPrivateProfileString("Reverb", "ImpulseResponseFile", "0", text, 1024, file);
        *irPath = text.substr(0, 255);
    }
    // The filter curve: at most 4096 bytes and the file's size; a flat curve without the file.
    if (CAudioParameterBuffer* b = fx->GetParameterBuffer(10)) {
        // The curve lies beside the preset under the same name with an "x" appended, so "Hall.rms"
        // has "Hall.rmsx". A file that exists but is empty changes nothing.
        std::ifstream x(file + "x", std::ios::binary);
        if (x) {
            std::vector<char> bytes(4096);
            x.read(bytes.data(), 4096);
            const auto n = static_cast<int32_t>(x.gcount());
            if (n > 0) b->Write(bytes.data(), std::min(n, b->GetByteSize()), 0, 1, false);
        } else {
            // Without a curve file the previous preset's curve must not stay in force, so each
            // 4-byte float of the buffer is set to a gain of 1.
            const float one = 1.0f;
            for (int32_t i = 0; i < b->GetByteSize() / 4; ++i) b->Write(&one, 4, i, 4, false);
        }
        // Wherever GetParameterBuffer hands out a buffer in this code, one Unlock follows once the
        // work on it is done. A new early return between the two would break that pairing.
        b->Unlock();
    }
    // The freehand envelope as the effect keeps it (zlib form).
    if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
        // The envelope file has "y" appended and varying length, so it is read whole. Contents
        // from 1 byte up to just below 64 MB are accepted; with no file the envelope in the effect
        // stays as it is.
        std::ifstream y(file + "y", std::ios::binary);
        if (y) {
            std::vector<char> bytes((std::istreambuf_iterator<char>(y)), std::istreambuf_iterator<char>());
            if (!bytes.empty() && bytes.size() < 64u * 1024 * 1024)
                b->Write(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 1, true);
        }
        b->Unlock();
    }
    return true;
}

namespace {
// Writes to a temporary file and renames it at the end, so a failed write leaves an earlier file
// of that name as it was. A size of 0 or less produces an empty file.
bool RsWriteWhole(const std::string& localPath, const uint8_t* data, int32_t size) {
    const std::string tmp = localPath + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = size <= 0 || std::fwrite(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    // fclose stands first in the condition so that the file is closed after a short write too. Its
    // result counts because buffered bytes may reach the disk only here, and a full disk can show
    // up at this point.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), localPath.c_str()) == 0;
}
}  // namespace

// Counterpart of LoadRoomSimPreset. It carries on after a failed key or file and reports at the
// end whether everything was written, so false can mean a partly written preset.
bool SaveRoomSimPreset(CAudioEffect* fx, const std::string& path, const std::string& irPath) {
    if (!fx) return false;
    const std::string file = plat::os::ToLocalPath(path);
    bool ok = true;
    auto put = [&](const char* sec, const char* key, const std::string& v) {
        // The write stands before "&& ok" on purpose: the other way round, one failure would stop
        // the remaining keys from being written.
        ok = plat::os::WritePrivateProfileString(sec, key, v.c_str(), file) && ok;
    };
    // The parameters are floats but the keys are whole numbers, so the fraction is cut off: -3.7
    // is stored as -3.
    auto pi = [&](const char* key, int32_t id) { put("Reverb", key, std::to_string(static_cast<int32_t>(fx->GetParameterValue(id)))); };
    // The number has to stay above 6030, or LoadRoomSimPreset would look for the levels under the
    // older keys "db" and "orig", which are not written here.
    put("Reverb", "version", "8000");
    pi("frefl", 1005), pi("diffusdamp", 1006), pi("lenght", 1007), pi("lowfreqdamp", 1008), pi("highfreqdamp", 1009);
    pi("wet", 1011), pi("dry", 1010), pi("volout", 1012), pi("zoomx", 1002), pi("scrollx", 1003), pi("position", 1013);
    pi("on_fft", 1014), pi("dBlinvslog", 1001), pi("quality", 1004), pi("envtime", 1015);
    // The parameter may be -1 while surround is switched off; the file then gets 0 and not the
    // negative mark.
    put("Reverb", "on_surround", fx->GetParameterValue(1016) >= 0.5f ? "1" : "0");
    // LoadRoomSimPreset reads neither these four keys nor "quality", so choosing a preset keeps
    // the latency and quality that are in use.
    pi("on_latency", 1017), pi("latency", 1018), pi("irpartlength", 1019), pi("qualityresamp", 1020);
    // A preset saved over another keeps no response of the one it replaces.
    if (!irPath.empty()) put("Reverb", "ImpulseResponseFile", irPath);
    else ok = plat::os::WritePrivateProfileString("Reverb", "ImpulseResponseFile", nullptr, file) && ok;
    // Large enough for any float in this format: a sign, up to 39 digits, the point and six
    // decimals make 47 characters.
    char t[64];
    std::snprintf(t, sizeof t, "%lf", static_cast<double>(fx->GetParameterValue(7)));
    put("FftFilter", "vol2", t);
    std::snprintf(t, sizeof t, "%lf", static_cast<double>(fx->GetParameterValue(9)));
    put("FftFilter", "vol2old", t);
    auto pf = [&](const char* key, int32_t id) { put("FftFilter", key, std::to_string(static_cast<int32_t>(fx->GetParameterValue(id)))); };
    pf("scrolly", 17), pf("scrollyfilter", 18), pf("scrollx", 16), pf("zoomx", 19);
    put("FftFilter", "resolution", "2048");
    pf("drawmode", 20), pf("hznote", 21), pf("scalex", 22), pf("scaley", 23);
    // The file is given its full 4096 bytes in each case; whatever the buffer does not fill stays
    // zero. On loading, the size of the effect's buffer limits how much is taken back.
    if (CAudioParameterBuffer* b = fx->GetParameterBuffer(10)) {
        std::vector<uint8_t> bytes(4096, 0);
        b->Read(bytes.data(), 4096, 0, 1);
        b->Unlock();
        ok = RsWriteWhole(file + "x", bytes.data(), 4096) && ok;
    }
    // The envelope is stored in the packed form the effect holds, at its current size. With
    // nothing in the buffer an empty file is written, which loading then passes over.
    if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0, b->GetByteSize())));
        if (!bytes.empty()) b->Read(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 1);
        b->Unlock();
        ok = RsWriteWhole(file + "y", bytes.data(), static_cast<int32_t>(bytes.size())) && ok;
    }
    return ok;
}

// ---------------------------------------------------------------------------

CDSP5::CDSP5(DSPA_Engine* e) : CBK_BeautyDialog(kRoomSimTemplate, nullptr), engine(e) {
    // Both choices start from what the last OK stored under this editor's bit, and OnInitDialog
    // shows them in the check boxes 302 and 4054.
    createCopy = (static_cast<uint32_t>(GetEngineSettings().UndoFunctionFlags) & kRsOptionBit) ? 1 : 0;
    crossfade = (DestructiveCrossfadeFlags & kRsOptionBit) ? 1 : 0;
}

CDSP5::~CDSP5() { FreeFilePaths(); }

// May be null. The callers cope because a dynamic_cast of a null pointer gives null again, or they
// test the result first.
CAudioEffect* CDSP5::Effect() const { return engine ? engine->Effect(kSlotConvolutionEffect) : nullptr; }
// Without an engine every parameter reads as 0, so the display code needs no test of its own.
float CDSP5::P(int32_t id) const { return engine ? GetEffectParameter(engine->Link(), id) : 0.0f; }
void CDSP5::SetP(int32_t id, float v) {
    if (engine) SetEffectParameter(engine->Link(), id, v, false, true);
}
// Text slots of the effect used here: 17 the response's path, 18 the bank, 19 the bank preset and
// 20 the parameter preset. One byte more than requested is kept at zero, so a text that fills all
// 260 bytes still ends.
std::string CDSP5::BufferText(int32_t id) const {
    char buf[261] = {};
    if (engine) GetEffectBufferData(engine->Link(), id, buf, 260);
    return std::string(buf, strnlen(buf, 260));
}

// Gives the control's place in the dialog's client coordinates, which painting and invalidating
// need. A missing control gives an empty rectangle, and PaintDisplay draws nothing when the area
// has no width.
pw::RECT CDSP5::ItemRect(int id) const {
    RECT r{};
    HWND c = Item(id);
    if (!c) return r;
    pw::GetWindowRect(c, &r);
    pw::POINT tl{r.left, r.top}, br{r.right, r.bottom};
    pw::ScreenToClient(Handle(), &tl), pw::ScreenToClient(Handle(), &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

// Takes the logical position, limits it to the control's range and mirrors it for upright faders:
// a wet level of -3 is position 37 of 40 and goes to the trackbar as 3. The ranges must be set
// before this is called, since the limit comes from the control.
void CDSP5::SetFaderPos(int id, int pos) {
    HWND f = Item(id);
    if (!f) return;
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    pos = std::clamp(pos, 0, range);
    const bool was = filling_;
    // While filling_ is set, scroll and edit notifications are ignored, so showing a value does
    // not store it again. The former state is restored rather than cleared, because ShowValues
    // calls this with the flag already set.
    filling_ = true;
    pw::SendMessage(f, pw::TBM_SETPOS, 1, RsUpright(id) ? range - pos : pos);
    filling_ = was;
}

// The reverse of SetFaderPos: raw 3 on a fader with range 40 comes back as 37, which with the
// offset -40 is the value -3.
int CDSP5::FaderPos(HWND f) const {
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    const int raw = static_cast<int>(pw::SendMessage(f, pw::TBM_GETPOS, 0, 0));
    return RsUpright(pw::GetDlgCtrlID(f)) ? range - raw : raw;
}

void CDSP5::SetEdit(int id, int v) {
    HWND e = Item(id);
    if (!e) return;
    char cur[32] = {};
    pw::GetWindowText(e, cur, sizeof cur);
    const std::string text = std::to_string(v);
    // ShowValues runs on each paint, and the meters cause a paint every 30 ms during the dialog's
    // life. Rewriting an unchanged text would move the caret while the user types.
    if (text == cur) return;
    const bool was = filling_;
    filling_ = true;
    pw::SetWindowText(e, text.c_str());
    filling_ = was;
}

// The order matters: skin and channel strip first because they move controls, then ranges and
// lists, then the stored values, and the snapshots last. Until initialised is set, commands and
// messages go straight to the base class, so an early return leaves a dialog that does not touch
// the effect.
bool CDSP5::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    RoomSimDialogState* s = State();
    if (!engine || !Effect() || !s) return true;
    // Has to come before the steps below that can open a response file, so that projects already
    // open can be told from those opened for the editor when CloseOpened runs.
    MarkOpenWaveProjects();
    // The "Unsaved Parameters" memory and the reference copies start from the current values.
    s->unsaved = Current();
    if (P(1016) > -0.5f) SetP(1016, 0.0f);
    SetP(1024, 0.0f);
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-RaumSimulator", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_roomsim.bmp", "v8_style_roomsim_down.bmp", "", "") != 0;
    // When the graphics are missing and OnSkinError gives no go-ahead, the dialog ends as
    // cancelled. It returns before anything is filled and before the timer starts.
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    // An effect that runs once per surround channel: the channel strip on top (the
    // editor's own controls move down by its height before the display is placed).
    if (grouper && grouper->GetKind() == kKindGrouper) {
        surroundEd_.editedEffect = grouper;
        surroundEd_.mixerProject = project;
        surround_.Create(Handle(), &surroundEd_, "rms??");
        static_cast<CAEChannelGrouperChain*>(grouper)->AttachEditor(Handle(), surround_.Form());
    } else {
        // From here on a non-null grouper is known to be a channel grouper, so the later tests can
        // be plain null checks and the casts to the chain type hold.
        grouper = nullptr;
    }
    pw::ShowWindow(Item(330), grouper ? pw::SW_SHOW : pw::SW_HIDE);
    // Setting ranges and filling lists can send notifications. They are muted until the stored
    // values have been read, so the initial state of a control does not overwrite a parameter.
    filling_ = true;
    area = ItemRect(kRsArea);
    InitConvolutionDisplay(&graph, Handle(), project, 0, 0x10);
    // The ranges have to stand before ShowValues runs: SetFaderPos limits each position to the
    // control's maximum.
    for (const RsControl& c : kRsControls)
        if (HWND f = Item(c.fader)) pw::SendMessage(f, pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, c.range));
    pw::SendMessage(Item(kRsScroll), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 100));
    pw::SendMessage(Item(kRsPreDelay), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 100));
    HWND q = Item(kRsQuality);
    for (const char* t : kRsQualityTexts) RsAdd(q, t);
    HWND lat = Item(kRsLatency);
    for (int32_t v : kRsLatencies) RsAdd(lat, std::to_string(v));
    pw::CheckDlgButton(Handle(), 301, P(1000) >= 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), 305, P(1014) > 0.5f ? 1 : 0);
    const bool virt = project && project->pi_Kind == 2;
    const bool oneWave = virt && project->pi_Mode <= 1;
    // The copy option needs context 7, or context 1 with a project that is not of kind 2 with mode
    // 0 or 1. For context 1, kind 2 and mode 1 it is therefore hidden, while the crossfade box
    // 4054 below stays visible, being hidden from mode 2 on.
    pw::ShowWindow(Item(302), contextKind == 7 || (contextKind == 1 && !oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(4054), virt && project->pi_Mode > 1 ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(4054), true);
    pw::ShowWindow(Item(4144), contextKind == 1 || contextKind == 7 ? pw::SW_SHOW : pw::SW_HIDE);
    pw::CheckDlgButton(Handle(), 302, createCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), 4054, crossfade ? 1 : 0);
    SetEffectDialogCaption(Handle(), contextKind, contextIndex);
    // The bank the editor of the group before used.
    if (!RsPendingBank().empty()) {
        // Written into the effect's bank slot before FillBankList, which selects the bank by
        // reading that slot. The name is cleared afterwards so that it serves a single opening.
        SetEffectBufferText(engine->Link(), 18, RsPendingBank().c_str());
        RsPendingBank().clear();
    }
    // The lists and the response named by the effect.
    FillBankList();
    // Depends on the bank selected just before. With true the remembered preset is selected and
    // loaded, unless the values were modified at the last OK; then just its name is shown and the
    // edited values stay.
    FillBankPresets(true);
    FillParaPresets(true);
    // Comes after the presets because loading one can change the response the effect names.
    LoadStoredResponse();
    // With no stored response, or one from a folder that is not being shown, the file list may
    // still be empty at this point.
    if (RsCount(Item(kRsFiles)) == 0) FillFileList();
    // The two fill calls above have used these marks to decide between loading and just showing a
    // preset. They describe the previous session, and OnOK works them out anew.
    s->bankModified = s->paraModified = false;
    filling_ = false;
    initialised = true;
    ShowValues();
    // The effect's kernel was built from what it holds now; this is the preset shown.
    SnapshotAppliedValues(&s->conv, Params(), ResponseKey(), s->bankIndex);
    // Together with the neighbouring snapshots this makes the current values the baseline, so
    // later calls of Refresh and OnOK report just what the user changes from now on.
    SnapshotLength(&s->conv, Params(), ResponseKey());
    SnapshotPresetValues(&s->conv, Params(), ResponseKey());
    Refresh(true);
    UpdateZoomButtons();
    // Drives the level meters, about 33 updates a second.
    pw::SetTimer(Handle(), kRsTimer, 30, nullptr);
    return true;
}

// Connects the editor with the response the effect already uses. The effect is not told anything,
// since the path came from it. If the file can't be found or opened, irProject stays as it was.
void CDSP5::LoadStoredResponse() {
    const std::string stored = BufferText(17);
    if (stored.empty()) return;
    const std::string found = LocateImpulseResponseFile(stored, GetRoomSimFolder(), "", true);
    if (found.empty()) return;
    // A project that is already open is used as it is. Just one opened here is marked, because the
    // marked projects are those the editor may close again.
    ProjektInfo* pi = FindProjekt(nullptr, 1, 0, found.c_str());
    if (!pi) {
        pi = OpenEffectSampleFile(found, nullptr, 0);
        if (pi) MarkEffectOpenedProject(pi);
    }
    if (!pi) return;
    irProject = pi;
    // Takes the located path, which can differ from the stored one when the file has moved, so
    // that "Unsaved Parameters" leads back to an existing project.
    if (RoomSimDialogState* s = State()) s->unsaved.path = found;
    LinesInLine(found, false, false);
    HWND files = Item(kRsFiles);
    const int at = RsFind(files, RsFileName(RsStripped(found)));
    if (at >= 0) RsSelect(files, at);
}

// ---- banks and files ----

void CDSP5::FillBankList() {
    // Entries 0 and 1 are fixed and the subfolders follow. BankFolder and FillFileList go by these
    // positions, so nothing may be put in front and the list must not be sorted.
    HWND banks = Item(kRsBanks);
    pw::SendMessage(banks, pw::CB_RESETCONTENT, 0, 0);
    RsAdd(banks, LoadResString(1710, "[Main]"));
    RsAdd(banks, LoadResString(1711, "[Loaded]"));
    for (const std::string& sub : plat::os::ListSubFoldersWin(GetRoomSimFolder()))
        if (RsFind(banks, sub) < 0) RsAdd(banks, sub);
    const std::string name = BufferText(18);
    // An empty name, or a bank whose folder is gone, falls back to "[Main]".
    int at = name.empty() ? -1 : RsFind(banks, name);
    RsSelect(banks, at < 0 ? 0 : at);
}

std::string CDSP5::BankFolder() const {
    HWND banks = Item(kRsBanks);
    // Entry 1, the loaded projects, has no folder and gives an empty string, which the preset
    // commands take as a reason to stop. No selection counts as the main bank.
    const int sel = RsSel(banks);
    if (sel == 1) return "";
    if (sel <= 0) return GetRoomSimFolder();
    return GetRoomSimFolder() + RsText(banks, sel) + "\\";
}

// The list entries point at strings owned by filePaths_. Their item data is set to 0 before the
// strings are destroyed, so OnFileSelected finds 0 instead of a dangling pointer. The destructor
// calls this too, when the window may be gone, hence the test of the handle.
void CDSP5::FreeFilePaths() {
    if (HWND list = Handle() ? Item(kRsFiles) : nullptr)
        for (int i = 0, n = RsCount(list); i < n; ++i)
            pw::SendMessage(list, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(i), 0);
    filePaths_.clear();
}

namespace {
// Adds a file entry (".rap" at the top) carrying a copy of its path; the same name is not added twice.
void AddPresetListEntry(HWND list, const std::string& shown, const std::string& path,
               std::vector<std::unique_ptr<std::string>>* paths) {
    // A name that is already listed keeps its single entry, but that entry is pointed to the path
    // given now, so the last path added under a name counts.
    int at = RsFind(list, shown);
    if (at < 0) {
        if (RsEq(RsExt(shown), ".rap"))
            at = static_cast<int>(pw::SendMessage(list, pw::CB_INSERTSTRING, 0, reinterpret_cast<pw::LPARAM>(shown.c_str())));
        else
            at = RsAdd(list, shown);
    }
    // Each string has its own allocation because the list keeps its address: strings held directly
    // in the vector would move when it grows. The string of a replaced entry stays until
    // FreeFilePaths.
    paths->push_back(std::make_unique<std::string>(path));
    pw::SendMessage(list, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at),
                    reinterpret_cast<pw::LPARAM>(paths->back().get()));
}
}  // namespace

// Whether an open wave project may appear under "[Loaded Projects]": not a preview,
// and played by the project in one of its objects, shown in a document window or a
// file of the impulse responses' kinds.
bool IsEffectSampleCandidate(ProjektInfo* project, ProjektInfo* candidate) {
    // The tests run from exclusion to the weakest reason: a null project or one called "preview"
    // is refused, then use by the edited project or a window of its own is enough, and last the
    // file's extension.
    if (!candidate) return false;
    const std::string name = RsFileName(GetProjektFileName(candidate));
    if (RsEq(RsStem(name), "preview")) return false;
    if (project && ProjektUsesProjekt(project, candidate)) return true;
    const NotifyHooks& h = GetNotifyHooks();
    // Asks the program's hook when one is installed; otherwise a window pointer in the project has
    // to do.
    if (h.hasDocumentWindow ? h.hasDocumentWindow(candidate) != 0 : candidate->pi_Window != nullptr) return true;
    return RsIsIrFile(name);
}

void CDSP5::FillFileList() {
    HWND list = Item(kRsFiles);
    // Remembered by text, since the reset below empties the list and the index may mean another
    // file afterwards. If the name is no longer there, the list ends up without a selection.
    const std::string kept = RsText(list, RsSel(list));
    FreeFilePaths();
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    if (RsSel(Item(kRsBanks)) == 1) {
        // The open wave projects: the response of the last OK, then "rev_" names, then the rest.
        RoomSimDialogState* s = State();
        const std::string okName = s ? RsFileName(s->okPath) : std::string();
        std::vector<ProjektInfo*> candidates;
        for (ProjektInfo* p = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; p; p = NextOf(p)) {
            if (IsEffectSampleCandidate(project, p)) candidates.push_back(p);
        }
        // The three conditions exclude one another, so a candidate is added in exactly one pass.
        // The list shows the name without the sample rate tag, while the stored path keeps the
        // full name.
        for (int pass = 0; pass < 3; ++pass)
            for (ProjektInfo* p : candidates) {
                const std::string file = GetProjektFileName(p), name = RsFileName(file);
                const bool isOk = !okName.empty() && RsEq(name, okName);
                const bool rev = RsStartsNoCase(name, "rev_");
                if ((pass == 0 && isOk) || (pass == 1 && !isOk && rev) || (pass == 2 && !isOk && !rev))
                    AddPresetListEntry(list, RsFileName(RsStripped(file)), file, &filePaths_);
            }
    } else {
        const std::string folder = BankFolder();
        // Files that differ just in their sample rate tag appear once, under the plain name, and
        // the entry's path is that plain name too.
        for (const char* pattern : {"*.wav", "*.rap", "*.imr"})
            for (const std::string& file : plat::os::ListFolderWin(folder, pattern)) {
                const std::string shown = RsFileName(RsStripped(file));
                if (RsFind(list, shown) >= 0) continue;
                AddPresetListEntry(list, shown, folder + shown, &filePaths_);
            }
    }
    if (!kept.empty()) RsSelect(list, RsFind(list, kept));
}

void CDSP5::OnBankChanged() {
    // The bank goes to the effect at once, so it is selected again at the next opening. The
    // response and preset in use stay: the lists are filled with apply set to false, and nothing
    // is loaded until the user picks an entry.
    SetEffectBufferText(engine->Link(), 18, RsText(Item(kRsBanks), RsSel(Item(kRsBanks))).c_str());
    FillBankPresets(false);
    FillFileList();
    UpdateInfo();
}

// The single way by which a response chosen in the editor reaches the effect. It looks for an open
// project, then opens the file, and asks about very long responses before anything is changed.
// False means that the former response is still in use.
bool CDSP5::UseImpulseResponse(const std::string& path, bool loadButton) {
    if (path.empty() || path == " ") return false;
    // The effect keeps the path in a slot read with 260 bytes, so 259 characters plus the end mark
    // are the limit.
    if (path.size() > 259) {
        ShowMessage("The path of the impulse response is longer than 259 characters and is not used:\n" + path, 0);
        return false;
    }
    ProjektInfo* pi = FindProjekt(nullptr, 1, 0, path.c_str());
    bool opened = false;
    if (!pi) {
        std::string file = path;
        pi = OpenEffectSampleFile(file, nullptr, loadButton ? 1 : 0);
        // The search for a moved file applies to paths from presets and lists. After the load
        // button the user has picked a particular file, and a similar one from another folder must
        // not take its place.
        if (!pi && !loadButton) {
            file = LocateImpulseResponseFile(path, GetRoomSimFolder(), "", true);
            if (!file.empty()) pi = OpenEffectSampleFile(file, nullptr, 0);
        }
        opened = pi != nullptr;
    }
    if (!pi) return false;
    // A long response costs much computing time, so the user decides. The resource text is used
    // when it contains the "%1" for the number; otherwise the built-in text takes over.
    if (pi->pi_Length > kRoomSimAskLength) {
        std::string text = LoadResString(15, "");
        const size_t at = text.find("%1");
        if (!text.empty() && at != std::string::npos) {
            text.replace(at, 2, std::to_string(kRoomSimAskLength));
        } else {
            char t[200];
            std::snprintf(t, sizeof t, "Impulse response is longer than %d samples.\n\nDo you want to continue?", kRoomSimAskLength);
            text = t;
        }
        if (TwoChoiceRequester(text, 1156, 1157, nullptr, 0) != 1) {
            // Closes just what this call opened; a project that was open before belongs to the
            // user.
            if (opened) CloseProjekt(pi, 1);
            return false;
        }
    }
    // Comes after the question, so a declined project, already closed above, is not on record as
    // one the editor has opened.
    if (opened) MarkEffectOpenedProject(pi);
    // Has to be worked out before the assignment. It decides below whether the effect gets the
    // file again and whether the display is rebuilt.
    const bool changed = pi != irProject;
    irProject = pi;
    // The effect takes the response at once: it is heard while the project plays.
    const std::string file = RsStripped(GetProjektFileName(pi));
    if (auto* room = dynamic_cast<CConvolutionRT*>(Effect())) {
        // Setting the file makes the effect load the response, so choosing the same entry again,
        // with path and project unchanged, is skipped.
        if (BufferText(17) != file || changed) room->SetImpulseFile(file.c_str(), nullptr, true);
    }
    Refresh(changed);
    return true;
}

void CDSP5::OnFileSelected() {
    HWND list = Item(kRsFiles);
    const int sel = RsSel(list);
    if (sel < 0) return;
    // 0 is an entry whose path was cleared and -1 is the list's error value; neither may be used
    // as a pointer.
    const auto data = pw::SendMessage(list, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0);
    const std::string text = RsText(list, sel);
    if (text.empty() || text == " " || data == 0 || data == -1) return;
    UseImpulseResponse(*reinterpret_cast<std::string*>(data), false);
}

// Makes the bank and file lists agree with a path. With forceBank the bank is switched to the one
// that holds the file, or to "[Loaded]" when there is none. Otherwise the user's bank is left
// alone unless nothing is listed yet, or the loaded projects are shown and need refilling.
void CDSP5::LinesInLine(const std::string& path, bool forceBank, bool selectFile) {
    const std::string main = GetRoomSimFolder();
    const std::string folder = RsFolderOf(path);
    HWND banks = Item(kRsBanks);
    int entry = -1;
    if (RsEq(folder, main)) {
        entry = 0;
    } else if (folder.size() > main.size() && RsEq(folder.substr(0, main.size()), main)) {
        // The last character, the separator, is dropped: for "...\RoomSim\Halls\" this leaves
        // "Halls". Banks are one level deep, so a folder further down matches no entry.
        const std::string sub = folder.substr(main.size(), folder.size() - main.size() - 1);
        if (sub.find('\\') == std::string::npos) entry = RsFind(banks, sub);
    } else if (RsSel(banks) == 1) {
        entry = 1;
    }
    if (forceBank) {
        if (entry != RsSel(banks) || entry < 0) {
            RsSelect(banks, entry < 0 ? 1 : entry);
            FillFileList();
            FillBankPresets(false);
        }
    } else if ((entry < 0 && RsSel(banks) < 0) || entry == 1) {
        RsSelect(banks, 1);
        FillFileList();
        FillBankPresets(false);
    } else if (entry >= 0 && RsCount(Item(kRsFiles)) == 0) {
        RsSelect(banks, entry);
        FillFileList();
    }
    if (selectFile) {
        HWND files = Item(kRsFiles);
        const int at = RsFind(files, RsFileName(RsStripped(path)));
        if (at >= 0) {
            RsSelect(files, at);
            OnFileSelected();
        }
    }
}

void CDSP5::LoadButton() {
    RoomSimDialogState* s = State();
    if (s->loadFolder.empty()) s->loadFolder = GetRoomSimFolder();
    pw::FileDialogRequest rq;
    rq.owner = Handle(), rq.title = LoadResString(21273, "Load RAM Project...");
    rq.folder = s->loadFolder;
    rq.filter = LoadResString(21448, LoadResString(21439, "RAP & WAV & IMR (*.rap;*.wav;*.imr)|*.rap;*.wav;*.imr||"));
    if (!pw::RunFileDialog(rq)) return;
    // Stored as soon as the dialog is confirmed, so the next one opens in this folder even if the
    // response is then refused.
    s->loadFolder = RsFolderOf(rq.path);
    const std::string path = RsStripped(rq.path);
    if (!UseImpulseResponse(path, true)) return;
    LinesInLine(path, true, false);
    HWND files = Item(kRsFiles);
    // The list of loaded projects is made from candidates and may not contain the new name, for
    // instance when its open project is known under another form of it. The entry is then added so
    // that it can be selected below.
    if (RsFind(files, RsFileName(path)) < 0 && RsSel(Item(kRsBanks)) == 1) AddPresetListEntry(files, RsFileName(path), path, &filePaths_);
    RsSelect(files, RsFind(files, RsFileName(path)));
    Refresh(false);
}

// Also runs on each paint, so it sets the same state when repeated. Besides the text it decides
// which channel options can be used and keeps the file list on the response in use.
void CDSP5::UpdateInfo() {
    std::string info;
    irChannels = 0;
    if (irProject && IsProjektValid(irProject)) {
        SampleInfo* first = HeadOf<SampleInfo>(&irProject->pi_TrackList);
        irChannels = first ? first->si_Channels : 0;
        const bool split = irProject->pi_Mode >= 2;
        // A mono response has no channels to choose between, so 1026 and 1028 are reset and their
        // boxes cleared and disabled. The text tells a project with separate left and right tracks
        // ("LR") from real mono by the project's mode.
        if (irChannels == 1) {
            info = split ? "LR" : "Mono";
            SetP(1026, 0.0f);
            SetP(1028, 0.0f);
            pw::CheckDlgButton(Handle(), 4059, 0);
            pw::CheckDlgButton(Handle(), 4061, 0);
        } else if (irChannels == 2) {
            info = "Stereo";
        }
        pw::EnableWindow(Item(4059), irChannels == 2);
        pw::EnableWindow(Item(4061), irChannels == 2);
        pw::EnableWindow(Item(4060), true);
        const int32_t rate = irProject->pi_SampleRate;
        if (effectiveLength > 0 && rate > 0) {
            char t[64];
            // Uses the length after shortening, not the file's: 88200 samples at 44100 Hz give
            // "2.0 sec".
            std::snprintf(t, sizeof t, "%.1f sec", static_cast<double>(effectiveLength) / rate);
            info += (info.empty() ? "" : ", ") + std::string(t);
            const float n = P(1023);
            if (n > 0.0f) {
                // Shows the value as a power of two: 65536 appears as "(16)".
                std::snprintf(t, sizeof t, "(%d)", static_cast<int>(std::lround(std::log2(n))));
                info += std::string(" ") + t;
            }
        }
        HWND files = Item(kRsFiles);
        const int at = RsFind(files, RsFileName(RsStripped(GetProjektFileName(irProject))));
        // Selects just on a difference, because this runs with each paint.
        if (at >= 0 && at != RsSel(files)) RsSelect(files, at);
    } else {
        pw::EnableWindow(Item(4059), false);
        pw::EnableWindow(Item(4061), false);
        pw::EnableWindow(Item(4060), false);
    }
    pw::SetDlgItemText(Handle(), kRsInfo, info.c_str());
    pw::EnableWindow(Item(329), irProject != nullptr);
}

// ---- the display ----

void CDSP5::RebuildDisplay() {
    // Everything is cleared first, so that a response that can't be read leaves an empty graph
    // instead of the last one. An empty response vector also stops OnGraphMouse from drawing.
    shaped.clear();
    response.clear();
    shapedRate = 0;
    effectiveLength = 0;
    if (!irProject || !IsProjektValid(irProject)) return;
    const std::string file = plat::os::ToLocalPath(GetProjektFileName(irProject));
    ImpulseResponse ir;
    std::string why;
    if (!ReadImpulseResponseWav(file, &ir, &why) || ir.samples[0].empty()) {
        // The file is not readable as a wave here. The length is still estimated from the project,
        // so the info text and zoom buttons keep working without a picture.
        effectiveLength = UsedImpulseLength(std::min<int64_t>(irProject->pi_Length, kMaxImpulseResponseLength),
                                            static_cast<int32_t>(P(1007)));
        return;
    }
    IrShapeSettings shape;
    shape.earlyPercent = static_cast<int32_t>(P(1005));
    shape.latePercent = static_cast<int32_t>(P(1006));
    shape.lengthPercent = std::clamp(static_cast<int32_t>(P(1007)), 5, 100);
    shape.earlyTimeMs = static_cast<int32_t>(P(1015));
    IrState st;
    // Cut before the lengths are taken below, so that the response, the envelope and the shaped
    // copy all agree on one sample count.
    if (ir.samples[0].size() > static_cast<size_t>(kMaxImpulseResponseLength)) ir.samples[0].resize(kMaxImpulseResponseLength);
    st.l = UsedImpulseLength(static_cast<int64_t>(ir.samples[0].size()), shape.lengthPercent);
    st.n = static_cast<int32_t>(ir.samples[0].size());
    shapedRate = ir.rate;
    effectiveLength = st.l;
    // The unshaped samples are kept because the graph applies shaping and envelope itself while
    // drawing.
    response = ir.samples[0];
    graph.rate = ir.rate > 0 ? ir.rate : 44100;
    // The envelope the effect keeps, one value a response sample.
    std::vector<uint8_t> bytes;
    if (CAudioEffect* fx = Effect())
        if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
            bytes.resize(static_cast<size_t>(std::max(0, b->GetByteSize())));
            if (!bytes.empty()) b->Read(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 1);
            b->Unlock();
        }
    envelope.n = static_cast<int32_t>(response.size());
    envelope.l = st.l;
    // Brings the envelope to one value per sample first; the bytes kept by the effect are then
    // loaded over it. Both have to happen before the shaped copy is computed.
    ResetEnvelope(&envelope, envelope.n);
    LoadEnvelope(&envelope, bytes, envelope.n);
    // The shaped first channel as the effect's process reads it, on the float scale.
    shaped.assign(response.size(), 0.0f);
    ReadShapedImpulseResponse(ir, shape, &envelope, shaped.data(), 0, static_cast<int64_t>(shaped.size()), 1);
    for (float& v : shaped) v /= 32768.0f;
}

void CDSP5::InvalidateGraph() {
    // The plot with its label strips above and to the left.
    const RECT r{graph.rect.left - 20, graph.rect.top - 16, graph.rect.right + 2, graph.rect.bottom + 2};
    pw::InvalidateRect(Handle(), &r, false);
}

ConvGraphView CDSP5::GraphView() const {
    ConvGraphView v;
    // At least 1, even without a response, so the graph code never gets an empty range.
    v.length = std::max<int64_t>(1, std::min<int64_t>(effectiveLength, static_cast<int64_t>(response.size())));
    v.zoom = std::clamp(static_cast<int32_t>(P(1002)), 0, 10);
    v.scroll = std::clamp(static_cast<int32_t>(P(1003)), 0, 100);
    v.positionMs = 0;
    v.axis = P(1001) > 1.5f ? 2 : 1;
    return v;
}

// True just when the whole packed envelope was accepted. If packing gives nothing, the envelope in
// the effect is left as it was.
bool CDSP5::SaveEnvelope() {
    CAudioEffect* fx = Effect();
    if (!fx) return false;
    const std::vector<uint8_t> z = CompressEnvelope(envelope);
    if (z.empty()) return false;
    CAudioParameterBuffer* b = fx->GetParameterBuffer(22);
    if (!b) return false;
    const int32_t written = b->Write(z.data(), static_cast<int32_t>(z.size()), 0, 1, true);
    b->Unlock();
    return written == static_cast<int32_t>(z.size());
}

// The result says whether the mouse message was used; if not, the base class gets it. A stroke
// runs from button down, which takes the capture, to button up, which stores it.
bool CDSP5::OnGraphMouse(UINT msg, int32_t x, int32_t y) {
    if (response.empty()) return false;
    const ConvGraphView v = GraphView();
    // Tells the envelope code that the dialog holds the capture for some other reason than a
    // stroke.
    const bool captured = pw::GetCapture() == Handle() && !envelopeEdit.drawing;
    bool changed = false;
    if (msg == pw::WM_LBUTTONDOWN) {
        changed = EnvelopeMouseDown(graph, v, &envelope, &envelopeEdit, x, y, captured);
        if (envelopeEdit.drawing) pw::SetCapture(Handle());
    } else if (msg == pw::WM_MOUSEMOVE) {
        changed = EnvelopeMouseMove(graph, v, &envelope, &envelopeEdit, x, y, captured);
    } else if (msg == pw::WM_LBUTTONUP) {
        if (!EnvelopeMouseUp(&envelopeEdit)) return false;
        pw::ReleaseCapture();
        // The drawn envelope goes to the effect, which builds its kernel from it.
        SaveEnvelope();
        // The envelope has to be saved before this: RebuildDisplay reads it back from the effect
        // and would otherwise replace the fresh stroke with the old curve. The effect's reload
        // below depends on the saved data in the same way.
        RebuildDisplay();
        if (auto* room = dynamic_cast<CConvolutionRT*>(Effect())) room->ReloadImpulse(false);
        InvalidateGraph();
        return true;
    }
    if (changed) InvalidateGraph();
    return changed || envelopeEdit.drawing;
}

void CDSP5::PaintDisplay(void* dcp) {
    auto* dc = static_cast<pg::HDC>(dcp);
    if (area.right <= area.left) return;
    ConvGraphShape shape;
    if (!response.empty()) {
        shape.samples = response.data();
        shape.count = static_cast<int64_t>(response.size());
    }
    shape.shape.earlyPercent = static_cast<int32_t>(P(1005));
    shape.shape.latePercent = static_cast<int32_t>(P(1006));
    shape.shape.lengthPercent = std::clamp(static_cast<int32_t>(P(1007)), 5, 100);
    shape.shape.earlyTimeMs = static_cast<int32_t>(P(1015));
    shape.envelope = &envelope;
    // The graph gets the raw samples together with the shape settings, the same ones
    // RebuildDisplay uses, with the length held to 5..100.
    DrawConvGraph(dc, graph, GraphView(), shape);
    // Records which values the picture shows, so that the next Refresh can tell whether it is out
    // of date.
    if (RoomSimDialogState* st = State()) SnapshotDisplayValues(&st->conv, Params(), ResponseKey());
}

void CDSP5::PaintMeters(void* dcp) {
    auto* dc = static_cast<pg::HDC>(dcp);
    auto bar = [&](RECT r, float db) {
        pg::Brush dark(pg::RGB(10, 12, 16));
        dc->FillRect(&r, &dark);
        // Maps -60..0 dB to the bar's height: -30 dB lights the lower half, and the resting value
        // of -100 is cut to 0 and leaves the bar dark.
        const double f = std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
        RECT lit{r.left, r.bottom - static_cast<int>(f * (r.bottom - r.top)), r.right, r.bottom};
        pg::Brush green(pg::RGB(79, 200, 120));
        if (lit.bottom > lit.top) dc->FillRect(&lit, &green);
    };
    // Wet, in and out where the display placed them.
    for (int i = 0; i < 3; ++i)
        if (graph.meters[i].right > graph.meters[i].left) bar(graph.meters[i], meters[i]);
}

// ---- values ----

RoomSimMemory CDSP5::Current() const {
    // Values are cut to whole numbers, matching the edits and the preset files, so that comparing
    // two of these records is exact.
    RoomSimMemory m;
    m.wet = static_cast<int32_t>(P(1011)), m.dry = static_cast<int32_t>(P(1010)), m.late = static_cast<int32_t>(P(1006));
    m.high = static_cast<int32_t>(P(1009)), m.low = static_cast<int32_t>(P(1008)), m.length = static_cast<int32_t>(P(1007));
    m.early = static_cast<int32_t>(P(1005)), m.quality = static_cast<int32_t>(P(1004));
    m.scale = static_cast<int32_t>(P(1001)), m.fft = static_cast<int32_t>(P(1014));
    m.path = BufferText(17);
    return m;
}

// Leaves the path out: bringing back the response needs an open project and is done by
// OnPresetChosen.
void CDSP5::ApplyMemory(const RoomSimMemory& m) {
    SetP(1011, static_cast<float>(m.wet)), SetP(1010, static_cast<float>(m.dry)), SetP(1006, static_cast<float>(m.late));
    SetP(1009, static_cast<float>(m.high)), SetP(1008, static_cast<float>(m.low)), SetP(1007, static_cast<float>(m.length));
    SetP(1005, static_cast<float>(m.early)), SetP(1001, static_cast<float>(m.scale)), SetP(1004, static_cast<float>(m.quality));
    SetP(1014, static_cast<float>(m.fft));
}

void CDSP5::ShowValues() {
    const bool was = filling_;
    // Keeps the changes below from coming back as user input. This runs in each paint, so without
    // it the dialog would write to the effect while drawing.
    filling_ = true;
    pw::CheckDlgButton(Handle(), 384, P(1001) < 1.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), 385, P(1001) > 1.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), 301, P(1000) >= 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), 4059, P(1026) > 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), 4060, P(1027) > 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), 4061, P(1028) > 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), 305, P(1014) > 0.5f ? 1 : 0);
    const bool lowLatency = P(1017) > 0.5f;
    // The FFT filter can't be chosen in low latency mode, so its check box and its button are
    // disabled.
    pw::EnableWindow(Item(305), !lowLatency);
    pw::EnableWindow(Item(3968), !lowLatency);
    // Quality: 1004 = 1 full rate; otherwise 1020 tells the conversion quality.
    int mode = -1;
    if (static_cast<int32_t>(P(1004)) == 1) mode = 2;
    else if (static_cast<int32_t>(P(1020)) == 1) mode = 0;
    else if (static_cast<int32_t>(P(1020)) == 2) mode = 1;
    RsSelect(Item(kRsQuality), mode);
    // The two modes keep separate latency values, so switching between them does not lose either
    // one.
    const int32_t latency = static_cast<int32_t>(lowLatency ? P(1018) : P(1019));
    RsSelect(Item(kRsLatency), RsFind(Item(kRsLatency), std::to_string(latency)));
    for (const RsControl& c : kRsControls) {
        const int32_t v = static_cast<int32_t>(P(c.id));
        // The table's offset reversed: 80 for parameter 1007 is position 75. A level at or below
        // -40, such as the stored -100, rests at the bottom.
        int pos = v - c.offset;
        if (RsIsLevel(c.id) && v <= -40) pos = 0;
        SetFaderPos(c.fader, pos);
        SetEdit(c.edit, v);
    }
    SetFaderPos(kRsScroll, static_cast<int>(P(1003)));
    SetFaderPos(kRsPreDelay, static_cast<int>(P(1013)));
    char t[32];
    std::snprintf(t, sizeof t, "%d ms", static_cast<int>(P(1013)));
    pw::SetDlgItemText(Handle(), kRsPreDelayLabel, t);
    // The surround batch processing stays off from this editor.
    if (P(1016) > -0.5f) SetP(1016, -1.0f);
    pw::ShowWindow(Item(561), pw::SW_HIDE);
    filling_ = was;
}

void CDSP5::Refresh(bool rebuild) {
    // The surround naming rule and the shaped response.
    int32_t front = 0;
    const bool surround = irProject && project && project->pi_Kind == 2 &&
                          IsSurroundImpulseResponseName(GetProjektFileName(irProject), &front);
    // Set anew on each refresh, so the flag goes off again when a response without the surround
    // ending is chosen or the project is not of kind 2.
    SetP(1024, surround ? 1.0f : 0.0f);
    // These four are the settings the shaped copy depends on. Reading the file and shaping it is
    // the costly part, so it is repeated just when one of them or the path has changed, or when
    // the caller demands it.
    std::vector<int32_t> key = {static_cast<int32_t>(P(1005)), static_cast<int32_t>(P(1006)),
                                static_cast<int32_t>(P(1007)), static_cast<int32_t>(P(1015))};
    const std::string path = irProject && IsProjektValid(irProject) ? GetProjektFileName(irProject) : std::string();
    const bool processing = key != shapedKey_ || path != shapedPath_;
    if (processing || rebuild) {
        RebuildDisplay();
        shapedKey_ = key, shapedPath_ = path;
    }
    RoomSimDialogState* st = State();
    bool kernel = false;
    // Compares with the snapshots taken earlier: the result concerns the picture, while the output
    // flag says that the effect's kernel no longer fits the values.
    const bool redraw = st && CheckConvChanges(st->conv, Params(), path, &kernel) != 0;
    if (st && kernel) {
        // The new values become the baseline straight away; otherwise the next refresh would find
        // the same difference and reload the effect again.
        SnapshotLength(&st->conv, Params(), path);
        SnapshotAppliedValues(&st->conv, Params(), path, st->bankIndex);
        // The effect takes the new shaping and damping at its next block; the callers
        // that refresh after a new response or quality have reloaded it themselves.
        if (!rebuild)
            if (auto* room = dynamic_cast<CConvolutionRT*>(Effect())) room->ReloadImpulse(false);
    }
    UpdateInfo();
    UpdateZoomButtons();
    // A change of the damping alone leaves the picture as it is.
    if (rebuild || processing || redraw || !st || !OnlyDampingChanged(st->conv, Params(), path)) InvalidateGraph();
}

ConvParamReader CDSP5::Params() const {
    // Reads the live value at the time of the call and refers to this dialog, so the reader must
    // not be kept beyond the dialog's life.
    return [this](int32_t id) { return P(id); };
}

std::string CDSP5::ResponseKey() const {
    // Checks that the project is still valid, since it can be closed elsewhere while the editor is
    // open. The key is then empty, which counts as a change of response.
    return irProject && IsProjektValid(irProject) ? GetProjektFileName(irProject) : std::string();
}

void CDSP5::UpdateZoomButtons() {
    const int32_t z = static_cast<int32_t>(P(1002));
    const int64_t W = std::max<int64_t>(1, area.right - area.left);
    // Zooming in is allowed while the next step still shows at least 10 samples per pixel. With
    // 480000 samples and a width of 600 the limit is 6000: step 6 shows 7500 and is allowed, step
    // 7 would show 3750 and is not.
    pw::EnableWindow(Item(336), (static_cast<int64_t>(effectiveLength) >> (z + 1)) >= 10 * W);
    pw::EnableWindow(Item(335), z > 0);
}

void CDSP5::OnFader(int id, int pos) {
    if (id == kRsScroll) {
        SetP(1003, static_cast<float>(pos));
        Refresh(false);
        return;
    }
    if (id == kRsPreDelay) {
        SetP(1013, static_cast<float>(pos));
        char t[32];
        std::snprintf(t, sizeof t, "%d ms", pos);
        pw::SetDlgItemText(Handle(), kRsPreDelayLabel, t);
        // The pre-delay alters neither the shaped response nor the picture, so no refresh follows.
        return;
    }
    const RsControl* c = RsByFader(id);
    if (!c) return;
    int v = pos + c->offset;
    // The bottom position means off, so -40 becomes -100. The edit then shows -100 too.
    if (RsIsLevel(c->id) && v <= -40) v = -100;
    SetP(c->id, static_cast<float>(v));
    const bool was = filling_;
    filling_ = true;
    pw::SetDlgItemText(Handle(), c->edit, std::to_string(v).c_str());
    filling_ = was;
    Refresh(false);
}

// Handles both typing and leaving the field. A value takes effect with each keystroke, but the
// text is not corrected until the focus goes, so that the user can finish typing.
void CDSP5::OnEdit(int id, bool focusLost) {
    const RsControl* c = RsByEdit(id);
    if (!c) return;
    char buf[11] = {};
    pw::GetWindowText(Item(id), buf, sizeof buf);
    // An empty field or a lone minus is an unfinished entry; taking it as 0 would make the level
    // jump while typing.
    if (!buf[0] || (buf[0] == '-' && !buf[1])) return;
    int v = std::atoi(buf);
    if (focusLost) {
        // The parameter already holds -100 for such an entry; here the text is brought in line
        // with it.
        if (RsIsLevel(c->id) && v < -39) {
            const bool was = filling_;
            filling_ = true;
            pw::SetDlgItemText(Handle(), id, "-100");
            filling_ = was;
        }
        return;
    }
    if (RsIsLevel(c->id) && v <= -40) v = -100;
    if (c->id == 1007 && v > 100) v = 100;
    SetP(c->id, static_cast<float>(v));
    // Read back from the effect rather than taken from the text, so the fader shows the value that
    // was accepted.
    const int32_t stored = static_cast<int32_t>(P(c->id));
    SetFaderPos(c->fader, RsIsLevel(c->id) && stored <= -40 ? 0 : stored - c->offset);
    // The two levels and the output volume have this switched off because the picture does not
    // depend on them.
    if (c->refresh) Refresh(false);
}

void CDSP5::Zoom(int id) {
    const int32_t a = static_cast<int32_t>(P(1002));
    const int32_t b = std::clamp(a + (id == 336 ? 1 : -1), 0, 8);
    const int64_t L = effectiveLength, hA = L >> a, hB = L >> b;
    const double s = P(1003);
    // Keeps the middle of the view in place: the old start plus half the old width minus half the
    // new one. With 100000 samples, zoom 1 and scroll 50 the view starts at 25000; at zoom 2 it
    // starts at 37500, and 50000 stays in the centre.
    int64_t x = static_cast<int64_t>(s * 0.01 * static_cast<double>(L - hA)) + (hA >> 1) - (hB >> 1);
    x = std::max<int64_t>(0, x);
    // The scroll value is a percentage of what lies outside the view. With the whole response
    // visible there is nothing left over, so 0 is set and the division is avoided.
    const int32_t pos = b == 0 || L - hB <= 0 ? 0 : static_cast<int32_t>(std::lround(static_cast<double>(x) / (L - hB) * 100.0));
    SetP(1002, static_cast<float>(b));
    SetP(1003, static_cast<float>(std::clamp(pos, 0, 100)));
    SetFaderPos(kRsScroll, static_cast<int>(P(1003)));
    // After zooming by hand the saved view is out of date, so the next toggle starts afresh
    // instead of jumping back.
    if (RoomSimDialogState* st = State()) st->zoomToggle = false;
    Refresh(false);
}

void CDSP5::ZoomToggle(bool max) {
    RoomSimDialogState* st = State();
    // The state is shared by both buttons: the first press of either one saves the view and
    // changes it, the next press of either one returns to it.
    if (st->zoomToggle) {
        SetP(1002, static_cast<float>(st->savedZoom));
        SetP(1003, static_cast<float>(st->savedScroll));
        st->zoomToggle = false;
    } else {
        const int32_t z = static_cast<int32_t>(P(1002));
        st->savedZoom = z, st->savedScroll = static_cast<int32_t>(P(1003));
        if (!max) {
            SetP(1002, 0.0f);
            SetP(1003, 0.0f);
        } else {
            const int64_t W = std::max<int64_t>(1, area.right - area.left), L = effectiveLength;
            // Counts up to the first step that is too deep, and the target is the one before. With
            // 480000 samples and a width of 600 it stops at 7, so step 6 is taken, the same limit
            // UpdateZoomButtons applies. If not even one step fits, the zoom stays as it is.
            int32_t i = z + 1;
            if (z < 7)
                while ((L >> i) >= 10 * W && i < 8) ++i;
            const int32_t target = std::max(0, i - 1);
            const int64_t hA = L >> z, hB = L >> target;
            // The same centring as in Zoom, here over several steps at once.
            int64_t x = static_cast<int64_t>(P(1003) * 0.01 * static_cast<double>(L - hA)) + (hA >> 1) - (hB >> 1);
            x = std::max<int64_t>(0, x);
            const int32_t pos = target == 0 || L - hB <= 0 ? 0 : static_cast<int32_t>(std::lround(static_cast<double>(x) / (L - hB) * 100.0));
            SetP(1002, static_cast<float>(target));
            SetP(1003, static_cast<float>(std::clamp(pos, 0, 100)));
        }
        st->zoomToggle = true;
    }
    SetFaderPos(kRsScroll, static_cast<int>(P(1003)));
    Refresh(false);
}

void CDSP5::Scroll(int direction) {
    const int32_t z = static_cast<int32_t>(P(1002));
    // Steps shrink as the zoom grows: 10 percent at zoom 0 and 1, 5 at zoom 2, 3 at zoom 3 and 1
    // at zoom 8. The lower limit of 1 avoids dividing by zero.
    const int32_t step = 10 / std::max(z, 1);
    SetP(1003, static_cast<float>(std::clamp(static_cast<int32_t>(P(1003)) + direction * step, 0, 100)));
    SetFaderPos(kRsScroll, static_cast<int>(P(1003)));
    Refresh(false);
}

// Mode 2 works at the full rate through 1004 alone. Modes 0 and 1 set 1004 to 2 and differ in the
// resampling quality in 1020. The parameter is set before each reload, as the effect builds its
// kernel from it.
void CDSP5::QualityMode(int mode) {
    auto* room = dynamic_cast<CConvolutionRT*>(Effect());
    RoomSimDialogState* st = State();
    if (mode == 2) {
        SetP(1004, 1.0f);
        if (room) room->ReloadImpulse(true);
    } else {
        if (static_cast<int32_t>(P(1004)) != 2) {
            SetP(1004, 2.0f);
            if (room) room->ReloadImpulse(true);
        }
        SetP(1020, mode == 1 ? 2.0f : 1.0f);
        // The quality last applied is remembered, so choosing the same mode again does not make
        // the effect load its response once more.
        if (static_cast<int32_t>(P(1020)) != st->appliedResampleQuality && static_cast<int32_t>(P(1004)) == 2 && room)
            room->ReloadImpulse(true);
        st->appliedResampleQuality = static_cast<int32_t>(P(1020));
    }
    ShowValues();
    // Rebuilds the display; with true passed, Refresh leaves the reload out, as it has already
    // been done above.
    Refresh(true);
}

void CDSP5::ChooseLatency() {
    HWND lat = Item(kRsLatency);
    const int sel = RsSel(lat);
    if (sel < 0) return;
    // The effect decides where the latency is stored, so ShowValues reads it back and the list
    // shows what is really in force.
    if (auto* room = dynamic_cast<CConvolutionRT*>(Effect())) room->SetLatency(std::atoi(RsText(lat, sel).c_str()));
    ShowValues();
    Refresh(false);
}

void CDSP5::OpenFftEq() {
    if (project) ActivateProjekt(project, 0);
    // The filter is switched on so that the editor works on an audible effect. If the editor is
    // cancelled and the filter was off before, it is switched off again below.
    const bool was = P(1014) > 0.5f;
    if (!was) {
        SetP(1014, 1.0f);
        pw::CheckDlgButton(Handle(), 305, 1);
    }
    auto* room = dynamic_cast<CConvolutionRT*>(Effect());
    if (!room || !room->EnsureBridge()) return;
    // 2 is the answer for "cancelled", as in RunRoomSimEditor. Starting with it makes a missing
    // filter bridge count as a cancel.
    int32_t r = 2;
    if (DSPA_AECInterface* f = room->EnsureFilterBridge()) {
        EditorRequest request{contextKind, contextIndex, 0, nullptr, -1};
        r = f->OpenToolEditor(202, &request);
    }
    if (r == 2 && !was) {
        SetP(1014, 0.0f);
        pw::CheckDlgButton(Handle(), 305, 0);
    }
}

void CDSP5::PlayImpulse() {
    // The button works as a switch: while something plays, it just stops it.
    if (PlaybackActive) {
        StopPlay(1);
        return;
    }
    const bool haveIr = irProject && IsProjektValid(irProject);
    if (grouper && haveIr && RsTrackCount(irProject) == 2) {
        const std::string path = GetProjektFileName(irProject);
        // The warning comes once per path. The remembered path also steers the code below: while
        // it is set, the response is played directly as a project instead of through the channel
        // groups.
        if (RsIsSplitPair(irProject) && path != warnedSplit_) {
            ShowMessage(LoadResString(244, "LR impulse responses are not played on corressponding speaker."), 0);
            warnedSplit_ = path;
        }
    } else {
        warnedSplit_.clear();
    }
    if (grouper && warnedSplit_.empty()) {
        PreviewGroups(false);
        return;
    }
    if (!haveIr) return;
    if (PreLoadPlay(irProject, 1.0, 1)) StartPlay(irProject, 0);
}

void CDSP5::PlaySurround() {
    if (PlaybackActive) {
        StopPlay(1);
        return;
    }
    PreviewGroups(true);
}

void CDSP5::EmptyPreview() {
    // The project may have been closed in the meantime, so its validity is tested before its
    // tracks are used.
    if (!previewProject || !IsVirtualProjekt(previewProject)) return;
    busy_ = true;
    // Takes the first object of a track until none is left. The head is fetched anew each time
    // because deleting an object takes it out of the list.
    for (SampleInfo* t = HeadOf<SampleInfo>(&previewProject->pi_TrackList); t; t = NextOf(t))
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList)) DeleteObject(previewProject, t, o);
    busy_ = false;
}

// Builds a preview project with one track per surround channel, puts each group's response on the
// group's first track and plays it. With all set to false just the group being edited is used;
// with true each group is, or just the soloed ones when a solo is set.
void CDSP5::PreviewGroups(bool all) {
    auto* chain = static_cast<CAEChannelGrouperChain*>(grouper);
    if (!project || !chain) return;
    // Playback must end before the old objects are removed, as the preview itself may be what is
    // playing.
    if (PlaybackActive) StopPlay(1);
    EmptyPreview();
    ChannelGroupLayout layout{};
    chain->GetGroupLayout(&layout);
    const int32_t channels = std::clamp(layout.count, 0, kMaxChannelBuffers);
    if (channels <= 0) return;
    SurroundSetup* setup = GetSurroundSetup(project);
    // The preview project is kept between presses and made again only if it no longer exists.
    // Without the hook that creates it there is no group preview.
    if (!previewProject || !IsVirtualProjekt(previewProject)) {
        previewProject = nullptr;
        auto make = GetReverbDialogHooks().createSurroundPreviewProject;
        if (make) previewProject = make(setup, channels);
        if (!previewProject) return;
        previewProject->pi_Flags |= PF_VIRTUAL;
    }
    const int32_t own = GetSelectedChannel(&layout);
    bool anySolo = false;
    for (int32_t c = 0; c < channels; ++c) anySolo = anySolo || (layout.entries[c].flags & kGroupSolo);
    const std::string main = GetRoomSimFolder();
    int32_t missing = 0, longest = 0;
    bool splitSkipped = false;
    for (int32_t g = 0; g < channels; ++g) {
        if (layout.entries[g].group != g) continue;  // each group once, by its first channel
        // The selected channel may be a follower in its group, so both the channel itself and the
        // group it belongs to are compared.
        const bool mine = g == own || GetChannelGroup(&layout, own) == g;
        if (!all && !mine) continue;
        if (all && anySolo) {
            bool soloed = false;
            for (int32_t c = 0; c < channels; ++c)
                soloed = soloed || (layout.entries[c].group == g && (layout.entries[c].flags & kGroupSolo));
            if (!soloed) continue;
        }
        std::string path;
        // The edited group takes the response from the dialog, or else the selected list entry.
        // The other groups are asked through their own effect in the chain, whose slot 17 holds
        // the path.
        if (mine) {
            if (irProject && IsProjektValid(irProject)) {
                path = RsStripped(GetProjektFileName(irProject));
            } else {
                HWND files = Item(kRsFiles);
                const auto data = pw::SendMessage(files, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(RsSel(files)), 0);
                if (RsSel(files) >= 0 && data != 0 && data != -1) path = *reinterpret_cast<std::string*>(data);
            }
        } else if (CAudioEffect* instance = chain->GetChildAt(g)) {
            const char* p = reinterpret_cast<const char*>(instance->GetBufferData(17, 260));
            if (p) path.assign(p, strnlen(p, 260));
        }
        if (path.empty()) path = main + "Standard-Impulseresponse.rap";
        if (!plat::os::FileExistsWin(path)) {
            // A response of a moved installation: the part behind "fx-preset\RoomSim\".
            std::string upper = path;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            const size_t fx = upper.find("FX-PRESET\\");
            const size_t room = fx == std::string::npos ? fx : upper.find("ROOMSIM\\", fx);
            // The search ran on an upper-case copy of equal length, so the position also fits the
            // original. 8 is the length of "ROOMSIM\": "D:\Old\fx-preset\RoomSim\Halls\a.wav"
            // becomes the preset folder plus "Halls\a.wav".
            if (room != std::string::npos) path = main + path.substr(room + 8);
        }
        if (!plat::os::FileExistsWin(path)) {
            // Just counted here, so that one message after the loop covers several missing files.
            ++missing;
            continue;
        }
        ProjektInfo* ir = FindProjekt(nullptr, 1, 0, path.c_str());
        if (!ir) {
            ir = OpenEffectSampleFile(path, nullptr, 0);
            if (ir) MarkEffectOpenedProject(ir);
        }
        if (!ir) continue;
        if (RsIsSplitPair(ir)) {
            splitSkipped = true;
            continue;
        }
        // The response at the preview's rate.
        if (ir->pi_SampleRate != previewProject->pi_SampleRate && previewProject->pi_SampleRate > 0) {
            // An open or stored copy at that rate, else a new one made now.
            const int32_t rate = previewProject->pi_SampleRate;
            const std::string name = ResampledCopyName(ir, rate);
            std::string copy;
            JoinPath(ir->pi_Folder, name, &copy);
            ProjektInfo* matched = FindProjekt(name.c_str(), 1, 0, ir->pi_Folder);
            if (!matched && plat::os::FileExistsWin(copy)) {
                matched = OpenEffectSampleFile(copy, nullptr, 0);
                // A stored file can carry the right name and still have another rate. It is then
                // not used, and a new copy is made below.
                if (matched && matched->pi_SampleRate != rate) {
                    MarkEffectOpenedProject(matched);  // closed with the editor's other files
                    matched = nullptr;
                }
            }
            if (!matched) matched = MakeResampledProjectCopy(ir, rate);
            if (matched) {
                MarkEffectOpenedProject(matched);
                ir = matched;
            }
        }
        // Limited so that the length fits the 32-bit value the project is resized to.
        longest = std::max(longest, static_cast<int32_t>(std::min<int64_t>(ir->pi_Length, 0x78000000)));
        uint32_t flags = 0;
        SampleInfo* first = HeadOf<SampleInfo>(&ir->pi_TrackList);
        // A stereo response on a speaker of the left or right side uses one of its channels; on
        // other speakers, or when no speaker is found, both are kept.
        if (first && first->si_Channels == 2 && setup) {
            const int32_t speaker = FindSpeakerIndex(setup, g);
            const int32_t place = speaker >= 0 && speaker < kMaxSurroundSpeakers ? setup->SpeakerPlace[speaker] : 0;
            if (TestSpeakerGroup(place, kSpeakerLeft)) flags = 0x80;        // its left channel only
            else if (TestSpeakerGroup(place, kSpeakerRight)) flags = 0x200000;  // its right channel only
        }
        // The whole response becomes the object; the response's own range stays.
        MarkerListEntry* const currentRange = ir->pi_CurrentRange;
        const RangeInfo range = ir->pi_RangeInfo;
        ir->pi_CurrentRange = nullptr;
        ir->pi_RangeInfo.ri_Left = 0;
        ir->pi_RangeInfo.ri_Right = ir->pi_Length;
        ProjektInfo* current = GI->gi_CurrentProject;
        // The response is made the current project just for the insertion, with a range covering
        // its whole length. Current project and range are put back right after it, so the user's
        // selection is not disturbed.
        GI->gi_CurrentProject = ir;
        InsertWaveObject(previewProject, 0, g, kSchemeObjectColour, kSchemeObjectFillColour, flags, "", 0, nullptr, 1, 0);
        GI->gi_CurrentProject = current;
        ir->pi_CurrentRange = currentRange;
        ir->pi_RangeInfo = range;
    }
    if (missing > 0) {
        // With a single group there is nothing left to play, so it ends here. With several groups
        // the message appears and the ones that were found are still played.
        if (!all) {
            ShowMessage(LoadResString(242, "The impulse response file was not found."), 0);
            return;
        }
        ShowMessage(LoadResString(243, "At least one impulse response file was not found."), 0);
    }
    // The preview lasts as long as its longest response, also when an earlier preview was longer.
    ResizeProject(previewProject, longest);
    ActivateProjekt(previewProject, 0);
    if (splitSkipped) ShowMessage(LoadResString(245, "LR impulse responses are not played."), 0);
    if (PreLoadPlay(previewProject, 1.0, 1)) StartPlay(previewProject, 0);
}

void CDSP5::DiscardPreview() {
    if (!previewProject) return;
    // The project is already gone, so there is nothing to close and just the pointer is dropped.
    if (!IsVirtualProjekt(previewProject)) {
        previewProject = nullptr;
        return;
    }
    // If the preview is playing, the display and the mixer may be on it. Both are returned to the
    // edited project before the preview disappears.
    if (PlaybackActive && GetPlayProject() == previewProject) {
        StopPlay(1);
        if (project && (IsVirtualProjekt(project) || IsProjektValid(project))) {
            ActivateProjekt(project, 0);
            SetMixerProject(project);
        }
    }
    EmptyPreview();
    // The objects placed for listening are not user edits; with the change marks cleared the
    // project closes as an unchanged one.
    previewProject->pi_Changed = 0;
    previewProject->pi_ChangeCount = 0;
    CloseProjekt(previewProject, 0);
    previewProject = nullptr;
}

// ---- presets ----

void CDSP5::FillBankPresets(bool apply) {
    RoomSimDialogState* st = State();
    HWND list = Item(kRsBankPresets);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    // Holds position 0, so an index of 0 means "no preset" throughout, and real presets start at
    // 1.
    RsAdd(list, RsUnsaved());
    const std::string folder = BankFolder();
    bool any = false;
    if (!folder.empty()) {
        CreateFolderPath(plat::os::ToLocalPath(folder));
        for (const std::string& file : plat::os::ListFolderWin(folder, "*.rms"))
            if (IsRoomSimBankPreset(folder + file)) {
                RsAdd(list, RsStem(file));
                any = true;
            }
    }
    if (apply) {
        // The values were edited after the preset was chosen. Its name is selected again from the
        // effect's slot 19, but loading it would overwrite the edits.
        if (st->bankModified) {
            const int at = RsFind(list, BufferText(19));
            RsSelect(list, at < 0 ? 0 : at);
            pw::EnableWindow(Item(194), false);
            return;
        }
        if (any) {
            // Files may have been added or removed since the index was stored, so it is brought
            // back into the list's range.
            st->bankIndex = std::clamp(st->bankIndex, 0, RsCount(list) - 1);
            RsSelect(list, st->bankIndex);
            if (st->bankIndex > 0) OnPresetChosen(true);
        } else {
            RsSelect(list, 0);
        }
    }
    // Deleting needs a real preset. After filling without apply nothing is selected, which also
    // keeps the button disabled.
    pw::EnableWindow(Item(194), RsCount(list) > 0 && st->bankIndex > 0 && RsSel(list) > 0);
}

void CDSP5::FillParaPresets(bool apply) {
    RoomSimDialogState* st = State();
    HWND list = Item(kRsParaPresets);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    RsAdd(list, RsUnsaved());
    // Parameter presets lie in the main folder whatever the bank, so a change of bank does not
    // touch this list.
    const std::string folder = GetRoomSimFolder();
    bool any = false;
    for (const std::string& file : plat::os::ListFolderWin(folder, "*.rsp")) {
        RsAdd(list, RsStem(file));
        any = true;
    }
    pw::EnableWindow(Item(195), false);
    if (!apply) return;
    // As with the bank presets: the stored name is shown without loading, which would undo the
    // user's edits.
    if (st->paraModified) {
        const int at = RsFind(list, BufferText(20));
        RsSelect(list, at < 0 ? 0 : at);
        return;
    }
    if (any) {
        st->paraIndex = std::clamp(st->paraIndex, 0, RsCount(list) - 1);
        RsSelect(list, st->paraIndex);
        if (st->paraIndex > 0) OnPresetChosen(false);
    } else {
        RsSelect(list, 0);
    }
}

void CDSP5::LoadPresetFile(bool bank, const std::string& path) {
    RoomSimDialogState* st = State();
    std::string ir;
    int32_t version = 0;
    // If the file is gone, values, references and response stay as they are. For a parameter
    // preset no response path is asked for.
    if (!LoadRoomSimPreset(Effect(), path, bank ? &ir : nullptr, &version)) return;
    // The engine remembers whether the values came from a preset of an old version.
    if (engine) engine->SetStateWord(kStOldRoomPreset, version < 631 ? 1 : 0);
    (bank ? st->bankRef : st->paraRef) = Current();
    if (!bank) return;
    if (ir.empty() || ir == "0") return;
    // The preset's response: an open project of that name, the file, or the file under the preset folder.
    bool found = UseImpulseResponse(ir, false);
    if (!found) {
        // The response moved together with the preset: beside it, or in the folder of
        // the same name beside it.
        std::string beside = ir;
        if (LocateMovedFile(&beside, path, "")) found = UseImpulseResponse(beside, false);
    }
    if (!found) {
        const std::string moved = LocateImpulseResponseFile(ir, RsFolderOf(path), "", true);
        if (!moved.empty()) found = UseImpulseResponse(moved, false);
    }
    if (!found) {
        // The user may now pick a file. The path is then written into the preset, so the next load
        // finds the response without asking.
        if (TwoChoiceRequesterRes(304, 1156, 21368, nullptr, 0) == 1) {
            LoadButton();
            if (irProject)
                plat::os::WritePrivateProfileString("Reverb", "ImpulseResponseFile", GetProjektFileName(irProject),
                                                     plat::os::ToLocalPath(path));
        }
        return;
    }
    // The reference was taken before the response was set and still holds the former path. Without
    // this line an untouched preset would look modified in the comparison of OnOK.
    st->bankRef.path = BufferText(17);
    LinesInLine(GetProjektFileName(irProject), false, false);
}

// Three kinds of entry are told apart by their text: the remembered unsaved values, the preset
// from another folder, and a preset file of the list's own folder. In each case the controls, the
// snapshot and the display are brought up to date afterwards.
void CDSP5::OnPresetChosen(bool bank) {
    RoomSimDialogState* st = State();
    HWND list = Item(bank ? kRsBankPresets : kRsParaPresets);
    const int del = bank ? 194 : 195;
    const int sel = RsSel(list);
    const std::string entry = RsText(list, sel);
    (bank ? st->bankIndex : st->paraIndex) = std::max(sel, 0);
    if (entry == " " || sel < 0) return;
    if (entry == RsUnsaved()) {
        pw::EnableWindow(Item(del), false);
        (bank ? st->bankIndex : st->paraIndex) = 0;
        ApplyMemory(st->unsaved);
        if (bank && !st->unsaved.path.empty())
            if (ProjektInfo* pi = FindProjekt(nullptr, 1, 0, st->unsaved.path.c_str())) {
                // Set in advance, so UseImpulseResponse sees no change of project and passes the
                // file to the effect only if its stored path differs.
                irProject = pi;
                UseImpulseResponse(st->unsaved.path, false);
            }
    } else if (entry == (bank ? RsOtherBank() : RsOtherPara())) {
        // The entry's text is the same for whatever file was picked, so the actual path has to be
        // remembered separately.
        LoadPresetFile(bank, OtherFolderPresetPath);
        pw::EnableWindow(Item(del), false);
        (bank ? st->bankIndex : st->paraIndex) = 0;
    } else {
        const std::string folder = bank ? BankFolder() : GetRoomSimFolder();
        if (folder.empty()) return;
        LoadPresetFile(bank, folder + entry + (bank ? ".rms" : ".rsp"));
        pw::EnableWindow(Item(del), RsCount(list) > 0);
    }
    ShowValues();
    // The baseline for the question whether the preset was modified, which OnOK asks. It has to
    // follow the loading and come before further user changes.
    SnapshotPresetValues(&st->conv, Params(), ResponseKey());
    Refresh(true);
    meters[0] = meters[1] = meters[2] = -100.0f;
}

void CDSP5::PresetLoadCommand(bool bank) {
    RoomSimDialogState* st = State();
    const std::string listFolder = bank ? BankFolder() : GetRoomSimFolder();
    if (listFolder.empty()) return;
    // A reference into the engine's state, so the folder chosen below is still known when the
    // editor is opened again.
    std::string& remembered = bank ? st->bankPresetFolder : st->paraPresetFolder;
    if (remembered.empty()) remembered = listFolder;
    pw::FileDialogRequest rq;
    rq.owner = Handle(), rq.title = LoadResString(203, "Name for Effect Setup File...");
    rq.folder = remembered, rq.fileName = bank ? "Setup.rms" : "Setup.rsp";
    rq.filter = bank ? LoadResString(209, "(*.rms)|*.rms||") : LoadResString(213, "(*.rsp)|*.rsp||");
    if (!pw::RunFileDialog(rq)) return;
    remembered = RsFolderOf(rq.path);
    HWND list = Item(bank ? kRsBankPresets : kRsParaPresets);
    // A file from elsewhere can't be shown under its own name, since the list stands for one
    // folder. It gets a common entry, added once, and can't be deleted from here.
    if (!RsEq(RsFolderOf(rq.path), listFolder)) {
        const char* other = bank ? RsOtherBank() : RsOtherPara();
        if (RsFind(list, other) < 0) RsAdd(list, other);
        RsSelect(list, RsFind(list, other));
        pw::EnableWindow(Item(bank ? 194 : 195), false);
        (bank ? st->bankIndex : st->paraIndex) = 0;
        OtherFolderPresetPath = rq.path;
    } else {
        RsSelect(list, RsFind(list, RsStem(RsFileName(rq.path))));
    }
    LoadPresetFile(bank, rq.path);
    ShowValues();
    SnapshotPresetValues(&st->conv, Params(), ResponseKey());
    Refresh(true);
}

void CDSP5::PresetSaveCommand(bool bank) {
    RoomSimDialogState* st = State();
    const std::string listFolder = bank ? BankFolder() : GetRoomSimFolder();
    if (listFolder.empty()) return;
    std::string& remembered = bank ? st->bankPresetFolder : st->paraPresetFolder;
    if (remembered.empty()) remembered = listFolder;
    std::string path;
    // Refusing to overwrite leads back to the file dialog; the loop is left with a free name, a
    // confirmed one, or by cancelling.
    for (;;) {
        pw::FileDialogRequest rq;
        rq.save = true, rq.owner = Handle(), rq.title = LoadResString(203, "Name for Effect Setup File...");
        rq.folder = remembered, rq.fileName = bank ? "*.rms" : "Setup.rsp";
        rq.filter = bank ? LoadResString(209, "(*.rms)|*.rms||") : LoadResString(213, "(*.rsp)|*.rsp||");
        if (!pw::RunFileDialog(rq)) return;
        path = rq.path;
        // Added when the name has no dot at all, so "Hall" becomes "Hall.rms" while "Hall.v2" is
        // used as typed.
        if (RsFileName(path).find('.') == std::string::npos) path += bank ? ".rms" : ".rsp";
        if (!plat::os::FileExistsWin(path)) break;
        std::string text = LoadResString(1017, "Following files already exists:\n%sWould you like to overwrite them?");
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, "\n" + RsFileName(path) + "\n\n");
        if (TwoChoiceRequester(text, 333, 604, nullptr, 0) == 1) break;
    }
    remembered = RsFolderOf(path);
    // Just the bank preset carries a response. For a parameter preset the path is empty, and
    // SaveRoomSimPreset then removes the key from the file.
    const std::string ir = bank && irProject && IsProjektValid(irProject) ? std::string(GetProjektFileName(irProject)) : "";
    SaveRoomSimPreset(Effect(), path, ir);
    HWND list = Item(bank ? kRsBankPresets : kRsParaPresets);
    if (!RsEq(RsFolderOf(path), listFolder)) {
        const char* other = bank ? RsOtherBank() : RsOtherPara();
        if (RsFind(list, other) < 0) RsAdd(list, other);
        RsSelect(list, RsFind(list, other));
        pw::EnableWindow(Item(bank ? 194 : 195), false);
        OtherFolderPresetPath = path;
    } else {
        const std::string name = RsStem(RsFileName(path));
        if (RsFind(list, name) < 0) RsAdd(list, name);
        RsSelect(list, RsFind(list, name));
        (bank ? st->bankIndex : st->paraIndex) = RsSel(list);
        pw::EnableWindow(Item(bank ? 194 : 195), true);
    }
    (bank ? st->bankRef : st->paraRef) = Current();
}

void CDSP5::PresetDeleteCommand(bool bank) {
    HWND list = Item(bank ? kRsBankPresets : kRsParaPresets);
    const int sel = RsSel(list);
    const std::string entry = RsText(list, sel);
    // Entry 0 is the unsaved values and has no file behind it.
    if (entry.empty() || entry == " " || sel <= 0) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    const std::string folder = bank ? BankFolder() : GetRoomSimFolder();
    const std::string file = folder + entry + (bank ? ".rms" : ".rsp");
    // A preset consists of up to three files: the settings, the filter curve ("x") and the
    // envelope ("y"). One left behind would be picked up by a later preset of the same name.
    plat::os::DeleteFileWin(file);
    plat::os::DeleteFileWin(file + "x");
    plat::os::DeleteFileWin(file + "y");
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // The entry above takes over and is loaded at once: after deleting entry 3 it is entry 2, and
    // after deleting entry 1 the unsaved values return.
    RsSelect(list, std::max(0, sel - 1));
    OnPresetChosen(bank);
    pw::EnableWindow(Item(bank ? 194 : 195), RsCount(list) > 1 && RsSel(list) > 0);
}

// ---- messages ----

bool CDSP5::OnCommand(int id, int code, HWND control) {
    // Controls send notifications while the dialog is being built. Until initialisation is
    // complete they must not reach the effect.
    if (!engine || !initialised) return CBK_BeautyDialog::OnCommand(id, code, control);
    if (code == pw::EN_CHANGE || code == pw::EN_KILLFOCUS) {
        // filling_ separates the user's typing from text set by the program.
        if (!filling_) OnEdit(id, code == pw::EN_KILLFOCUS);
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        if (filling_) return true;
        switch (id) {
            case kRsBanks: OnBankChanged(); break;
            case kRsFiles: OnFileSelected(); break;
            case kRsBankPresets: OnPresetChosen(true); break;
            case kRsParaPresets: OnPresetChosen(false); break;
            case kRsQuality: QualityMode(RsSel(Item(kRsQuality))); break;
            case kRsLatency: ChooseLatency(); break;
            default: break;
        }
        return true;
    }
    switch (id) {
        case 384:
        case 385:
            SetP(1001, id == 384 ? 1.0f : 2.0f);
            ShowValues();
            Refresh(false);
            return true;
        case 1141: Scroll(-1); return true;
        case 1142: Scroll(1); return true;
        case 335:
        case 336: Zoom(id); return true;
        case 3965: ZoomToggle(false); return true;
        case 3966: ZoomToggle(true); return true;
        case 237:
            if (CAudioEffect* fx = Effect())
                if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
                    // Ten zero bytes stand for "no drawn envelope", so a buffer of that size has
                    // nothing to erase and needs no rebuild.
                    const bool had = b->GetByteSize() > 10;
                    const uint8_t none[10] = {};
                    b->Write(none, 10, 0, 1, true);
                    b->Unlock();
                    if (had) Refresh(true);
                }
            return true;
        case 305: {
            const bool on = pw::IsDlgButtonChecked(Handle(), 305) != 0;
            SetP(1014, on ? 1.0f : 0.0f);
            return true;
        }
        case 3968: OpenFftEq(); return true;
        case 4059: SetP(1026, pw::IsDlgButtonChecked(Handle(), 4059) ? 1.0f : 0.0f); return true;
        case 4060: SetP(1027, pw::IsDlgButtonChecked(Handle(), 4060) ? 1.0f : 0.0f); return true;
        case 4061: SetP(1028, pw::IsDlgButtonChecked(Handle(), 4061) ? 1.0f : 0.0f); return true;
        case 236: meters[0] = meters[1] = meters[2] = -100.0f; return true;
        case 301: SetP(1000, pw::IsDlgButtonChecked(Handle(), 301) ? 1.0f : 0.0f); return true;
        case 270: {
            int32_t quality = 0, latency = 0;
            if (auto get = GetRealtimeEditorHooks().getRoomSimDefaults) get(&quality, &latency);
            // The stored default uses the same numbers as the quality list. Another value, or no
            // hook to ask, leads to mode 0.
            QualityMode(quality == 1 ? 1 : quality == 2 ? 2 : 0);
            if (auto* room = dynamic_cast<CConvolutionRT*>(Effect()); room && latency > 0) room->SetLatency(latency);
            ShowValues();
            pw::InvalidateRect(Handle(), nullptr, false);
            return true;
        }
        case 271: {
            // The reverse of QualityMode: 1004 at 1 is mode 2, otherwise 1020 at 2 is mode 1, and
            // the rest is mode 0.
            const int32_t quality = static_cast<int32_t>(P(1004)) == 1 ? 2 : static_cast<int32_t>(P(1020)) == 2 ? 1 : 0;
            const int32_t latency = static_cast<int32_t>(P(1017) > 0.5f ? P(1018) : P(1019));
            if (auto set = GetRealtimeEditorHooks().setRoomSimDefaults) set(quality, latency);
            return true;
        }
        case 3964:
            if (project) {
                ActivateProjekt(project, 0);
                MySpace(project, 0);
            }
            return true;
        case 4144:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case 334: LoadButton(); return true;
        case 329: PlayImpulse(); return true;
        case 330: PlaySurround(); return true;
        case 190: PresetLoadCommand(true); return true;
        case 191: PresetSaveCommand(true); return true;
        case 194: PresetDeleteCommand(true); return true;
        case 192: PresetLoadCommand(false); return true;
        case 193: PresetSaveCommand(false); return true;
        case 195: PresetDeleteCommand(false); return true;
        case 57670: return false;  // the dialog manager shows the program's help
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

void CDSP5::OnSurroundMessage(WPARAM w, LPARAM l) {
    const int32_t code = static_cast<int32_t>(l);
    // Has to happen before the strip handles the message below, because that is where the group
    // preset gets saved.
    if (code == kFormPresetChosen && surroundEd_.surroundPresets.chosenText == "Save..." && engine) {
        // The group preset stores what OK would: the response and the preset names.
        const std::string file = irProject && IsProjektValid(irProject) ? RsStripped(GetProjektFileName(irProject)) : "";
        if (!file.empty() && file.size() <= 259 && BufferText(17) != file)
            SetEffectBufferText(engine->Link(), 17, file.c_str());
        SetEffectBufferText(engine->Link(), 19, RsText(Item(kRsBankPresets), RsSel(Item(kRsBankPresets))).c_str());
        SetEffectBufferText(engine->Link(), 20, RsText(Item(kRsParaPresets), RsSel(Item(kRsParaPresets))).c_str());
    }
    const int32_t answer = surround_.OnMessage(Handle(), w, l, true);
    if (answer == kFormBypassChanged) {
        pw::CheckDlgButton(Handle(), 301, P(1000) >= 0.5f ? 1 : 0);
        pw::InvalidateRect(Handle(), nullptr, false);
        return;
    }
    // A group preset has replaced the effect's settings, so the response is looked up from its new
    // path and the display rebuilt.
    if (answer == kFormPresetChosen) {
        LoadStoredResponse();
        Refresh(true);
    }
    if (answer == kFormGroupingChanged || answer == kFormPresetChosen) {
        // Must be set before OnOK ends this dialog, for it is the one thing passed on to the
        // editor of the new group.
        RsPendingBank() = BufferText(18);
        OnOK();
    }
}

intptr_t CDSP5::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // Messages of the channel strip are taken before the test for initialised, so they also arrive
    // while the dialog is still being set up.
    if (msg == kSfMessage && grouper) {
        OnSurroundMessage(w, l);
        *handled = true;
        return 1;
    }
    if (msg == pw::WM_DESTROY) surround_.Destroy();
    if (!engine || !initialised) return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
    switch (msg) {
        case pw::WM_VSCROLL:
        case pw::WM_HSCROLL:
            // l is the trackbar's window. It is 0 for a scroll bar of the dialog itself, which is
            // left to the base class.
            if (l && !filling_) {
                HWND f = reinterpret_cast<HWND>(l);
                OnFader(pw::GetDlgCtrlID(f), FaderPos(f));
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_TIMER:
            if (w == kRsTimer) {
                // Starting from -100 lets the bars drop to dark as soon as playback ends.
                float levels[3] = {-100.0f, -100.0f, -100.0f};
                if (PlaybackActive) GetConvolutionLevels(engine, levels);
                for (int i = 0; i < 3; ++i) meters[i] = levels[i];
                // Just the meter areas are invalidated, so the timer does not force the whole
                // dialog to be redrawn.
                const RECT a = ItemRect(kRsWetMeter), b = ItemRect(kRsInOutMeter);
                pw::InvalidateRect(Handle(), &a, false);
                pw::InvalidateRect(Handle(), &b, false);
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_PAINT: {
            // Reading the values with each paint makes the controls follow changes that were not
            // made in this dialog. The timer's paints keep this going even when the user does
            // nothing.
            ShowValues();
            UpdateInfo();
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            DrawBackground(dc);
            PaintDisplay(dc);
            PaintMeters(dc);
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        case pw::WM_LBUTTONDOWN:
        case pw::WM_MOUSEMOVE:
        case pw::WM_LBUTTONUP:
            // The casts to 16 bits keep the sign: with the mouse captured a stroke can leave the
            // window, and 0xFFFB has to be read as -5 and not as 65531.
            if (OnGraphMouse(msg, static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF))) {
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_DESTROY:
            // Done while the list window still exists, so that its entries can be cleared before
            // their strings go.
            FreeFilePaths();
            DeleteConvolutionDisplay(&graph);
            FreeEnvelope(&envelope);
            break;
        default: break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

bool CDSP5::PreTranslateMessage(pw::MSG* m) {
    if (m && m->message == pw::WM_KEYDOWN && initialised) {
        // Taken before the focused control sees it, so the space bar starts and stops the project
        // instead of pressing a button.
        if (m->wParam == pw::VK_SPACE) {
            if (project) {
                ActivateProjekt(project, 0);
                MySpace(project, 0);
            }
            return true;
        }
        if (m->wParam == pw::VK_UP || m->wParam == pw::VK_DOWN) {
            HWND files = Item(kRsFiles);
            const int n = RsCount(files), sel = RsSel(files);
            if (n > 0) {
                // Without a selection, Up begins at the last file and Down at the first. At either
                // end the selection stays, as the index is limited and does not wrap around.
                int next = sel < 0 ? (m->wParam == pw::VK_UP ? n - 1 : 0) : sel + (m->wParam == pw::VK_UP ? -1 : 1);
                next = std::clamp(next, 0, n - 1);
                if (next != sel) {
                    RsSelect(files, next);
                    OnFileSelected();
                }
            }
            return true;
        }
    }
    return CBK_BeautyDialog::PreTranslateMessage(m);
}

void CDSP5::CloseOpened() {
    // Stopped first, because the projects about to be closed may be the ones playing.
    if (PlaybackActive) StopPlay(1);
    CloseEditorOpenedProjects(irProject);
}

void CDSP5::OnOK() {
    RoomSimDialogState* st = State();
    pw::KillTimer(Handle(), kRsTimer);
    if (engine && st && initialised) {
        // An unusable response, none at all or one with too long a path, brings a message and
        // leaves the effect's stored path alone. The rest of the settings are still stored and the
        // dialog closes.
        const std::string file = irProject && IsProjektValid(irProject) ? RsStripped(GetProjektFileName(irProject)) : "";
        const std::string stem = RsStem(RsFileName(file));
        if (file.empty() || file == " " || RsEq(stem, "Preview")) {
            ShowMessageRes(208, 0);
        } else if (file.size() > 259) {
            ShowMessage("The path of the impulse response is longer than 259 characters and is not stored:\n" + file, 0);
        } else if (BufferText(17) != file) {
            SetEffectBufferText(engine->Link(), 17, file.c_str());
        }
        // FillBankPresets and FillParaPresets read these names at the next opening when the values
        // were modified after the preset was chosen.
        SetEffectBufferText(engine->Link(), 19, RsText(Item(kRsBankPresets), RsSel(Item(kRsBankPresets))).c_str());
        SetEffectBufferText(engine->Link(), 20, RsText(Item(kRsParaPresets), RsSel(Item(kRsParaPresets))).c_str());
        // Taken after slot 17 was written, so the record and okPath hold the new response.
        const RoomSimMemory now = Current();
        auto differs = [&](const RoomSimMemory& r, bool withPath) {
            return now.quality != r.quality || now.early != r.early || now.late != r.late || now.length != r.length ||
                   now.low != r.low || now.high != r.high || now.dry != r.dry || now.wet != r.wet ||
                   (withPath && now.path != r.path);
        };
        // The bank preset counts as modified when its values or its response changed
        // since it was shown.
        st->bankModified = st->conv.presetTaken ? IsPresetModified(st->conv, Params(), ResponseKey()) != 0
                                                : differs(st->bankRef, true);
        st->paraModified = differs(st->paraRef, false);
        // The axis scale and the FFT switch are kept from the earlier record, so the other values
        // become the new "Unsaved Parameters" without them.
        const int32_t scale = st->unsaved.scale, fft = st->unsaved.fft;
        st->unsaved = now;
        st->unsaved.scale = scale, st->unsaved.fft = fft;
        st->okPath = now.path;
        if (contextKind == 1 || contextKind == 7) {
            createCopy = pw::IsDlgButtonChecked(Handle(), 302) ? 1 : 0;
            crossfade = pw::IsDlgButtonChecked(Handle(), 4054) ? 1 : 0;
            EngineSettings& s = GetEngineSettings();
            // Just this editor's bit is changed; the other bits of the word belong to other
            // functions.
            const uint32_t word = static_cast<uint32_t>(s.UndoFunctionFlags);
            s.UndoFunctionFlags = static_cast<int32_t>(createCopy ? word | kRsOptionBit : word & ~kRsOptionBit);
            DestructiveCrossfadeFlags = crossfade ? (DestructiveCrossfadeFlags | kRsOptionBit) : (DestructiveCrossfadeFlags & ~kRsOptionBit);
        }
        // The preview goes first, because its objects play the responses that CloseOpened may
        // close next.
        DiscardPreview();
        CloseOpened();
    }
    EndDialog(pw::IDOK);
}

void CDSP5::OnCancel() {
    // Parameter changes were passed to the effect as they were made, and this function does not
    // take them back. It ends the preview and closes what was opened.
    pw::KillTimer(Handle(), kRsTimer);
    DiscardPreview();
    if (initialised) CloseOpened();
    // The next opening shows the stored preset names.
    if (grouper)
        if (RoomSimDialogState* st = State()) st->bankModified = st->paraModified = true;
    EndDialog(pw::IDCANCEL);
}

// ---------------------------------------------------------------------------

int32_t RunRoomSimEditor(DSPA_Engine* engine, EditorRequest* request) {
    // Returns 1 for OK and 2 for cancelled; a missing engine or project is reported as cancelled
    // too.
    if (!engine || !GI || !GI->gi_CurrentProject) return 2;
    CDSP5 dlg(engine);
    // The mixer's project comes first, because the effect being edited belongs to it and another
    // project may be current.
    dlg.project = GetMixerProject();
    if (!dlg.project) dlg.project = GI->gi_CurrentProject;
    if (request) dlg.contextKind = request->x, dlg.contextIndex = request->y;
    // The grouper is passed on only when the request's effect really is one; OnInitDialog then
    // builds the channel strip for it.
    if (request && request->effect && request->effect->GetKind() == kKindGrouper) dlg.grouper = request->effect;
    return dlg.DoModal() == pw::IDOK ? 1 : 2;
}

void InstallRoomAmpEditors() {
    // Has to run before an editor is opened, since the engine side reaches these dialogs through
    // the hooks alone.
    GetDspEditorHooks().runRoomSimEditor = RunRoomSimEditor;
    GetDspEditorHooks().runValveAmpEditor = RunValveAmpEditor;
    InstallRoomSimulationOffline();
}
