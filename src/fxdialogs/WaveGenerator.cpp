// The waveform generator command and its dialog. The dialog writes every click and
// text change into the process-wide generator settings at once (so Cancel keeps
// them); on OK the command asks for a file, creates the wave project, renders it
// and, from a virtual project, places it there as a new object.
#include "fxdialogs/WaveGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DSP/generators/Generator.h"
#include "edit/wave/InsertWave.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;

namespace {

// kUseProps stays out of kFormatIds below: Show disables those nine buttons while the checkbox is
// on, and the checkbox must stay usable so it can be switched off again.
constexpr int kMono = 519, kRam = 520, kBits16 = 521, kRate44 = 522, kStereo = 523, kHd = 524, kFloat = 525,
              kRate48 = 526, kRate96 = 527, kUseProps = 518;
constexpr int kFrequency = 445, kLevel = 447, kSamples = 205, kMillisec = 206, kSmpte = 207;
// The position in this table is the value stored in the waveform setting and handed to
// GenerateWaveform, so reordering the entries changes what each button renders.
constexpr int kWaveIds[6] = {3856, 3857, 3858, 3859, 154, 155};
constexpr int kFormatIds[9] = {519, 520, 521, 522, 523, 524, 525, 526, 527};

// A MIDI project: its first track holds MIDI data.
bool IsMidi(ProjektInfo* pi) {
    // A project with an empty track list has no head and so counts as not MIDI.
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    return si && (si->si_Flags & SF_MIDI);
}

// The current project when it is a wave project that is no MIDI file project.
ProjektInfo* ActiveWaveProject() {
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    // Validity is tested before any field is read, since the current-project pointer may no longer
    // belong to an open project.
    if (!pi || !IsProjektValid(pi) || pi->pi_Kind != 1 || IsMidi(pi)) return nullptr;
    return pi;
}

// Keeps no copy of the settings: OnCommand writes to the shared ones and Show or ShowLength
// redraws from them. The only state of its own is showing_, which is true while the fields are
// being filled by the program.
class GeneratorDialog : public pw::DialogWindow {
public:
    GeneratorDialog() : DialogWindow(240, nullptr) {}

protected:
    bool OnInitDialog() override {
        // Defaults are loaded only at the first opening; later openings start from whatever the
        // previous one left, cancelled or not.
        if (GeneratorFirstOpen()) {
            GetGeneratorSettings() = GeneratorSettings{};
            GeneratorFirstOpen() = false;
        }
        Show();
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        // Setting an edit field's text raises EN_CHANGE just as typing does. Without this guard
        // the rounded display would be read back into the settings: a frequency of 440.26 is shown
        // as 440.3 and would be stored as that.
        if (showing_) return false;
        GeneratorSettings& s = GetGeneratorSettings();
        if (code == pw::BN_CLICKED) {
            for (int k = 0; k < 6; ++k)
                if (id == kWaveIds[k]) {
                    s.waveform = k;
                    Show();
                    return true;
                }
            switch (id) {
                case kMono: s.channels = 1; break;
                case kStereo: s.channels = 2; break;
                case kRam: s.projectKind = 1; break;
                case kHd: s.projectKind = 2; break;
                case kBits16: s.resolution = 16; break;
                // The value 24 marks the float choice here; RunWaveformGenerator turns it into 32
                // bits per sample for the new project.
                case kFloat: s.resolution = 24; break;
                case kRate44: ChangeRate(44100); break;
                case kRate48: ChangeRate(48000); break;
                case kRate96: ChangeRate(96000); break;
                case kUseProps: s.useProperties = pw::IsDlgButtonChecked(Handle(), kUseProps) ? 1 : 0; break;
                default: return false;
            }
            Show();
            return true;
        }
        if (code == pw::EN_CHANGE && id == kFrequency) {
            char text[64] = "";
            pw::GetWindowText(Item(kFrequency), text, sizeof text);
            // Only the first nine characters count; a shorter text already ends before this
            // position.
            text[9] = 0;
            s.frequency = std::atof(text);
            return true;
        }
        if (code == pw::EN_CHANGE && id == kLevel) {
            char text[64] = "";
            pw::GetWindowText(Item(kLevel), text, sizeof text);
            // The fraction is cut towards zero and positive levels become 0: "-6.8" gives -6 and
            // "3" gives 0. The lower limit is left to OnOK.
            s.level = std::min(static_cast<int32_t>(std::atof(text)), 0);
            return true;
        }
        // The length is read when a field loses the focus, not at each keystroke, because
        // ShowLength rewrites all three fields and would replace a half-typed entry.
        if (code == pw::EN_KILLFOCUS && (id == kSamples || id == kMillisec || id == kSmpte)) {
            char text[64] = "";
            pw::GetWindowText(Item(id), text, sizeof text);
            s.length = ParseGeneratorLength(id, text, Rate());
            ShowLength();
            return true;
        }
        return false;
    }
    void OnOK() override {
        // The values read here serve only as a check, since EN_CHANGE has already stored them. A
        // text that does not convert, or a level outside -144 to 0, leaves the dialog open.
        pw::DataExchange dx(Handle(), true);
        double frequency = 0;
        dx.Text(kFrequency, frequency);
        if (dx.Failed()) return;
        int32_t level = 0;
        dx.Text(kLevel, level);
        if (!dx.Failed()) dx.MinMax(kLevel, level, -144, 0);
        if (dx.Failed()) return;
        EndDialog(pw::IDOK);
    }

private:
    // The rate the length fields convert with.
    int32_t Rate() const {
        // While the properties of the active wave project are used, its rate applies instead of
        // the chosen one, so the same number of samples can show as a different time.
        const GeneratorSettings& s = GetGeneratorSettings();
        if (s.useProperties)
            if (ProjektInfo* w = ActiveWaveProject()) return w->pi_SampleRate;
        return s.sampleRate;
    }
    void ChangeRate(int32_t rate) {
        GeneratorSettings& s = GetGeneratorSettings();
        if (s.sampleRate > 0 && rate > 0) {
            // The length is converted before the new rate is stored, because the conversion needs
            // the old one. The result is capped, as a higher rate can push it past the maximum.
            s.length = std::min(GeneratorLengthForRate(s.length, s.sampleRate, rate), kGeneratorMaxLength);
            s.sampleRate = rate;
        }
    }
    void ShowLength() {
        char a[32], b[32], c[32];
        FormatGeneratorLength(GetGeneratorSettings().length, Rate(), a, b, c);
        showing_ = true;
        pw::SetDlgItemText(Handle(), kSamples, a);
        pw::SetDlgItemText(Handle(), kMillisec, b);
        pw::SetDlgItemText(Handle(), kSmpte, c);
        showing_ = false;
    }
    // Rewrites every field from the settings.
    void Show() {
        GeneratorSettings& s = GetGeneratorSettings();
        const bool wave = ActiveWaveProject() != nullptr;
        // Without an active wave project there are no properties to take over, so the option is
        // cleared in the shared settings too, which enables the format buttons again.
        if (!wave) s.useProperties = 0;
        showing_ = true;
        pw::EnableWindow(Item(kUseProps), wave);
        pw::CheckDlgButton(Handle(), kUseProps, s.useProperties ? 1 : 0);
        for (int id : kFormatIds) pw::EnableWindow(Item(id), s.useProperties == 0);
        pw::CheckDlgButton(Handle(), kMono, s.channels == 1);
        // Testing for "not 1" lights exactly one button of the pair whatever the setting holds.
        // The three rate buttons compare exactly, so another rate would leave them all unlit.
        pw::CheckDlgButton(Handle(), kStereo, s.channels != 1);
        pw::CheckDlgButton(Handle(), kRam, s.projectKind == 1);
        pw::CheckDlgButton(Handle(), kHd, s.projectKind != 1);
        pw::CheckDlgButton(Handle(), kBits16, s.resolution != 24);
        pw::CheckDlgButton(Handle(), kFloat, s.resolution == 24);
        pw::CheckDlgButton(Handle(), kRate44, s.sampleRate == 44100);
        pw::CheckDlgButton(Handle(), kRate48, s.sampleRate == 48000);
        pw::CheckDlgButton(Handle(), kRate96, s.sampleRate == 96000);
        for (int k = 0; k < 6; ++k) pw::CheckDlgButton(Handle(), kWaveIds[k], s.waveform == k);
        pw::EnableWindow(Item(kFrequency), s.waveform != kWaveWhiteNoise);
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", s.frequency);
        pw::SetDlgItemText(Handle(), kFrequency, text);
        std::snprintf(text, sizeof text, "%d", s.level);
        pw::SetDlgItemText(Handle(), kLevel, text);
        showing_ = false;
        // Must come after the flag is lowered: ShowLength raises and clears showing_ itself, so
        // calling it earlier would end the guard while fields were still being written.
        ShowLength();
    }
    bool showing_ = false;
};

}  // namespace

