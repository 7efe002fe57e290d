// The bounce options dialog and the converter quality dialog.
#include "app/bounce/BounceDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/GreyedTip.h"
#include "audio/kernels/BounceKernels.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

// Carries the added-samples value from one bounce dialog to the next: the constructor copies it
// into c and the destructor writes it back, after OK and after Cancel alike.
int32_t ObjectAddSamplesOption = 0;
int32_t FormatOptions = 0;

namespace {
constexpr int kRangeFirst = 155, kRangeWhole = 156, kRangeToEnd = 157, kBounceSelected = 158, kGlueSelected = 159;
constexpr int kGenWave = 562, kGenObject = 3857, kGenReplace = 3859, kGenVip = 3858;
constexpr int kBit8 = 106, kBit16 = 105, kBit24 = 1168, kBitFloat = 1169, kFloatCheck = 327;
constexpr int kStereo = 107, kLeft = 964, kRight = 965, kMono = 108;
constexpr int kShowMax = 204, kExclMaster = 271, kExclTrack = 272, kOnlyMarked = 1062, kOnlyActiveText = 1063,
              kMultitrack = 1064;
constexpr int kSurroundGroup = 558, kSurroundMono = 559, kSurroundStereo = 560, kSurroundActive = 557, kAc3 = 576,
              kAc3Path = 577, kDvd = 578, kDvdPath = 579, kVideo = 580, kVideoPath = 581;
// The two separators serve as measuring marks: the dialog is cut off at the left edge of kSep1, or
// of kSep2 when the surround and tools panel is shown.
constexpr int kRate = 3816, kAddSamples = 4175, kQuality = 4232, kWidenButton = 4178, kSep1 = 614, kSep2 = 615;
constexpr int kFmtWave = 658, kFmtRam = 660, kFmtMp3 = 680, kFmtAiff = 681, kFmtSettings = 659, kFmtText = 663;
constexpr int kPresets = 4030, kPresetLoad = 115, kPresetSave = 4031, kPresetDelete = 114, kDither = 3;
constexpr int kObjectRangeText = 4128;
// OnCommand stores c.stereo as 0, 1, 2, 3 for these radios in this order.
const int kChannelRadios[] = {kStereo, kLeft, kRight, kMono};
const int kBitRadios[] = {kBit8, kBit16, kBit24, kBitFloat};
// In this order the radios stand for c.generate 0 to 3. The ids themselves are not in that order:
// 3859 is value 2 and 3858 is value 3.
const int kGenRadios[] = {kGenWave, kGenObject, kGenReplace, kGenVip};

// The names (without extension) of the presets in the preset folder, sorted.
std::vector<std::string> BouncePresetNames() {
    std::vector<std::string> names;
    std::error_code e;
    // With the error code passed in, a preset folder that cannot be opened gives an empty list
    // instead of an exception.
    for (const auto& f : std::filesystem::directory_iterator(plat::os::ToLocalPath(BouncePresetFolder()), e)) {
        const std::string n = f.path().filename().string();
        // The extension is matched in either case and cut off: "Mix.bou" has 7 characters, so the
        // first 3 remain. A file named just ".bou" has no name left to show and is passed over.
        if (n.size() > 4 && strcasecmp(n.c_str() + n.size() - 4, ".bou") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Mode16() { return (GetEngineSettings().Flags & 0x40u) != 0; }
// Fallback wording for ShowBounceFormatText when no encoder describes itself; the numbers are
// those GetBounceFormatKind returns.
const char* KindName(int32_t kind) { return kind == 1 ? "MP3" : kind == 5 ? "AIFF" : "Wave"; }
}  // namespace

// The values set here are what the controls show at first, unless the caller changes c before the
// dialog opens.
CBouncing::CBouncing(int id, pw::HWND parent) : DialogWindow(id, parent), dialogId(id) {
    c.sampleRate = 44100;
    c.objectAddSamples = ObjectAddSamplesOption;
}

CBouncing::~CBouncing() { ObjectAddSamplesOption = c.objectAddSamples; }

bool CBouncing::Checked(int id) const { return pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED; }
void CBouncing::Check(int id, bool on) { pw::CheckDlgButton(Handle(), id, on ? pw::BST_CHECKED : pw::BST_UNCHECKED); }
// A control the template lacks is skipped, so callers need not test for it; Enabled reports such a
// control as greyed.
void CBouncing::Enable(int id, bool on) {
    if (pw::HWND h = Item(id)) pw::EnableWindow(h, on);
}
bool CBouncing::Enabled(int id) const {
    pw::HWND h = Item(id);
    return h && pw::IsWindowEnabled(h);
}

// Takes the resolution from the radios into c. 16 bits has no flag of its own: it is the state in
// which all three flags are 0.
void CBouncing::ReadBits() {
    c.bit8 = Checked(kBit8);
    c.bit24 = Checked(kBit24);
    c.float32 = Checked(kBitFloat);
}

// Unlike BounceBitResolution(c), this looks at the radios themselves, so it is right even when c
// has not been brought up to date by ReadBits.
int32_t CBouncing::CheckedBits() const {
    return Checked(kBitFloat) ? 32 : Checked(kBit24) ? 24 : Checked(kBit8) ? 8 : 16;
}

// The reverse of ReadBits. All four radios are cleared first so that exactly one ends up checked;
// should several flags be set, float wins over 24 bits and 24 over 8. The separate float check box
// is kept in step with the float radio.
void CBouncing::ShowBits() {
    for (int id : kBitRadios) Check(id, false);
    Check(c.float32 ? kBitFloat : c.bit24 ? kBit24 : c.bit8 ? kBit8 : kBit16, true);
    Check(kFloatCheck, c.float32 != 0);
}

// Besides returning the kind, this refreshes chosenFormat and ramResult from the radios. Without a
// window it returns the last kind stored, which lets callers ask after the dialog has closed.
int32_t CBouncing::GetBounceFormatKind() {
    if (!Handle()) return chosenFormat;
    ramResult = 0;
    if (Checked(kFmtMp3)) return chosenFormat = 1;
    if (Checked(kFmtAiff)) return chosenFormat = 5;
    // A result kept in RAM shares kind 0 with a Wave file; ramResult is what tells the two apart.
    if (Checked(kFmtRam)) {
        ramResult = 1;
        return chosenFormat = 0;
    }
    // With no format radio checked, Wave is checked, so the controls and the returned kind agree.
    if (!Checked(kFmtWave)) Check(kFmtWave, true);
    return chosenFormat = 0;
}

// Covers just the fields that map directly to a radio group or check box. The bit radios, sample
// rate, added samples and surround mode are moved by hand in OnInitDialog, OnOK and the preset
// methods, so a new field of that sort has to be added there too.
void CBouncing::DoDataExchange(pw::DataExchange& dx) {
    dx.Radio(kRangeFirst, c.range);
    dx.Radio(kGenWave, c.generate);
    dx.Radio(kStereo, c.stereo);
    dx.Check(kShowMax, c.calcDb);
    dx.Check(kFloatCheck, c.float32);
    dx.Check(kExclMaster, c.excludeMasterEffects);
    // These three boxes may be absent from the template in use; their fields then keep the value
    // they had.
    if (Item(kExclTrack)) dx.Check(kExclTrack, c.excludeTrackEffects);
    if (Item(kOnlyMarked)) dx.Check(kOnlyMarked, c.onlySelectedTracks);
    if (Item(kMultitrack)) dx.Check(kMultitrack, c.multiTrackBounce);
    dx.Radio(kFmtWave, c.formatOptions);
    dx.Radio(kSurroundMono, c.surroundTracks);
    dx.Check(kAc3, c.ac3Encoder);
}

namespace {
constexpr const char* kNoDvdAudioProgram =
    "The DVD-Audio files were handed to a Windows authoring program, which Linux does not have: "
    "bounce the six channel files and author the disc with a Linux tool.";
}  // namespace

bool CBouncing::OnInitDialog() {
    pw::HWND h = Handle();
    // The radio groups hold their controls in tab order; the range group's order
    // in the template is 155, 157, 156: the exchange index follows the template.
    const bool r = DialogWindow::OnInitDialog();
    if (Mode16()) pw::ShowWindow(Item(kFloatCheck), pw::SW_HIDE);
    surroundBus_ = HasSurroundAuxBus(project) != 0;
    // The stored surround setting counts only if the project has a surround bus; otherwise the
    // dialog starts in normal mode.
    c.surroundMode = surroundBus_ && (GetEngineSettings().Flags2 & 0x20u) ? 1 : 0;
    Check(kSurroundActive, c.surroundMode != 0);
    // The DVD-Audio hand-off goes to a Windows authoring program, which this system
    // does not have: the choice and its program path stay greyed and off.
    Check(kDvd, false);
    for (int id : {kDvd, kDvdPath}) GreyWithTip(h, id, kNoDvdAudioProgram);
    Check(kVideo, (GetEngineSettings().Flags7 & 0x2u) != 0);
    ShowBits();
    // An empty range or a negative start channel means there is no track selection to speak of, so
    // the box takes its wording from the hidden alternative text kOnlyActiveText.
    if (project && (project->pi_RangeInfo.ri_Left == project->pi_RangeInfo.ri_Right ||
                    project->pi_RangeInfo.ri_StartChannel < 0)) {
        pw::SetDlgItemText(h, kOnlyMarked, pw::GetDlgItemString(h, kOnlyActiveText).c_str());
    }
    pw::SetDlgItemText(h, kAddSamples, std::to_string(c.objectAddSamples).c_str());
    for (const char* rate : {"8000", "11025", "16000", "22050", "32000", "44100", "48000", "88200", "96000", "192000"})
        pw::SendDlgItemMessage(h, kRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(rate));
    openingRate = c.sampleRate;
    pw::SetDlgItemText(h, kRate, std::to_string(c.sampleRate).c_str());
    if (newFormatMode && project) {
        char caption[400];
        pw::GetWindowText(h, caption, sizeof caption);
        pw::SetWindowText(h, (std::string(caption) + " \"" + project->pi_Name + "\"").c_str());
        if (sourceObject) pw::SetDlgItemText(h, kRangeFirst, pw::GetDlgItemString(h, kObjectRangeText).c_str());
    }
    // The right panel (surround, tools) starts hidden: the dialog ends at separator 614.
    pw::RECT sep{}, me{};
    // The new width is the distance from the dialog's left edge to the separator: with the dialog
    // at 100 and the separator at 520 it becomes 420. Height and position stay as they are.
    if (pw::GetWindowRect(Item(kSep1), &sep) && pw::GetWindowRect(h, &me))
        pw::SetWindowPos(h, nullptr, 0, 0, sep.left - me.left, me.bottom - me.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    // The two low bits of Flags7 are the DVD and video choices that OnOK stores, so either of them
    // opens the dialog with the panel in view.
    if (c.surroundMode || (GetEngineSettings().Flags7 & 0x3u)) ShowSurroundPanel();
    // Comes after the boxes and the rate text are filled, because it works out every greyed state
    // from what the controls show and reads the rate back from its text.
    UpdateBounceControls();
    FillBouncePresetList();
    return r;
}

// Widens the dialog to the second separator. Nothing here narrows it again, and a repeated call
// gives the same width.
void CBouncing::ShowSurroundPanel() {
    pw::RECT sep{}, me{};
    if (pw::GetWindowRect(Item(kSep2), &sep) && pw::GetWindowRect(Handle(), &me))
        pw::SetWindowPos(Handle(), nullptr, 0, 0, sep.left - me.left, me.bottom - me.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
}

// Brings all controls into a permitted state. Steps 1 to 7 read the boxes and decide what may be
// used, a later step overruling an earlier one, and step 8 applies the result. It is called after
// each choice that can affect another control.
void CBouncing::UpdateBounceControls() {
    if (!Handle() || updating) return;
    // Changing controls can send commands back to OnCommand, which would call this method again in
    // the middle of its work; the flag makes such calls return at once. A return added further
    // down would have to reset it.
    updating = true;
    const EngineSettings& s = GetEngineSettings();
    const bool virtualProject = project && project->pi_Kind == 2;
    // The resolution radios start out forbidden and step 6 allows them for the formats that offer
    // the choice; most other controls start out allowed and are taken away.
    bool bits = false, surroundGroup = false, surroundActive = surroundBus_, exclMaster = virtualProject;
    bool floatOk = true, channels = true, generate = true, multitrack = true, onlyMarked = true, exclTrack = true;
    bool mp3 = true, aiff = true, selected = true, formatSettings = true, rate = true, formatGroup = true;
    bool eightOk = true, stereoSurround = false;
    // 1. bounce or glue selected objects: no generate choice, no surround.
    if (Checked(kBounceSelected) || Checked(kGlueSelected)) {
        onlyMarked = multitrack = exclMaster = exclTrack = generate = surroundActive = false;
        c.surroundMode = 0;
        Check(kSurroundActive, false);
    }
    // Surround needs both the checked box and a surround bus, and step 1 has already withdrawn it
    // for selected objects.
    c.surroundMode = Checked(kSurroundActive) && surroundActive;
    // 2. Surround mode.
    if (c.surroundMode) {
        Check(kFloatCheck, false);
        mp3 = aiff = multitrack = selected = false;
        Check(kFmtMp3, false);
        Check(kFmtAiff, false);
        Check(kFmtWave, true);
        surroundGroup = true;
        // Surround results cannot go back into objects, so these two choices are moved to the
        // kGenVip one, along with the clearing of the exclude boxes that belong to them.
        if (Checked(kGenObject) || Checked(kGenReplace)) {
            Check(kGenObject, false);
            Check(kGenReplace, false);
            Check(kGenVip, true);
            Check(kExclMaster, false);
            Check(kExclTrack, false);
        }
        Check(kMultitrack, false);
        // AC3 encoding works from mono files, so the stereo choice is withdrawn while it is on.
        if (Checked(kAc3)) {
            Check(kSurroundMono, true);
            Check(kSurroundStereo, false);
        } else {
            stereoSurround = true;
        }
        channels = false;
    }
    // 3. The DVD-Audio or video tools.
    if (Checked(kDvd) || Checked(kVideo)) {
        // Runs after step 2 on purpose: it takes back the stereo choice that surround mode may
        // have just allowed.
        Check(kSurroundMono, true);
        Check(kSurroundStereo, false);
        stereoSurround = false;
        generate = multitrack = selected = mp3 = aiff = false;
        if (Checked(kDvd)) eightOk = floatOk = channels = false;
    }
    // 4. 16-bit internal resolution of a virtual project: no 24-bit or float results.
    bool twentyFourOk = true;
    if (Mode16() && virtualProject) {
        Check(kFloatCheck, false);
        floatOk = twentyFourOk = false;
    }
    // 5. Track effects are excluded only where the result replaces or joins objects.
    if (!Checked(kGenObject) && !Checked(kGenReplace)) exclTrack = false;
    // 6. The format.
    const int32_t kind = GetBounceFormatKind();
    if (kind == 0 && ramResult) {
        formatSettings = false;
        bits = true;
    } else if (kind == 0 && encoderKind == 0) {
        Check(kFloatCheck, false);
        floatOk = rate = false;
        c.stereo = 0;
        bits = channels = false;
    } else if (kind == 0) {
        // AIFF has no branch of its own, so bits stays false for it and its resolution radios are
        // greyed, while channels and rate remain open.
        bits = true;
    } else if (kind == 1) {
        Check(kFloatCheck, false);
        floatOk = channels = false;
        c.stereo = 0;
    }
    // 7. The temporary project of an object range.
    if (objectRangeProject) {
        floatOk = mp3 = aiff = formatSettings = multitrack = rate = formatGroup = generate = bits = channels = false;
    }
    // 8. Apply.
    Enable(kFloatCheck, floatOk);
    if (!floatOk) Check(kFloatCheck, false);
    Enable(kOnlyMarked, onlyMarked);
    Enable(kMultitrack, multitrack);
    Enable(kExclMaster, exclMaster);
    Enable(kExclTrack, exclTrack);
    for (int id : kGenRadios) Enable(id, generate);
    Enable(kBounceSelected, selected);
    Enable(kGlueSelected, selected);
    Enable(kFmtMp3, mp3);
    Enable(kFmtAiff, aiff);
    Enable(kFmtWave, formatGroup);
    Enable(kFmtText, formatGroup);
    Enable(kFmtSettings, formatSettings);
    for (int id : kChannelRadios) Enable(id, channels);
    // Greyed channel radios show stereo, so a mono or left-only choice made earlier does not
    // linger.
    if (!channels) {
        for (int id : kChannelRadios) Check(id, id == kStereo);
    }
    // A resolution greyed by the format is remembered, and shown again once the
    // format allows one.
    const bool bitsWereShown = Enabled(kBit16);
    // Must precede the fallbacks to 16 bits below, which would overwrite the user's choice. Going
    // from Wave with float to MP3 keeps 32 here, although the radios then show 16.
    if (bitsWereShown && !bits) keptBits = CheckedBits();
    Enable(kBit8, bits && eightOk);
    if (!(bits && eightOk) && Checked(kBit8)) Check(kBit8, false), Check(kBit16, true);
    Enable(kBit16, bits);
    // 24 bits depends on floatOk as well, so a step that rules out float rules out 24 bits with
    // it.
    const bool twentyFour = bits && twentyFourOk && floatOk;
    Enable(kBit24, twentyFour);
    if (!twentyFour && Checked(kBit24)) Check(kBit24, false), Check(kBit16, true);
    const bool floating = bits && floatOk;
    Enable(kBitFloat, floating);
    if (!floating && Checked(kBitFloat)) Check(kBitFloat, false), Check(kBit16, true);
    if (!bits && !Checked(kBit8) && !Checked(kBit24) && !Checked(kBitFloat)) Check(kBit16, true);
    // The resolution has just become available again. With 32 kept from an earlier Wave choice,
    // returning to Wave checks the float radio again; if float is not allowed now, 16 is shown
    // instead. The kept value is then used up and set to 0.
    if (!bitsWereShown && bits && keptBits) {
        const int32_t shown = keptBits == 8 && !eightOk ? 16 : (keptBits == 24 && !twentyFour) || (keptBits == 32 && !floating) ? 16 : keptBits;
        for (int id : kBitRadios) Check(id, false);
        Check(shown == 32 ? kBitFloat : shown == 24 ? kBit24 : shown == 8 ? kBit8 : kBit16, true);
        Check(kFloatCheck, shown == 32);
        keptBits = 0;
    }
    Enable(kSurroundActive, surroundActive);
    if (!surroundActive) Check(kSurroundActive, false);
    Enable(kSurroundGroup, surroundGroup);
    Enable(kSurroundMono, surroundGroup);
    // Comes after the loop that enabled the generate radios as a group, otherwise that loop would
    // open these two again.
    if (surroundGroup) {
        Enable(kGenObject, false);
        Enable(kGenReplace, false);
    }
    Enable(kSurroundStereo, surroundGroup && stereoSurround);
    // The AC3 box opens only when an encoder path is set. The path button beside it needs surround
    // mode alone, so the user can choose the program first.
    const bool ac3 = surroundGroup && !s.AC3EncoderPath.empty();
    Enable(kAc3, ac3);
    if (!ac3) Check(kAc3, false);
    Enable(kAc3Path, surroundGroup);
    Enable(kRate, rate);
    if (rate) {
        // Text that reads as 0, such as an empty field, leaves c.sampleRate alone, and the old
        // rate is written back. That is how the rate returns after the control was greyed and
        // emptied below.
        const int32_t v = std::atoi(pw::GetDlgItemString(Handle(), kRate).c_str());
        if (v != 0) c.sampleRate = v;
        pw::SetDlgItemText(Handle(), kRate, std::to_string(c.sampleRate).c_str());
    } else {
        pw::SetDlgItemText(Handle(), kRate, "");
    }
    // 9. A chosen format that is not available falls back to Wave.
    if ((Checked(kFmtMp3) && !mp3) || (Checked(kFmtAiff) && !aiff)) {
        Check(kFmtMp3, false);
        Check(kFmtAiff, false);
        Check(kFmtWave, true);
    }
    // An encoder is kept just as long as its kind is chosen and its settings can be opened. Its
    // settings go with it, so switching from MP3 to Wave and back starts from the encoder's
    // defaults. Asking for the kind again matters, because step 9 may have changed it.
    if (encoderKind >= 0 && (encoderKind != GetBounceFormatKind() || !formatSettings)) {
        encoderKind = -1;
        encoder.reset();
        c.formatSettings.clear();
    }
    updating = false;
    ShowBounceFormatText();
}

void CBouncing::ShowBounceFormatText() {
    if (!Handle()) return;
    // The encoder's description of its settings, else the kind's name.
    const int32_t kind = GetBounceFormatKind();
    std::string text;
    // Settings kept for this kind (the last OK's, a preset's) go to its encoder first.
    if (!(encoder && encoderKind == kind) && kind != EXPORT_WAV && kind == c.formatType && !c.formatSettings.empty())
        EncoderForChosenKind();
    if (encoder && encoderKind == kind) {
        text = encoder->Description();
    } else if (std::unique_ptr<AudioExporter> temp{CreateBounceExporter(kind)}; temp && kind != EXPORT_WAV) {
        ExportFormat f;
        FillExportFormat(project, &f, c.stereo != 0);
        temp->Configure(&f);
        text = temp->Description();
    }
    pw::SetDlgItemText(Handle(), kFmtText, text.empty() ? KindName(kind) : text.c_str());
}

// Returns the encoder of the chosen kind, making it when there is none or when it is of another
// kind, in which case the old one is destroyed. The dialog owns the result, which may be null when
// no exporter exists for the kind.
AudioExporter* CBouncing::EncoderForChosenKind() {
    const int32_t kind = Handle() ? GetBounceFormatKind() : chosenFormat;
    if (encoder && encoderKind == kind) return encoder.get();
    encoder.reset(CreateBounceExporter(kind));
    encoderKind = encoder ? kind : -1;
    // Kept settings are handed over only if they were saved for this same kind. If the encoder
    // refuses them they are cleared, so they are not offered again.
    if (encoder && encoderKind == c.formatType && !c.formatSettings.empty() &&
        !encoder->SetSettings(c.formatSettings.data(), c.formatSettings.size()))
        c.formatSettings.clear();
    return encoder.get();
}

bool CBouncing::LoadBouncePreset(const std::string& path) {
    // The controls are read into c first, so the loader starts from what is on screen. ReadBits
    // follows the exchange because the exchange sets c.float32 from the check box and the radios
    // are to have the last word.
    if (Handle()) {
        UpdateData(true);
        ReadBits();
    }
    // The settings block is bounded by what the encoder of the preset's kind keeps;
    // a kind without an encoder here takes none.
    const int32_t kind =
        plat::os::GetPrivateProfileInt("FormatPersist", "FormatType", c.formatType, plat::os::ToLocalPath(path));
    // Built apart from the current encoder, so a preset that fails to load leaves that encoder in
    // place.
    std::unique_ptr<AudioExporter> next{CreateBounceExporter(kind)};
    const size_t limit = next ? next->SettingsSize() : 0;
    std::string error;
    if (!LoadBouncePresetFile(path, &c, surroundBus_, limit, &error)) {
        ShowMessage(error, 0);
        return false;
    }
    const bool taken = !c.formatSettings.empty() && next && next->SetSettings(c.formatSettings.data(), c.formatSettings.size());
    if (!taken) c.formatSettings.clear();
    // A copy is needed because UpdateBounceControls clears c.formatSettings when it drops an
    // encoder of another kind.
    const std::vector<uint8_t> settings = c.formatSettings;
    if (Handle()) {
        // The exchange covers only part of c; the resolution, surround box, rate and added samples
        // are set by hand before the controls are worked out anew.
        UpdateData(false);
        ShowBits();
        Check(kSurroundActive, c.surroundMode != 0);
        pw::SetDlgItemText(Handle(), kRate, std::to_string(c.sampleRate).c_str());
        pw::SetDlgItemText(Handle(), kAddSamples, std::to_string(c.objectAddSamples).c_str());
        UpdateBounceControls();
    }
    // The encoder takes over once the controls show the preset's kind.
    if (taken) {
        encoder = std::move(next);
        encoderKind = c.formatType;
        c.formatSettings = settings;
        ShowBounceFormatText();
    }
    return true;
}

bool CBouncing::SaveBouncePreset(const std::string& path) {
    if (Handle()) {
        UpdateData(true);
        ReadBits();
        c.surroundMode = Checked(kSurroundActive);
        const int32_t rate = std::atoi(pw::GetDlgItemString(Handle(), kRate).c_str());
        // A greyed rate control is empty and reads as 0, in which case the rate already in c is
        // saved.
        if (rate > 0) c.sampleRate = rate;
        c.objectAddSamples = std::atoi(pw::GetDlgItemString(Handle(), kAddSamples).c_str());
    }
    c.formatType = GetBounceFormatKind();
    // Settings are saved only from an encoder of the chosen kind, so a preset cannot pair one
    // format's type with another's settings.
    if (encoder && encoderKind == c.formatType) c.formatSettings = encoder->GetSettings();
    else c.formatSettings.clear();
    return SaveBouncePresetFile(path, c);
}

void CBouncing::FillBouncePresetList() {
    if (!Handle()) return;
    // Emptying the list first keeps names from appearing twice when it is filled again after a
    // save.
    pw::SendDlgItemMessage(Handle(), kPresets, pw::CB_RESETCONTENT, 0, 0);
    for (const std::string& name : BouncePresetNames())
        pw::SendDlgItemMessage(Handle(), kPresets, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name.c_str()));
}

void CBouncing::OnOK() {
    const EngineSettings& s = GetEngineSettings();
    // Checked before anything is stored: on failure the dialog stays open and the settings are
    // untouched.
    if (Checked(kSurroundActive) && Checked(kAc3)) {
        // The encoder is a program of this machine: a file it may run (no ".exe").
        const std::string p = s.AC3EncoderPath.empty() ? std::string() : plat::os::ToLocalPath(s.AC3EncoderPath);
        std::error_code e;
        if (p.empty() || !std::filesystem::is_regular_file(p, e) || ::access(p.c_str(), X_OK) != 0) {
            ShowMessageRes(679, 0);
            return;
        }
    }
    EngineSettings& w = GetEngineSettings();
    // Replaces just the two tool bits: 0x5 with only video checked becomes 0x4 | 0x2 = 0x6.
    w.Flags7 = (w.Flags7 & ~0x3u) | (Checked(kDvd) ? 0x1u : 0u) | (Checked(kVideo) ? 0x2u : 0u);
    c.sampleRate = std::atoi(pw::GetDlgItemString(Handle(), kRate).c_str());
    c.objectAddSamples = std::atoi(pw::GetDlgItemString(Handle(), kAddSamples).c_str());
    c.surroundMode = Checked(kSurroundActive);
    ReadBits();
    // While the format greys the radios they show 16 bits, not the user's choice, so the
    // remembered value is passed on: float followed by MP3 gives 32 here.
    resolutionToKeep = Enabled(kBit16) || !keptBits ? BounceBitResolution(c) : keptBits;
    // Called for its effect: it stores chosenFormat and ramResult, which remain readable after the
    // window is gone.
    GetBounceFormatKind();
    DialogWindow::OnOK();
}

// Cases that break end in UpdateBounceControls; those that return true have done their own
// refreshing or need none. False marks a command not handled here.
bool CBouncing::OnCommand(int id, int code, pw::HWND control) {
    (void)code;
    (void)control;
    switch (id) {
        case kGenWave:
        case kGenVip:
            c.generate = id == kGenWave ? 0 : 3;
            Check(kExclMaster, false);
            Check(kExclTrack, false);
            break;
        case kGenObject:
        case kGenReplace:
            c.generate = id == kGenObject ? 1 : 2;
            // Both exclude boxes are ticked at the moment of choosing and not again by
            // UpdateBounceControls, so a box the user unticks later stays that way.
            Check(kExclMaster, true);
            Check(kExclTrack, true);
            break;
        case kStereo: c.stereo = 0; break;
        case kLeft: c.stereo = 1; break;
        case kRight: c.stereo = 2; break;
        case kMono: c.stereo = 3; break;
        case kBit8:
        case kBit16:
        case kBit24:
        case kBitFloat:
            ReadBits();
            Check(kFloatCheck, c.float32 != 0);
            break;
        case kFloatCheck: c.float32 = Checked(kFloatCheck); break;
        case kFmtWave:
        case kFmtRam:
        case kFmtMp3:
        case kFmtAiff: GetBounceFormatKind(); break;
        case kSurroundActive:
            c.surroundMode = Checked(kSurroundActive);
            if (updating) return true;
            break;
        case kFmtSettings:
            // The encoder of the chosen kind is made, its own dialog runs, and it keeps
            // the format settings.
            UpdateData(true);
            // A kind without an exporter yields null and opens no dialog. The refresh afterwards
            // shows the new description and greys what the encoder now decides.
            if (AudioExporter* e = EncoderForChosenKind()) e->RunSettingsDialog();
            UpdateBounceControls();
            return true;
        case kWidenButton: ShowSurroundPanel(); return true;
        case kQuality: RunSamplerateQualityDialog(Handle()); return true;
        case kPresets:
            // The other notifications of the list are swallowed; a preset is loaded just when the
            // selection changes.
            if (code == pw::CBN_SELCHANGE) {
                const int i = static_cast<int>(pw::SendDlgItemMessage(Handle(), kPresets, pw::CB_GETCURSEL, 0, 0));
                char name[300] = {};
                if (i >= 0) pw::SendDlgItemMessage(Handle(), kPresets, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i),
                                                   reinterpret_cast<pw::LPARAM>(name));
                if (name[0]) LoadBouncePreset(BouncePresetFolder() + name + ".bou");
            }
            return true;
        case kPresetLoad: {
            std::string folder = BouncePresetFolder(), name;
            if (SelectFileSimple(203, &folder, &name, "*.bou|*.bou||")) LoadBouncePreset(folder + name);
            return true;
        }
        case kPresetSave: {
            std::string folder = BouncePresetFolder(), name = "Preset.bou";
            plat::os::CreateFolderWin(folder);
            if (!SelectFileSimple(203, &folder, &name, "*.bou|*.bou||")) return true;
            // Whatever extension was typed is replaced: "Mix.wav" and "Mix" both become "Mix.bou".
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.resize(dot);
            const std::string path = folder + name + ".bou";
            if (plat::os::FileExistsWin(path)) {
                char text[600];
                std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path.c_str());
                if (TwoChoiceRequester(text, 333, 21368, nullptr, 0) != 1) return true;
                // The old file is removed before writing, so none of its entries can survive in
                // the new preset.
                plat::os::DeleteFileWin(path);
            }
            SaveBouncePreset(path);
            FillBouncePresetList();
            return true;
        }
        case kPresetDelete: {
            const int i = static_cast<int>(pw::SendDlgItemMessage(Handle(), kPresets, pw::CB_GETCURSEL, 0, 0));
            if (i < 0) return true;
            char name[300] = {};
            pw::SendDlgItemMessage(Handle(), kPresets, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i),
                                   reinterpret_cast<pw::LPARAM>(name));
            if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return true;
            plat::os::DeleteFileWin(BouncePresetFolder() + name + ".bou");  // the .bof file stays
            // The index is still that of the deleted preset, since the list has not been refilled
            // in between.
            pw::SendDlgItemMessage(Handle(), kPresets, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(i), 0);
            return true;
        }
        case kAc3Path:
        case kDvdPath:
        case kVideoPath: {
            EngineSettings& s = GetEngineSettings();
            // A reference into the settings, so a chosen program takes effect at once and Cancel
            // does not undo it.
            std::string& value = id == kAc3Path ? s.AC3EncoderPath : id == kDvdPath ? s.DVDAudioPath : s.VormeldPath;
            // The path is split after its last backslash: "C:\Tools\enc.exe" gives folder
            // "C:\Tools\" and name "enc.exe". Without a backslash the whole value is the name.
            const size_t slash = value.find_last_of('\\');
            std::string folder = slash == std::string::npos ? "" : value.substr(0, slash + 1);
            std::string name = slash == std::string::npos ? value : value.substr(slash + 1);
            if (SelectFileSimple(673, &folder, &name, LoadResString(174, "Programs (*)|*||")))
                value = folder + name;
            break;
        }
        case kDither: return false;
        case kRangeFirst:
        case kRangeWhole:
        case kRangeToEnd:
        case kBounceSelected:
        case kGlueSelected:
        case kAc3:
        case kDvd:
        case kVideo:
        case kShowMax: break;
        default: return false;
    }
    UpdateBounceControls();
    return true;
}

// ---- CSamplerateQuality ----

namespace {
// Position i in this table stands for quality i + 2, so 472 is 2 and 481 is 5.
constexpr int kQualityRadios[] = {472, 473, 474, 481};
}

bool CSamplerateQuality::OnInitDialog() {
    const bool r = DialogWindow::OnInitDialog();
    // A quality outside 2 to 5 shows the second radio, which is 3, the same default
    // QualityFromFlags6 uses.
    const int index = quality >= 2 && quality <= 5 ? quality - 2 : 1;
    for (int i = 0; i < 4; ++i) pw::CheckDlgButton(Handle(), kQualityRadios[i], i == index ? pw::BST_CHECKED : 0);
    return r;
}

void CSamplerateQuality::OnOK() {
    // With no radio checked, quality keeps the value it was given.
    for (int i = 0; i < 4; ++i)
        if (pw::IsDlgButtonChecked(Handle(), kQualityRadios[i]) == pw::BST_CHECKED) quality = i + 2;
    DialogWindow::OnOK();
}

// No bit set means 3. The later tests win, so 0x3000 gives 4.
int QualityFromFlags6(uint32_t f) {
    int q = 3;
    if (f & 0x1000u) q = 2;
    if (f & 0x2000u) q = 4;
    if (f & 0x4000u) q = 5;
    return q;
}

// Clears all three quality bits before setting at most one, and leaves the rest alone: 0x1001 with
// quality 5 becomes 0x4001. Quality 3 is stored as no bit, matching QualityFromFlags6.
uint32_t Flags6WithQuality(uint32_t f, int quality) {
    f &= ~0x7000u;
    if (quality == 2) f |= 0x1000u;
    else if (quality == 4) f |= 0x2000u;
    else if (quality == 5) f |= 0x4000u;
    return f;
}

bool RunSamplerateQualityDialog(pw::HWND parent) {
    CSamplerateQuality d(parent);
    EngineSettings& s = GetEngineSettings();
    // Set before DoModal because OnInitDialog checks the radio from it. The settings are written
    // only after OK.
    d.quality = QualityFromFlags6(s.Flags6);
    if (d.DoModal() != pw::IDOK) return false;
    s.Flags6 = Flags6WithQuality(s.Flags6, d.quality);
    return true;
}
