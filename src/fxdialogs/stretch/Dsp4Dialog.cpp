// "DSP 4": the dialog and the whole-project processing.
#include "fxdialogs/stretch/Dsp4Dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DSP/resample/PointerResamplers.h"
#include "DSP/stretch/BlockPitchTime.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

namespace pw = plat::win;

namespace {

// Lets the user set one factor in a modal dialog, directly or through halftones, a new length,
// rate, duration or tempo, and then builds a new project with that factor applied to the tracks.
// The dialog reduces each of these entries to the factor and derives the shown values from it
// again. OK stores the factor in the static settings, from which OpenDsp4 hands it to Dsp4Process.
// The processing takes factor and algorithm as arguments but reads the range length and block
// quality from the same settings. Algorithms 0 and 1 share one resampler and differ only in the
// sample rate given to the result.
constexpr int kD4Factor = 163, kD4Halftones = 164, kD4OldLength = 165, kD4NewLength = 166, kD4OldRate = 167;
constexpr int kD4NewRate = 168, kD4OldDuration = 169, kD4NewDuration = 170, kD4RangeLength = 4112;
constexpr int kD4GetLength = 175, kD4FirstAlgorithm = 171, kD4OldBpm = 177, kD4NewBpm = 178, kD4Quality = 329;
constexpr int kD4Overlap = 328, kD4Phase = 301, kD4Fft = 327;

std::string D4Format(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}
std::string D4Long(int64_t v) { return std::to_string(v); }
// Text that is no number yields 0, which the handlers below test for before they divide or take
// the value as a factor.
double D4Number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Holds the source's values (old...) beside those the factor leads to (new...). The factor is the
// leading value: a handler that changes it calls FactorChanged, which recomputes the others and
// shows them.
class CDSP4 : public CBK_BeautyDialog {
public:
    // Starts from the factor of the last OK, so the new values must be worked out here before
    // OnInitDialog shows them.
    CDSP4(ProjektInfo* pi, HWND parent) : CBK_BeautyDialog(1559, parent), project(pi) {
        Dsp4Settings& s = GetDsp4Settings();
        oldLength = pi->pi_Length;
        oldRate = pi->pi_SampleRate;
        factor = s.factor;
        newLength = static_cast<int64_t>(oldLength * factor);
        oldBpm = 120.0;
        // A longer result is a slower one, so the tempo is divided: factor 2 turns 120 into 60.
        newBpm = 120.0 / factor;
        // Milliseconds: 441000 samples at 44100 Hz give 10000. The product is formed in 64 bits
        // before the division, and a rate of 0 gives 0 instead of a division by zero.
        oldDuration = oldRate > 0 ? oldLength * 1000 / oldRate : 0;
        if (s.algorithm == 1 || s.algorithm == 3) {
            newRate = oldRate;
            newDuration = static_cast<int64_t>(factor * oldDuration);
        } else {
            newDuration = oldDuration;
            newRate = static_cast<int64_t>(factor * oldRate);
        }
    }
    ProjektInfo* project;
    // Lengths count samples, rates are in Hz and durations in milliseconds. They are kept in 64
    // bits so that a length times 1000 does not overflow.
    int64_t oldLength, newLength, oldRate, newRate, oldDuration, newDuration;
    double factor, oldBpm, newBpm;

protected:
    bool OnInitDialog() override {
        CBK_BeautyDialog::OnInitDialog();
        Dsp4Settings& s = GetDsp4Settings();
        // Runs once per program run, because the settings are static. Later openings show what was
        // entered last, even after a Cancel, since most fields write to the settings as they
        // change.
        if (s.firstOpening) {
            s.blockQuality = 3, s.windowOverlap = 2, s.fftOn = true, s.phase = 1.0f;
            s.firstOpening = 0;
        }
        Set(kD4Factor, D4Format("%f", factor));
        Set(kD4Halftones, "0");
        Set(kD4OldLength, D4Long(oldLength));
        Set(kD4OldRate, D4Long(oldRate));
        Set(kD4OldDuration, D4Long(oldDuration));
        Set(kD4RangeLength, D4Long(s.rangeLength));
        Set(kD4OldBpm, D4Format("%3.3f", oldBpm));
        Set(kD4Quality, D4Long(s.blockQuality));
        Set(kD4Overlap, D4Long(s.windowOverlap));
        Set(kD4Phase, D4Format("%g", s.phase));
        pw::CheckDlgButton(Handle(), kD4Fft, s.fftOn ? 1 : 0);
        // The four algorithm buttons have consecutive ids from 171 to 174, so an id minus the
        // first one is the algorithm number, here and in OnCommand.
        for (int k = 0; k < 4; ++k) pw::CheckDlgButton(Handle(), kD4FirstAlgorithm + k, k == s.algorithm ? 1 : 0);
        ShowNew();
        return true;
    }
    bool OnCommand(int id, int code, HWND control) override {
        // Set raises this flag while it writes a field. Without the check, the change notices
        // caused by the dialog's own writes would be taken as typing and start the calculation
        // again.
        if (filling) return CBK_BeautyDialog::OnCommand(id, code, control);
        Dsp4Settings& s = GetDsp4Settings();
        if (id >= kD4FirstAlgorithm && id <= kD4FirstAlgorithm + 3 && code == pw::BN_CLICKED) {
            s.algorithm = id - kD4FirstAlgorithm;
            // The factor is kept when the algorithm changes; only what it means for length, rate
            // and duration is worked out anew.
            Set(kD4Factor, D4Format("%f", factor));
            FactorChanged();
            return true;
        }
        switch (id) {
            case kD4Halftones:
                if (code == pw::EN_KILLFOCUS) {
                    // Text that is no number counts as 0; the field keeps -36..36.
                    int32_t n = std::clamp(std::atoi(Get(kD4Halftones).c_str()), -36, 36);
                    // For 12 halftones this gives about 2 with algorithm 0 and about 0.5 with
                    // algorithm 1.
                    factor = Dsp4HalftoneFactor(n, s.algorithm);
                    Set(kD4Factor, D4Format("%f", factor));
                    FactorChanged();
                }
                return true;
            case kD4Factor:
                if (code == pw::EN_CHANGE) {
                    const double f = D4Number(Get(kD4Factor));
                    // An empty field or a lone 0 during typing leaves the last factor in force,
                    // which also keeps a zero out of the tempo division. The limits of the factor
                    // are checked only at OK.
                    if (f != 0.0) {
                        factor = f;
                        FactorChanged();
                    }
                }
                return true;
            case kD4NewLength: case kD4NewRate: case kD4NewDuration:
                // These fields are taken when they lose the focus and not at each key, because
                // FactorChanged rewrites all three and would replace half-typed text.
                if (code == pw::EN_KILLFOCUS) {
                    const double v = D4Number(Get(id));
                    const double old = id == kD4NewLength ? oldLength : id == kD4NewRate ? oldRate : oldDuration;
                    if (old > 0 && v > 0) {
                        // A new length of 150000 for an old one of 100000 gives 1.5. Values of 0
                        // or below are passed over by the test above.
                        factor = v / old;
                        Set(kD4Factor, D4Format("%f", factor));
                        FactorChanged();
                    }
                }
                return true;
            case kD4OldBpm:
                if (code == pw::EN_CHANGE) {
                    oldBpm = D4Number(Get(kD4OldBpm));
                    // The source's tempo does not influence the factor; only the resulting tempo
                    // follows, for example 120 at factor 1.5 becomes 80.
                    newBpm = oldBpm / factor;
                    Set(kD4NewBpm, D4Format("%3.3f", newBpm));
                }
                return true;
            case kD4NewBpm:
                if (code == pw::EN_KILLFOCUS) {
                    const double v = D4Number(Get(kD4NewBpm));
                    // An old tempo of 0 (or text that is no number there) gives no factor.
                    if (v != 0.0 && oldBpm / v > 0.0) {
                        // Going from 120 to 100 beats gives 1.2, a result a fifth longer. The test
                        // above also turns away a negative ratio.
                        factor = oldBpm / v;
                        Set(kD4Factor, D4Format("%f", factor));
                        FactorChanged();
                    } else {
                        newBpm = oldBpm;
                        Set(kD4NewBpm, D4Format("%3.3f", newBpm));
                    }
                }
                return true;
            case kD4Quality:
                // Only the stored value is held to 1..5 while the field keeps the typed text; an
                // empty field counts as 0 and is stored as 1.
                if (code == pw::EN_CHANGE) s.blockQuality = std::clamp(std::atoi(Get(kD4Quality).c_str()), 1, 5);
                return true;
            case kD4Overlap:
                if (code == pw::EN_CHANGE) s.windowOverlap = std::atoi(Get(kD4Overlap).c_str());
                return true;
            case kD4Phase:
                if (code == pw::EN_CHANGE) s.phase = static_cast<float>(D4Number(Get(kD4Phase)));
                return true;
            case kD4Fft:
                s.fftOn = pw::IsDlgButtonChecked(Handle(), kD4Fft) == 1;
                return true;
            case kD4GetLength:
                if (code == pw::BN_CLICKED) {
                    if (project->pi_RangeInfo.ri_Left == project->pi_RangeInfo.ri_Right) {
                        MsgNoRangeMarked();
                    } else {
                        // The range's ends can lie in either order, so the distance is taken
                        // without its sign.
                        s.rangeLength = std::abs(project->pi_RangeInfo.ri_Right - project->pi_RangeInfo.ri_Left);
                        Set(kD4RangeLength, D4Long(s.rangeLength));
                    }
                }
                return true;
            default: break;
        }
        return CBK_BeautyDialog::OnCommand(id, code, control);
    }
    void DoDataExchange(pw::DataExchange& dx) override {
        if (!dx.Saving()) return;
        // The text is read again, so the factor used is the six-decimal one in the field: a third
        // becomes 0.333333. A 0 or a non-number that was ignored during typing is caught by the
        // limits that follow.
        factor = D4Number(Get(kD4Factor));
        dx.MinMax(kD4Factor, factor, 0.125, 8.0);
        if (dx.Failed()) return;
        // Reached only when the factor passed its check, so a refused OK leaves the stored range
        // length as it was.
        GetDsp4Settings().rangeLength = std::max(0, std::atoi(Get(kD4RangeLength).c_str()));
    }
    void OnOK() override {
        if (!UpdateData(true)) return;
        // Stored only after the checks passed; Cancel therefore keeps the factor of the previous
        // OK for the next opening.
        GetDsp4Settings().factor = factor;
        EndDialog(pw::IDOK);
    }

private:
    bool filling = false;
    void Set(int id, const std::string& text) {
        filling = true;
        pw::SetDlgItemText(Handle(), id, text.c_str());
        filling = false;
    }
    // At most 32 characters of a field are used.
    std::string Get(int id) { return pw::GetWindowString(Item(id)).substr(0, 32); }
    // With 441000 samples at 44100 Hz and factor 2, algorithm 0 shows 882000 samples, 88200 Hz and
    // 10000 ms, while 1 and 3 show 882000 samples, 44100 Hz and 20000 ms. Fractions are cut off.
    void FactorChanged() {
        const int32_t a = GetDsp4Settings().algorithm;
        newLength = static_cast<int64_t>(factor * oldLength);
        if (a == 0) {
            newRate = static_cast<int64_t>(factor * oldRate);
            newDuration = oldDuration;
        } else if (a == 2) {
            newRate = oldRate, newDuration = oldDuration, newLength = oldLength;
        } else {
            newRate = oldRate;
            newDuration = static_cast<int64_t>(factor * oldDuration);
        }
        newBpm = oldBpm / factor;
        ShowNew();
    }
    void ShowNew() {
        Set(kD4NewLength, D4Long(newLength));
        Set(kD4NewRate, D4Long(newRate));
        Set(kD4NewDuration, D4Long(newDuration));
        Set(kD4NewBpm, D4Format("%3.3f", newBpm));
    }
};


}  // namespace