// KeepRunning is set first so that an earlier abort cannot count against this run;
// RunWaveformGenerator tests it after rendering.
GeneratorScope::GeneratorScope() {
    KeepRunning = 1;
    AbortPolling = 1;
    AbortWarningKind = 0;
}
// Runs on every way out of RunWaveformGenerator, so polling is also switched off after a cancelled
// dialog or a failed project.
GeneratorScope::~GeneratorScope() {
    KeepRunning = 1;
    AbortPolling = 0;
}

bool ChooseGeneratorFile(bool ram, std::string* folder, std::string* name) {
    for (;;) {
        if (!SelectFileRequester(311, folder, name, ram ? 21263 : 21265)) return false;
        if (ram) return true;
        // The extension is set before the test so that the existence check looks at the .WAV name.
        // Folder and name are joined without a separator, so the folder has to end with one.
        SetFileExtension(name, ".WAV", 1);
        const std::string path = *folder + *name;
        if (!plat::os::FileExistsWin(path)) return true;
        char text[600];
        std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path.c_str());
        // Any answer other than 1 goes round the loop and opens the file requester again.
        if (TwoChoiceRequester(text, 333, 21368, nullptr, 0) == 1) return true;
    }
}

void FormatGeneratorLength(double length, int32_t rate, char samples[32], char ms[32], char smpte[32]) {
    const int64_t frames = static_cast<int64_t>(length);
    FormatInt64Grouped(frames, samples, 32);
    FormatMillisecondsAtRate(rate, frames, ms, 0, 32);
    FormatSmpteAtRate(rate, static_cast<int32_t>(frames), smpte, TFF_LENGTH, 32);
}

