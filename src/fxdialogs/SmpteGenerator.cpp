// The SMPTE generator command and its dialog. The dialog writes every change into
// the process-wide settings at once; on OK the command asks for a file, creates
// the wave project, fills it with time code and, from a virtual project, places
// it there as a new object.
#include "fxdialogs/SmpteGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DSP/generators/Generator.h"
#include "DSP/generators/LtcEncoder.h"
#include "edit/wave/InsertWave.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/timeline/SmpteTimeCode.h"
#include "fxdialogs/WaveGenerator.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"

namespace pw = plat::win;

namespace {

constexpr int kSmpteRateEdit = 519, kSmpteRate44 = 520, kSmpteRate48 = 521, kSmpteRate96 = 522;
constexpr int kSmpteSamples = 523, kSmpteMillisec = 524, kSmpteTime = 525;
// Position k in this array is the k that StartField resolves, so both must keep the order hours,
// minutes, seconds, frames.
constexpr int kSmpteStart[4] = {531, 532, 533, 535};  // hours, minutes, seconds, frames
// Frame-rate buttons and their codes.
constexpr int kSmpteRateIds[6] = {526, 527, 534, 530, 529, 528};
// Paired by index with kSmpteRateIds: a click on button 530 matches k = 3 and stores code 29.
// Reordering one array without the other gives the buttons wrong codes.
constexpr int32_t kSmpteRateCodes[6] = {24, 25, 28, 29, 30, 31};
// The waveform generator's length field ids, whose parsing the length fields share.
constexpr int kGenSamples = 205, kGenMillisec = 206, kGenSmpte = 207;

// The dialog edits this object in place, so Cancel keeps what was typed; only the frame rate of
// the sync settings is put back.
SmpteGeneratorSettings g_smpte;
bool g_smpteFirstOpen = true;

// Any k other than 0, 1 or 2 yields the frames field, so callers keep k within 0 .. 3.
int32_t* StartField(SmpteGeneratorSettings& s, int k) {
    return k == 0 ? &s.hours : k == 1 ? &s.minutes : k == 2 ? &s.seconds : &s.frames;
}

// A longer entry is cut, so 1234567890 is read as 123456789. Nine plain digits fit the int32_t the
// callers cast to. For shorter text the cut falls behind the existing terminator and changes
// nothing.
std::string FieldText(pw::HWND item) {
    char text[64] = "";
    pw::GetWindowText(item, text, sizeof text);
    text[9] = 0;  // the first 9 characters
    return text;
}

// Every handled edit goes into g_smpte first. Apart from typing in the rate field, Show() then
// rewrites all the fields from it, so the length and the rate buttons stay consistent with each
// other. Between OnInitDialog and OnOK or OnCancel the program's sync frame rate is on loan to the
// dialog.
class CGeneratorSMPTE : public pw::DialogWindow {
public:
    explicit CGeneratorSMPTE(ProjektInfo* project) : DialogWindow(364, nullptr), project_(project) {}

protected:
    bool OnInitDialog() override {
        if (g_smpteFirstOpen) {
            g_smpte = SmpteGeneratorSettings{};
            g_smpteFirstOpen = false;
        }
        // At each opening a virtual project's rate replaces the remembered one, because the new
        // wave is to be placed there. With another project or none, the last rate stays.
        if (project_ && IsVirtualProjekt(project_) && project_->pi_SampleRate > 0)
            g_smpte.sampleRate = project_->pi_SampleRate;
        // The time fields count frames at the dialog's rate (the drop and 29.97 codes as
        // 30) while it is open; OK and Cancel give the program its own rate back.
        SmpteSyncSettings& sync = GetSmpteSyncSettings();
        // Must be read before the assignment below overwrites it; OnOK and OnCancel have no other
        // source for the old value.
        savedFrameRate_ = sync.FrameRate;
        const int32_t code = g_smpte.frameRateCode;
        sync.FrameRate = code == 28 || code == 29 || code == 31 ? 30 : code;
        // Comes after the frame rate change, so the time field is already formatted at the
        // dialog's rate.
        Show();
        return true;
    }
    void OnOK() override {
        GetSmpteSyncSettings().FrameRate = savedFrameRate_;
        pw::DialogWindow::OnOK();
    }
    void OnCancel() override {
        GetSmpteSyncSettings().FrameRate = savedFrameRate_;
        pw::DialogWindow::OnCancel();
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        // Setting an edit field's text sends EN_CHANGE straight back here. Without this test
        // Show() would have its own text parsed as if the user had typed it.
        if (showing_) return false;
        SmpteGeneratorSettings& s = g_smpte;
        if (code == pw::BN_CLICKED) {
            for (int k = 0; k < 6; ++k)
                if (id == kSmpteRateIds[k]) {
                    s.frameRateCode = kSmpteRateCodes[k];
                    Show();
                    return true;
                }
            if (id == kSmpteRate44 || id == kSmpteRate48 || id == kSmpteRate96) {
                s.sampleRate = id == kSmpteRate44 ? 44100 : id == kSmpteRate48 ? 48000 : 96000;
                Show();
                return true;
            }
            return false;
        }
        // The rate is taken at every keystroke and without Show(), which would rewrite the field
        // under the caret. An emptied field reads as 0 for the moment; RunSmpteGenerator refuses a
        // rate that is still 0 after OK.
        if (code == pw::EN_CHANGE && id == kSmpteRateEdit) {
            s.sampleRate = static_cast<int32_t>(std::atof(FieldText(Item(id)).c_str()));
            return true;
        }
        // The start time and length fields are taken only when the focus leaves them, so
        // half-typed values are not reformatted.
        if (code != pw::EN_KILLFOCUS) return false;
        // A fraction is dropped by the cast: 7.9 typed as seconds is stored as 7 and shown again
        // as 07.
        for (int k = 0; k < 4; ++k)
            if (id == kSmpteStart[k]) {
                *StartField(s, k) = static_cast<int32_t>(std::atof(FieldText(Item(id)).c_str()));
                Show();
                return true;
            }
        if (id == kSmpteSamples || id == kSmpteMillisec || id == kSmpteTime) {
            char text[64] = "";
            pw::GetWindowText(Item(id), text, sizeof text);
            // The parser tells the unit from the waveform generator's field ids, so this dialog's
            // ids are translated first.
            const int as = id == kSmpteSamples ? kGenSamples : id == kSmpteMillisec ? kGenMillisec : kGenSmpte;
            // The rate can be 0 while its field is empty, hence the lower limit of 1 for the
            // conversion. Show() applies the same limit when formatting.
            s.length = static_cast<float>(ParseGeneratorLength(as, text, std::max(1, s.sampleRate)));
            Show();
            return true;
        }
        return false;
    }

private:
    // Rewrites every field from the settings.
    void Show() {
        const SmpteGeneratorSettings& s = g_smpte;
        // Stays set until the last field is written, since each write can call OnCommand before it
        // returns.
        showing_ = true;
        // The buttons are compared with the stored code one by one, so choosing one clears the
        // other five.
        for (int k = 0; k < 6; ++k) pw::CheckDlgButton(Handle(), kSmpteRateIds[k], s.frameRateCode == kSmpteRateCodes[k]);
        // A typed rate such as 32000 matches none of the three buttons and leaves them all off.
        pw::CheckDlgButton(Handle(), kSmpteRate44, s.sampleRate == 44100);
        pw::CheckDlgButton(Handle(), kSmpteRate48, s.sampleRate == 48000);
        pw::CheckDlgButton(Handle(), kSmpteRate96, s.sampleRate == 96000);
        pw::SetDlgItemText(Handle(), kSmpteRateEdit, std::to_string(s.sampleRate).c_str());
        for (int k = 0; k < 4; ++k) {
            char text[32];
            std::snprintf(text, sizeof text, "%02ld", static_cast<long>(*StartField(g_smpte, k)));
            pw::SetDlgItemText(Handle(), kSmpteStart[k], text);
        }
        char a[32], b[32], c[32];
        FormatGeneratorLength(s.length, std::max(1, s.sampleRate), a, b, c);
        pw::SetDlgItemText(Handle(), kSmpteSamples, a);
        pw::SetDlgItemText(Handle(), kSmpteMillisec, b);
        pw::SetDlgItemText(Handle(), kSmpteTime, c);
        showing_ = false;
    }
    ProjektInfo* project_;
    bool showing_ = false;
    // Only a starting value; OnInitDialog replaces it before OK or Cancel can use it.
    int32_t savedFrameRate_ = 25;
};

}  // namespace