Dsp4Settings& GetDsp4Settings() {
    // One instance for the whole program, handed out by reference: what the dialog writes is what
    // Dsp4Process reads.
    static Dsp4Settings s;
    return s;
}

double Dsp4HalftoneFactor(int32_t n, int32_t algorithm) {
    // These two algorithms leave the sample rate as it is, so going up means a shorter result and
    // a factor below 1.
    if (algorithm == 1 || algorithm == 3) n = -n;
    double f = 1.0;
    // Only one of the two loops runs, depending on the sign, and 0 halftones leave 1.0. The second
    // constant is the reciprocal of the first.
    for (int32_t i = 0; i < n; ++i) f *= 1.0594631;
    for (int32_t i = 0; i < -n; ++i) f *= 0.9438743076563968;
    return f;
}

ProjektInfo* Dsp4Process(ProjektInfo* pi, double a, const char* name, int32_t algorithm) {
    SampleInfo* first = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    // Written as a negated comparison so that a factor that is not a number is refused along with
    // 0 and negative ones.
    if (!first || !(a > 0.0)) return nullptr;
    if (first->si_ElementBytes == 4) {
        // Nothing here processes floating-point samples: no silent project is made.
        ShowMessage("DSP 4 works on 8- and 16-bit projects only. Convert the project to 16 bit first.", 0);
        return nullptr;
    }
    int32_t tracks = 0;
    for (SampleInfo* t = first; t; t = NextOf(t)) ++tracks;
    const std::string folder = pi->pi_Folder;
    const std::string ext = (first->si_Flags & 3) == SF_RAM ? ".RAP" : ".HDP";
    std::string file;
    // Tries the bare name first and then numbers it, for example RESAMPLE.HDP, RESAMPLE1.HDP,
    // RESAMPLE2.HDP, until no project of that name is found in the source's folder.
    for (int n = 0;; ++n) {
        file = std::string(name) + (n ? std::to_string(n) : std::string()) + ext;
        if (!FindProjekt(file.c_str(), 1, 0, folder.c_str())) break;
    }
    ProjektRequest req{};
    req.pr_Sample.sr_Length = static_cast<int32_t>(pi->pi_Length * a);
    req.pr_Sample.sr_Bits = first->si_Bits;
    req.pr_Sample.sr_Kind = pi->pi_Kind;
    req.pr_Sample.sr_Tracks = tracks;
    req.pr_Sample.sr_Flags = first->si_Flags & 0x7FFFFFu & ~static_cast<uint32_t>(SF_EXISTS);
    req.pr_Sample.sr_Name = file.c_str();
    req.pr_Sample.sr_Folder = folder.c_str();
    // The project opens at the source's rate; the rate that suits the algorithm is set at the end,
    // after the samples are written.
    req.pr_SampleRate = pi->pi_SampleRate;
    req.pr_VisibleTracks = tracks;
    req.pr_RequestWord = 1;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    ProjektInfo* np = OpenRequestedProject(&req);
    if (!np) {
        ShowMessage("Could not open new project", 0);
        return nullptr;
    }
    KeepRunning = 1;
    const Dsp4Settings& s = GetDsp4Settings();
    int32_t i = 0;
    SampleInfo* nt = HeadOf<SampleInfo>(&np->pi_TrackList);
    // Source and target tracks are walked in step; the loop ends with the shorter list, or before
    // the next track once KeepRunning is cleared.
    for (SampleInfo* t = first; t && nt && KeepRunning; t = NextOf(t), nt = NextOf(nt), ++i) {
        if (algorithm <= 1) {
            if (t->si_ElementBytes == 2) ResampleLinear16(t, nt, i, tracks, a);
            else ResampleLinear8(t, nt, i, tracks, a);
        } else if (t->si_ElementBytes == 1) {
            SpliceStretch8(t, nt, i, tracks, a, s.rangeLength);
        } else {
            // A channel count of 0 is taken as 1 so that the frame count can be divided. A size of
            // 200000 with two channels means 100000 frames, and each channel is stretched in its
            // own pass.
            const int32_t channels = std::max(1, t->si_Channels);
            const int32_t frames = static_cast<int32_t>(t->si_Size / channels);
            for (int32_t c = 0; c < channels; ++c)
                BlockPitchTime(t, nt, i, tracks, frames, 0, 0, a, pi->pi_SampleRate, 0, s.blockQuality, channels, c);
        }
        // The peaks come from the new samples, so they are computed after the track has been
        // written.
        CalcCoarsePeaks(nt, 0, 0, 0);
    }
    np->pi_ChangeCount = pi->pi_ChangeCount + 1;
    CopyRangeEntries(pi, np, 0, pi->pi_Length);
    CopyCursorEntries(pi, np, 0, pi->pi_Length, 0, 0, 1.0);
    // Moves entries in place and cuts fractions off: a marker at 10000 lands at 15000 with factor
    // 1.5. It has to follow the two copies above, which supply the entries to be moved.
    auto scale = [a](EngineList* list) {
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(list); m; m = NextOf(m)) {
            m->mle_Start = static_cast<int32_t>(m->mle_Start * a);
            m->mle_End = static_cast<int32_t>(m->mle_End * a);
            m->mle_Time = static_cast<int64_t>(static_cast<double>(m->mle_Time) * a);
        }
    };
    scale(&np->pi_MarkerLists[0]);
    scale(&np->pi_RangeList);
    if (algorithm == 0) {
        // More samples at an equally higher rate keep the duration: factor 2 turns 44100 Hz into
        // 88200 Hz.
        np->pi_SampleRate = static_cast<int32_t>(pi->pi_SampleRate * a);
    } else if (algorithm == 2) {
        // Resampled back to the source's length at its rate: only the pitch moves.
        Dsp4Process(np, 1.0 / a, "PITCHSHF", 1);
        np->pi_SampleRate = static_cast<int32_t>(pi->pi_SampleRate * a);
    } else {
        // At the unchanged rate the longer or shorter data also plays longer or shorter, which is
        // what algorithms 1 and 3 are for.
        np->pi_SampleRate = pi->pi_SampleRate;
    }
    if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(np);
    return np;
}

ProjektInfo* OpenDsp4(ProjektInfo* pi) {
    if (!pi) return nullptr;
    CDSP4 dlg(pi, pw::GetActiveWindow());
    if (dlg.DoModal() != pw::IDOK) return nullptr;
    const Dsp4Settings& s = GetDsp4Settings();
    // The factor comes from the settings and not from the dialog object, because OnOK stored it
    // there after its check.
    return Dsp4Process(pi, s.factor, "RESAMPLE", s.algorithm);
}