double ParseGeneratorLength(int id, const char* text, int32_t rate) {
    int64_t v = 0;
    if (id == kSamples)
        v = ParseInt64(text);
    else if (id == kMillisec)
        v = static_cast<int64_t>(std::atoll(text)) * rate / 1000;
    else
        v = ParseSmpteAtRate(rate, text, 0);
    // Negative entries become 0 and long ones stop at the maximum.
    return std::clamp(static_cast<double>(v), 0.0, kGeneratorMaxLength);
}

void RunWaveformGenerator(ProjektInfo* from) {
    ProjektInfo* target = nullptr;
    // Only a virtual, non-MIDI project of kind 2 can receive the result; otherwise the new wave
    // project simply stays open by itself.
    if (from && IsVirtualProjekt(from) && from->pi_Kind == 2 && !IsMidi(from))
        target = from;
    GeneratorScope scope;
    {
        // The inner block destroys the dialog before the file requester and the rendering begin.
        GeneratorDialog dlg;
        if (dlg.DoModal() != pw::IDOK) return;
    }
    GeneratorSettings& s = GetGeneratorSettings();
    ProjektInfo* like = s.useProperties ? ActiveWaveProject() : nullptr;
    SampleInfo* likeTrack = like ? HeadOf<SampleInfo>(&like->pi_TrackList) : nullptr;
    // Bits and flags are copied from the first track, so a project without one cannot serve as the
    // model and the dialog's own format applies.
    if (like && !likeTrack) like = nullptr;
    const bool ram = like ? (likeTrack->si_Flags & 3) == SF_RAM : s.projectKind == 1;
    EngineSettings& es = GetEngineSettings();
    std::string folder = like ? std::string(like->pi_Folder) : (ram ? es.RamDirectory : es.HDDirectory);
    std::string name = "GENERATOR";
    if (!ram || like) MakeUniqueFileName(nullptr, &name, folder, ".WAV", 1);
    if (!ChooseGeneratorFile(ram, &folder, &name)) return;
    // Done after the file was chosen, because the overwrite question concerns the .WAV file and
    // not the project file.
    SetFileExtension(&name, ram ? ".RAP" : ".HDP", 1);

    ProjektRequest r{};
    const int32_t rate = like ? like->pi_SampleRate : s.sampleRate;
    r.pr_Sample.sr_Length = static_cast<int64_t>(s.length);
    r.pr_Sample.sr_Kind = 1;
    // The request borrows the text of name and folder, so neither string may change until the
    // project has been opened.
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    if (like) {
        r.pr_Sample.sr_Tracks = std::max(1, like->pi_Mode);
        r.pr_Sample.sr_Bits = likeTrack->si_Bits;
        r.pr_Sample.sr_Flags = likeTrack->si_Flags & (0x1u | 0x2u | 0x40u | 0x80u | 0x20u);
    } else {
        // Stereo also uses one track; the channel choice lies in the flags, where 0x40 goes with
        // mono and 0x80 with stereo.
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Bits = s.resolution == 24 ? 32 : 16;
        r.pr_Sample.sr_Flags = ram ? (s.channels == 1 ? 0x41u : 0x81u) : (s.channels == 1 ? 0x62u : 0xA2u);
    }
    r.pr_SampleRate = rate;
    r.pr_Tempo = 120.0;
    r.pr_Resolution = 384;
    r.pr_VisibleTracks = 1;
    r.pr_RequestWord = target ? 0 : 1;
    ProjektInfo* pi = OpenRequestedProject(&r);
    if (!pi) {
        MsgCannotOpenNewProject();
        return;
    }
    if (target && !like) {
        const int32_t half = target->pi_SampleRate / 2;
        if (s.frequency >= half) s.frequency = half - 1;
    } else if (like && s.frequency >= like->pi_SampleRate / 2) {
        // At 44100 the half is 22050, so 22050 or more becomes 22049. The change lands in the
        // shared settings and shows at the next opening.
        s.frequency = like->pi_SampleRate / 2 - 1;
    }
    GenerateWaveform(pi, s.waveform, s.frequency);
    // An abort during rendering clears KeepRunning; the partly filled project is then deleted
    // before it is placed anywhere.
    if (!KeepRunning) {
        CloseAndDeleteProjekt(pi);
        return;
    }
    pi->pi_SampleRate = rate;
    if (!like && target) pi->pi_TimeFormat = target->pi_TimeFormat;
    if (like) pi->pi_TimeFormat = like->pi_TimeFormat;
    if (target && !like) {
        pi->pi_RangeInfo.ri_Left = 0;
        pi->pi_RangeInfo.ri_Right = pi->pi_Length;
        // InsertWaveObject is given no pointer to the new wave, so the wave is made current, with
        // its whole length as range, before the call.
        GI->gi_CurrentProject = pi;
        int32_t track = target->pi_RangeInfo.ri_StartChannel;
        // A negative start channel falls back to the first track.
        if (track < 0) track = 0;
        int32_t placed = 0;
        InsertWaveObject(target, target->pi_RangeInfo.ri_Left, track, kSchemeObjectColour, kSchemeObjectFillColour, 0,
                         nullptr, 1, &placed, 1, 1);
        CreateUndoProjekt(target, 542, 0, 0);
    }
}