SmpteGeneratorSettings& GetSmpteGeneratorSettings() { return g_smpte; }
// Sets the values at once as well as the flag, so a caller reading the settings before the next
// opening already gets the defaults.
void ResetSmpteGeneratorSettings() {
    g_smpte = SmpteGeneratorSettings{};
    g_smpteFirstOpen = true;
}

void RunSmpteGenerator(ProjektInfo* from) {
    // Only a virtual project can receive the new object. From any other project, or from none, the
    // command ends with the wave project itself.
    ProjektInfo* target = from && IsVirtualProjekt(from) ? from : nullptr;
    GeneratorScope scope;
    {
        // The inner block destroys the dialog object before the file is asked for and the signal
        // generated.
        CGeneratorSMPTE dlg(from);
        if (dlg.DoModal() != pw::IDOK) return;
    }
    // A copy taken after OK, so the file dialog and the generation work with one unchanging set of
    // values.
    const SmpteGeneratorSettings s = g_smpte;
    // The dialog takes any number typed; a rate of 0 or below cannot clock a signal.
    if (s.sampleRate <= 0) {
        ShowMessage("The SMPTE generator cannot use the sample rate " + std::to_string(s.sampleRate) +
                        ": the rate must be above 0 Hz.",
                    0);
        return;
    }
    std::string folder = GetEngineSettings().HDDirectory;
    std::string name = "SMPTEGENERATOR";
    MakeUniqueFileName(nullptr, &name, folder, ".WAV", 1);
    if (!ChooseGeneratorFile(false, &folder, &name)) return;
    SetFileExtension(&name, ".HDP", 1);

    ProjektRequest r{};
    r.pr_Sample.sr_Length = static_cast<int64_t>(s.length);
    r.pr_Sample.sr_Kind = 1;
    // The request holds bare pointers into the two local strings, so neither may be changed or
    // destroyed before OpenRequestedProject returns.
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = 0x62u;
    r.pr_SampleRate = s.sampleRate;
    r.pr_Tempo = 120.0;
    r.pr_Resolution = 384;
    r.pr_VisibleTracks = 1;
    r.pr_RequestWord = target ? 0 : 1;
    ProjektInfo* pi = OpenRequestedProject(&r);
    if (!pi) {
        MsgCannotOpenNewProject();
        return;
    }
    // The start time is passed from the smallest unit up: frames, seconds, minutes, hours, the
    // reverse of the fields in the settings.
    GenerateLtc(pi, static_cast<uint32_t>(s.length), s.frameRateCode, static_cast<uint32_t>(s.sampleRate), s.frames,
                s.seconds, s.minutes, s.hours);
    // A cleared KeepRunning means the run was stopped. The partly filled project is then closed
    // and deleted, and nothing is inserted into the target.
    if (!KeepRunning) {
        CloseAndDeleteProjekt(pi);
        return;
    }
    FinishGeneratedProject(pi);
    pi->pi_SampleRate = s.sampleRate;
    if (target) {
        pi->pi_TimeFormat = target->pi_TimeFormat;
        // The whole wave is selected and made the current project before the insertion, because
        // InsertWaveObject is not passed `pi`.
        pi->pi_RangeInfo.ri_Left = 0;
        pi->pi_RangeInfo.ri_Right = pi->pi_Length;
        GI->gi_CurrentProject = pi;
        int32_t track = target->pi_RangeInfo.ri_StartChannel;
        // A negative start channel, with no track chosen, falls back to the first track.
        if (track < 0) track = 0;
        int32_t placed = 0;
        InsertWaveObject(target, target->pi_RangeInfo.ri_Left, track, kSchemeObjectColour, kSchemeObjectFillColour, 0,
                         nullptr, 1, &placed, 1, 1);
        CreateUndoProjekt(target, 542, 0, 0);
    }
}
