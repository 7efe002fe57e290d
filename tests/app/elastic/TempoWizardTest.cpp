// The tempo wizard through the program, headless: a VIP at 120 BPM with one
// selected object over a 20 s sox click track at 120 BPM; "Pelvarin..." (39871)
// opens the wizard, page 1 analyses and plays on the output device until the
// tracker locks, Yes leads to the bar page, Next to the actions, and Apply cuts
// the object into one object per bar and writes the bar and quarter markers.
// Also the entry's refusals (mono, length, start-marker question).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScaleCase.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "DSP/stretch/TSPSEngine.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/shell/MainFrame.h"
#include "audio/play/PlayControl.h"
#include "audio/devices/OutputUnits.h"
#include "audio/render/ObjectRender.h"
#include "edit/bounce/Freeze.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/StretchModes.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TempoMap.h"
#include "fxdialogs/tempowizard/WizardActions.h"
#include "fxdialogs/tempowizard/WizardDialog.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "storage/wave/WaveMarkers.h"
#include "ui/widgets/ShellColours.h"

using namespace plat::win;

namespace {

constexpr int32_t kTwBeat = 22050, kTwBar = 88200;

// A VIP at 120 BPM with one object over the whole click track (`seconds` long,
// `channels` channels), selected; written into the folder and its path returned.
// With an intro, the clicks (every `period` seconds) begin after that many seconds
// of silence.
std::string BuildClickVip(const qortest::ScratchDir& dir, double seconds, int channels, int32_t objectStart,
                          const std::string& tag, int rate = 44100, double period = 0.5, double intro = 0.0) {
    const std::string wav = dir.File("clicks" + tag + ".wav");
    const int beats = static_cast<int>(std::lround(seconds / period));
    const std::string introPad = intro > 0 ? " pad " + std::to_string(intro) + " 0" : "";
    EXPECT_TRUE(qortest::Sox("-D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + qortest::Quote(wav) +
                             " synth 0.01 sine 1000 vol 0.5 pad 0 " + std::to_string(period - 0.01) + " repeat " +
                             std::to_string(beats - 1) + introPad + " trim 0 " + std::to_string(seconds)));
    const std::string w = plat::os::ToWindowsPath(wav);
    ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    EXPECT_NE(wave, nullptr);
    if (!wave) return {};
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    const std::string name = "beats" + tag + ".VIP";  // the request keeps pointers to both texts
    ProjektRequest r = qortest::VirtualProjectRequest(name.c_str(), 2, 2 * wave->pi_Length, rate, folder.c_str());
    r.pr_VisibleTracks = 2;  // the tracks play: a bounce of the pieces sounds
    ProjektInfo* v = CreateProjekt(&r);
    EXPECT_NE(v, nullptr);
    if (!v) return {};
    v->pi_Tempo = 120.0;
    PlayListEntry* o = qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wave, objectStart,
                                                 objectStart + wave->pi_Length, 0);
    SetObjectName(o, "drums");
    const std::string path = folder + "beats" + tag + ".VIP";
    EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);
    return path;
}

// The source read by linear interpolation as an object resampled by r plays it:
// output frame j of an object whose first file frame is `first` is read at file
// position first + (j + 1) r, between the two frames around it; frames at or past
// `end` (the object's source end) are silence.
double ResampledSourceAt(const qortest::WavData& src, int c, int64_t first, int64_t end, double r, int64_t j) {
    const double x = static_cast<double>(first) + static_cast<double>(j + 1) * r;
    const int64_t a = static_cast<int64_t>(std::floor(x));
    const double t = x - static_cast<double>(a);
    const double va = a < end ? src.At(a, c) : 0.0, vb = a + 1 < end ? src.At(a + 1, c) : 0.0;
    return va + t * (vb - va);
}

struct TempoWizardRun : AppInstanceFixture {
    ProjektInfo* v = nullptr;
    int32_t openViewWords[3] = {-1, -1, -1};  // the wave's three view words while the wizard is open
    bool boxHadIcon = false;                  // the refusal's message box showed an icon
    const std::string savedBackend = plat::audio::OutputBackendSpec();
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        StopPlay(1);
        CloseAllAudioOutUnits();
        AppInstanceFixture::TearDown();
        plat::audio::SelectOutputBackend(savedBackend);
    }
    void Open(double seconds, int channels, int32_t objectStart = 0, const std::string& tag = "", int rate = 44100,
              double period = 0.5, double intro = 0.0) {
        v = qortest::OpenFromFileMenu(h, BuildClickVip(dir, seconds, channels, objectStart, tag, rate, period, intro), true);
        ASSERT_NE(v, nullptr);
        PlayListEntry* o = Objects().at(0);
        o->ple_Flags |= PLE_SELECTED;
    }
    std::vector<PlayListEntry*> Objects() {
        std::vector<PlayListEntry*> out;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) out.push_back(o);
        return out;
    }
    // Pumps with the clock running until the condition holds (at most a minute). The
    // preview plays in real time: the clock moves one follow tick (25 ms) a look and a
    // look waits about that long, so the wizard ticks about as often as it does for a
    // user instead of ten times as often.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            h.Pump();
            h.Advance(25);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    void ClickItem(HWND dlg, int id) {
        HWND c = GetDlgItem(dlg, id);
        ASSERT_NE(c, nullptr) << id;
        ASSERT_TRUE(IsWindowVisible(c)) << id;
        ASSERT_TRUE(IsWindowEnabled(c)) << id;
        h.Click(h.Centre(c));
        h.Pump();
    }
    std::string Text(HWND dlg, int id) {
        return GetWindowString(GetDlgItem(dlg, id));
    }
};

TEST_F(TempoWizardRun, TheWizardLocksOnTheClicksAndCutsTheObjectIntoBars) {
    ASSERT_NO_FATAL_FAILURE(Open(20.0, 2));
    ProjektInfo* wave = Objects()[0]->ple_Source;
    ASSERT_NE(wave, nullptr);
    const int32_t undoBefore = v->pi_UndoCount;
    bool sawLocked = false, backToFirst = false, escKeptOpen = false;
    std::string tempoText;
    COLORREF tempoColour = 0;
    h.AnswerModalWith([&](HWND dlg) {
        CDlgBPMWizzard* w = GetCurrentWizard();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->CurrentPage(), 1);
        // Entering the wizard analyses and plays; the tracker locks on the clicks.
        sawLocked = PumpUntil([&] {
            return Wizard().analysed && TestWizardOption(WO_TempoLocked) && Wizard().currentPosition > 3 * 44100;
        });
        if (!sawLocked) {
            ADD_FAILURE() << Wizard().trackerStatus << " analysed " << Wizard().analysed << " pos "
                          << Wizard().currentPosition << " tempo " << TempoWizard().result.tempo << " alternatives "
                          << TempoWizard().alternativeCount << " playing "
                          << (GetWizardPreviewIo().isPlaying && GetWizardPreviewIo().isPlaying());
            ClickItem(dlg, 3185);
            return;
        }
        // The analysis ranked its tempo hypotheses through the wizard.
        EXPECT_GE(Wizard().bestByRank, 0);
        EXPECT_GE(Wizard().bestBySecond, 0);
        // Help opens the program's help and leaves the wizard where it is.
        {
            static int helpOpened;
            helpOpened = 0;
            EXPECT_NE(GetTempoWizardAppHooks().openHelp, nullptr);
            auto saved = GetTempoWizardAppHooks().openHelp;
            GetTempoWizardAppHooks().openHelp = [] { ++helpOpened; };
            ClickItem(dlg, 57670);
            GetTempoWizardAppHooks().openHelp = saved;
            EXPECT_EQ(helpOpened, 1);
            EXPECT_EQ(w->CurrentPage(), 1);
        }
        w->UpdateTempoDisplay(false);
        h.Pump();
        tempoText = Text(dlg, 1042);
        RECT r{};
        GetWindowRect(GetDlgItem(dlg, 1042), &r);
        POINT p{r.right - 3, r.top + 2};
        ScreenToClient(dlg, &p);
        tempoColour = h.Pixel(dlg, p.x, p.y);
        qortest::Screenshot(h, dlg, "tempo-wizard-page1", qortest::ShotCheck::Drawn);
        // ">>" hides the tips and keeps that in bit 0 of "FlagsDsp"; again shows them.
        RECT full{}, compact{};
        GetWindowRect(dlg, &full);
        ClickItem(dlg, 1093);
        GetWindowRect(dlg, &compact);
        EXPECT_LT(compact.bottom - compact.top, full.bottom - full.top);
        EXPECT_EQ(plat::os::GetPrivateProfileInt("Factors", "FlagsDsp", 0, options.settingsFile) & 1, 1);
        EXPECT_TRUE(IsDlgButtonChecked(dlg, 1069));
        ClickItem(dlg, 1093);
        EXPECT_EQ(plat::os::GetPrivateProfileInt("Factors", "FlagsDsp", 0, options.settingsFile) & 1, 0);
        // No leads to the correction page with the candidates; Esc there stops the
        // preview and never closes the wizard.
        ClickItem(dlg, 3188);
        EXPECT_EQ(w->CurrentPage(), 2);
        HWND page2 = w->Page(2)->Handle();
        EXPECT_GT(SendMessage(GetDlgItem(page2, 2272), CB_GETCOUNT, 0, 0), 1);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(page2, 836)), DoubleTempo(false));
        qortest::Screenshot(h, dlg, "tempo-wizard-page2", qortest::ShotCheck::Drawn);
        h.Key(VK_ESCAPE);
        h.Pump();
        h.Key(VK_ESCAPE);
        h.Pump();
        escKeptOpen = GetCurrentWizard() == w && !GetWizardPreviewIo().isPlaying();
        // Back to page 1; Yes skips the correction page and Back returns to page 1.
        ClickItem(dlg, 3187);
        EXPECT_EQ(w->CurrentPage(), 1);
        ClickItem(dlg, 1022);
        EXPECT_EQ(w->CurrentPage(), 3);
        ClickItem(dlg, 3187);
        backToFirst = w->CurrentPage() == 1;
        ClickItem(dlg, 1022);
        ASSERT_EQ(w->CurrentPage(), 3);
        // Space plays again; the bars are told apart from page 3 on.
        h.Key(VK_SPACE);
        h.Pump();
        PumpUntil([&] { return Wizard().currentPosition > 8 * 44100 && TestWizardOption(WO_TempoLocked); });
        qortest::Screenshot(h, dlg, "tempo-wizard-page3", qortest::ShotCheck::Drawn);
        ClickItem(dlg, 3186);
        ASSERT_EQ(w->CurrentPage(), 4);
        EXPECT_EQ(Text(w->Page(4)->Handle(), 2259), "Create Remix objects - options:");
        qortest::Screenshot(h, dlg, "tempo-wizard-page4", qortest::ShotCheck::Drawn);
        // Tempo alignment: choosing "arrangement tempo to object" disables the
        // tempo-map choices under the other radio, which keep their bits.
        ClickItem(dlg, 1025);
        qortest::Screenshot(h, dlg, "tempo-wizard-page4-align", qortest::ShotCheck::Drawn);
        HWND page4 = w->Page(4)->Handle();
        ASSERT_TRUE(IsDlgButtonChecked(page4, 2266));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page4, 4342)));
        const bool globalBefore = TestWizardOption(WO_GlobalTempo);
        h.Click(h.Centre(GetDlgItem(page4, 2267)));
        h.Pump();
        for (int id : {4342, 4343, 2277, 2278}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page4, id))) << id;
        EXPECT_EQ(TestWizardOption(WO_GlobalTempo), globalBefore);
        EXPECT_TRUE(TestWizardOption(WO_ArrangementTempoToObject));
        ClickItem(dlg, 1024);
        EXPECT_TRUE(TestWizardOption(WO_ActionRemix));
        EXPECT_FALSE(TestWizardOption(WO_ActionAlign));
        EXPECT_EQ(Text(dlg, 3186), "Apply");
        ClickItem(dlg, 3186);  // Apply
    });
    Command(39871);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_TRUE(sawLocked);
    EXPECT_EQ(tempoText, "120.000 BPM");
    EXPECT_EQ(tempoColour, plat::gfx::RGB(0, 255, 0));
    EXPECT_TRUE(backToFirst);
    EXPECT_TRUE(escKeptOpen);
    EXPECT_EQ(GetCurrentWizard(), nullptr);
    // Apply handed the wave (a RIFF file of 20 s without "Beat" markers) to the
    // automatic beat detection: it is marked as looked at, and the detection's
    // analysis set the global engine up on it for beat-marker slicing (method 5).
    EXPECT_NE(wave->pi_Flags2 & kProjectBeatSearch, 0u);
    EXPECT_EQ(GlobalAnalysis().source, wave);
    EXPECT_EQ(GlobalEngine().detectorMode, 4);
    EXPECT_EQ(GlobalEngine().algorithm, 4);

    // The wave's grid markers are the beats the tracker placed on the clicks (it
    // places them within its analysis hop): quarters every beat, bars on every fourth.
    std::vector<int32_t> quarters, bars;
    for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[1]); m; m = NextOf(m)) {
        if (m->mle_Words[0] & 2) quarters.push_back(m->mle_Start);
        if (m->mle_Words[0] & 1) bars.push_back(m->mle_Start);
    }
    ASSERT_GE(quarters.size(), 36u);
    for (int32_t q : quarters) {
        const int32_t off = q % kTwBeat;
        EXPECT_LT(std::min(off, kTwBeat - off), 600) << q;
    }
    ASSERT_GE(bars.size(), 9u);
    for (size_t k = 1; k < bars.size(); ++k) EXPECT_NEAR(bars[k] - bars[k - 1], kTwBar, 600) << k;
    for (int32_t b : bars) EXPECT_NE(std::find(quarters.begin(), quarters.end(), b), quarters.end()) << b;
    // "S" and "E" are gone.
    for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m; m = NextOf(m))
        EXPECT_TRUE(!m->mle_Name || (std::string(m->mle_Name) != "S" && std::string(m->mle_Name) != "E"));
    // The object is cut at each later bar: every piece after the first starts in the
    // source on a bar marker, the pieces follow each other, and with audio
    // quantization each whole piece fills one bar of the arrangement (88200 frames).
    const std::vector<PlayListEntry*> pieces = Objects();
    ASSERT_GE(pieces.size(), 9u);
    size_t bar = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        PlayListEntry* p = pieces[k];
        if (k > 0) {
            EXPECT_EQ(p->ple_StartZeit, pieces[k - 1]->ple_EndZeit) << k;
            while (bar < bars.size() && bars[bar] < ObjectWaveStart(p)) ++bar;
            ASSERT_LT(bar, bars.size()) << k;
            EXPECT_EQ(ObjectWaveStart(p), bars[bar]) << k;
            EXPECT_EQ(ObjectWaveEnd(pieces[k - 1]), bars[bar]) << k;
            char name[16];
            std::snprintf(name, sizeof name, "drums R%03d", static_cast<int>(k));
            EXPECT_STREQ(p->ple_Name, name);
        }
        if (k > 0 && k + 1 < pieces.size()) {
            EXPECT_EQ(p->ple_EndZeit - p->ple_StartZeit, kTwBar) << k;
            EXPECT_EQ(p->ple_StartZeit % kTwBar, 0) << k;
        }
        EXPECT_TRUE(p->ple_Flags2 & kRemixPieceFlag) << k;
        EXPECT_TRUE(p->ple_Flags & PLE_LOOP) << k;
    }
    // The pieces' colours run along the gradient from the chosen waveform colour
    // lowered by 64 to it raised by 64, each channel rising piece by piece.
    const uint32_t c1 = Wizard().chosenWaveform;
    for (int sh = 0; sh <= 16; sh += 8) {
        const int32_t c = static_cast<int32_t>((c1 >> sh) & 0xFF);
        const int32_t dark = std::max(0, c - 64), bright = std::min(255, c + 64);
        int32_t last = -1;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const int32_t ch = static_cast<int32_t>((pieces[k]->ple_ColourWord >> sh) & 0xFF);
            EXPECT_GE(ch, std::max(last, dark)) << k << " channel " << sh;
            EXPECT_LE(ch, bright) << k << " channel " << sh;
            last = ch;
            EXPECT_EQ(pieces[k]->ple_Colour, Wizard().chosenBackground) << k;
        }
        if (bright > dark) EXPECT_GT(last, static_cast<int32_t>((pieces[0]->ple_ColourWord >> sh) & 0xFF)) << sh;
    }
    EXPECT_EQ(v->pi_UndoCount, undoBefore + 1);
    // The saved project holds the pieces.
    Command(57603);
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("beats.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    std::vector<std::pair<int32_t, int32_t>> saved, now;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
        saved.emplace_back(o->ple_StartZeit, o->ple_SourceStart);
    for (PlayListEntry* o : pieces) now.emplace_back(o->ple_StartZeit, o->ple_SourceStart);
    EXPECT_EQ(saved, now);
    DeleteProjekt(back);
}

// Runs the wizard through 39871 until the tracker locks, notes where its section
// starts ("S", the analysis start and the wave's range start), then Yes, Next,
// "Save tempo and bar info" and Apply; gives the wave's quarter and bar markers.
struct SavedBars {
    bool locked = false;
    int32_t marker = -1, analysisStart = -1, rangeLeft = -1;
    std::vector<int32_t> quarters, bars;
};
SavedBars SaveBarsThroughTheWizard(TempoWizardRun& t, ProjektInfo* wave) {
    SavedBars out;
    t.h.AnswerModalWith([&](HWND dlg) {
        out.locked = t.PumpUntil([&] {
            return Wizard().analysed && TestWizardOption(WO_TempoLocked) && Wizard().currentPosition > 10 * 44100;
        });
        RefreshSectionMarkers();
        out.marker = Wizard().startMarker ? Wizard().startMarker->mle_Start : -1;
        out.analysisStart = Wizard().result.analysisStart;
        out.rangeLeft = wave->pi_RangeInfo.ri_Left;
        if (!out.locked) {
            ADD_FAILURE() << Wizard().trackerStatus << " tempo " << TempoWizard().result.tempo;
            t.ClickItem(dlg, 3185);
            return;
        }
        t.ClickItem(dlg, 1022);  // Yes: the bar page
        t.ClickItem(dlg, 3186);  // Next: the actions
        t.ClickItem(dlg, 1023);  // Save tempo and bar info
        t.ClickItem(dlg, 3186);  // Apply
    });
    t.Command(39871);
    t.h.Pump();
    EXPECT_EQ(t.h.UnansweredModals(), 0);
    for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[1]); m; m = NextOf(m)) {
        if (m->mle_Words[0] & 2) out.quarters.push_back(m->mle_Start);
        if (m->mle_Words[0] & 1) out.bars.push_back(m->mle_Start);
    }
    return out;
}

// Every quarter lies on a click (clicks every `period` frames from `first` on) and
// every bar on a quarter.
void ExpectBarsOnTheClicks(const SavedBars& b, int32_t first, int32_t period) {
    ASSERT_GE(b.quarters.size(), 25u);
    ASSERT_GE(b.bars.size(), 6u);
    for (int32_t q : b.quarters) {
        EXPECT_GT(q, first - 600) << q;
        const int32_t off = ((q - first) % period + period) % period;
        EXPECT_LT(std::min(off, period - off), 600) << q;
    }
    for (int32_t bar : b.bars) EXPECT_NE(std::find(b.quarters.begin(), b.quarters.end(), bar), b.quarters.end()) << bar;
}

// Music that begins after four seconds of silence (clicks every quarter second
// from 176400 on): the analysis finds where it begins and moves the wizard's start
// there ("S", the wave's range and the analysis start, 1000 frames before the first
// click); the preview and the grid markers that "Save tempo and bar info" writes
// count from that start, so every quarter and bar lies on a click.
TEST_F(TempoWizardRun, TheAnalysisMovesTheStartToWhereTheMusicBegins) {
    ASSERT_NO_FATAL_FAILURE(Open(20.0, 2, 0, "intro", 44100, 0.25, 4.0));
    ProjektInfo* wave = Objects()[0]->ple_Source;
    ASSERT_NE(wave, nullptr);
    constexpr int32_t kFirstClick = 176400;
    const SavedBars b = SaveBarsThroughTheWizard(*this, wave);
    ASSERT_TRUE(b.locked);
    EXPECT_NEAR(b.marker, kFirstClick - 1000, 150);
    EXPECT_EQ(b.analysisStart, b.marker);
    EXPECT_EQ(b.rangeLeft, b.marker);
    ExpectBarsOnTheClicks(b, kFirstClick, 11025);
    // Nothing was cut: the object stays whole.
    EXPECT_EQ(Objects().size(), 1u);
}

// "Yes" to the start-marker question: the section starts at the arrangement's
// range start inside the object (92610, between two clicks) and stays there; the
// analysis and the grid markers count from it, so the quarters still fall on the
// clicks of the 120 BPM track.
TEST_F(TempoWizardRun, AStartChosenInsideTheObjectIsKeptAndTheBarsStayOnTheClicks) {
    ASSERT_NO_FATAL_FAILURE(Open(20.0, 2));
    ProjektInfo* wave = Objects()[0]->ple_Source;
    constexpr int32_t kStart = 92610;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = kStart;
    h.AnswerModalKey(VK_RETURN);  // Yes: analyse from the start marker
    const SavedBars b = SaveBarsThroughTheWizard(*this, wave);
    ASSERT_TRUE(b.locked);
    EXPECT_EQ(b.marker, kStart);
    EXPECT_EQ(b.analysisStart, kStart);
    EXPECT_EQ(b.rangeLeft, kStart);
    ExpectBarsOnTheClicks(b, 4 * kTwBeat + kTwBeat, kTwBeat);
}

// A resumed run on a wave that already carries quarter markers opens on the last
// page, before any analysis, with the wave's stored tempo shown on green and Apply
// enabled for the chosen action.
TEST_F(TempoWizardRun, AResumedRunShowsTheStoredTempoOnTheLastPage) {
    ASSERT_NO_FATAL_FAILURE(Open(20.0, 2));
    ProjektInfo* wave = Objects()[0]->ple_Source;
    for (int32_t p = 0; p < wave->pi_Length; p += kTwBeat) AddBeatKindMarker(wave, p, p % kTwBar == 0 ? 3 : 2);
    ASSERT_TRUE(SetTempoValue(GetVrekRecord(wave, 1), 97.5, false));
    int page = 0;
    bool applyEnabled = false, analysed = true;
    std::string tempoText;
    COLORREF tempoColour = 0;
    h.AnswerModalWith([&](HWND dlg) {
        CDlgBPMWizzard* w = GetCurrentWizard();
        ASSERT_NE(w, nullptr);
        h.Pump();
        page = w->CurrentPage();
        analysed = Wizard().analysed;
        tempoText = Text(dlg, 1042);
        applyEnabled = IsWindowEnabled(GetDlgItem(dlg, 3186)) && Text(dlg, 3186) == "Apply";
        RECT r{};
        GetWindowRect(GetDlgItem(dlg, 1042), &r);
        POINT p{r.right - 3, r.top + 2};
        ScreenToClient(dlg, &p);
        tempoColour = h.Pixel(dlg, p.x, p.y);
        ClickItem(dlg, 3185);
    });
    StartBpmWizard(wave, v, true);
    h.Pump();
    EXPECT_EQ(page, 4);
    EXPECT_FALSE(analysed);
    EXPECT_EQ(tempoText, " 97.500 BPM");
    EXPECT_EQ(tempoColour, plat::gfx::RGB(0, 255, 0));
    EXPECT_TRUE(applyEnabled);
    EXPECT_EQ(GetCurrentWizard(), nullptr);
}

// A wave window offers "Pelvarin..." in its Tools menu, and the wizard works on
// the wave alone. The frame is 400 x 434 dialog units and, when the hints hide,
// stays centred on the screen at its smaller height; the hint and tip areas are
// white and the page title is in the program's title colours. On page 2 a press inside "Tap Tempo" taps at once (the release adds
// nothing), and without a locked tempo each paint of the tempo display keeps
// "Next" off there. On the last page only "Save tempo and bar info" is offered,
// and chosen; Apply writes the bars and quarters into the wave.
TEST_F(TempoWizardRun, AWaveWindowRunsTheWizardOnTheWaveAlone) {
    const std::string wav = dir.File("alone.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) +
                             " synth 0.01 sine 1000 vol 0.5 pad 0 0.49 repeat 39 trim 0 20"));
    ProjektInfo* wave = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav), false, qortest::OpenWindow::Newest);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->pi_Kind, 1);
    bool offered = false;
    {
        HMENU bar = GetMenu(GetMainFrame()->Handle());
        for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
            if (GetMenuString(bar, static_cast<UINT>(i), MF_BYPOSITION) != "T&ools") continue;
            HMENU popup = GetSubMenu(bar, i);
            SendMessage(GetMainFrame()->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), i);
            h.Pump();
            for (int k = 0; k < GetMenuItemCount(popup); ++k)
                if (GetMenuItemID(popup, k) == 39871)
                    offered = !(GetMenuState(popup, static_cast<UINT>(k), MF_BYPOSITION) & MF_GRAYED);
        }
    }
    EXPECT_TRUE(offered);
    bool waveOnly = false, locked = false, tappedOnPress = false, releaseAddedNothing = false, nextOffWhileTapping = true;
    int remixOffered = -1, alignOffered = -1, saveOffered = -1;
    bool saveChosen = false;
    RECT client{}, units{0, 0, 400, 434}, full{}, compact{};
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    COLORREF hintPixel = 0, titlePixel = 0;
    h.AnswerModalWith([&](HWND dlg) {
        CDlgBPMWizzard* w = GetCurrentWizard();
        ASSERT_NE(w, nullptr);
        waveOnly = TestWizardOption(WO_WaveOnly);
        GetClientRect(dlg, &client);
        MapDialogRect(dlg, &units);
        // The hint area's free top left corner.
        RECT hr{};
        GetWindowRect(GetDlgItem(dlg, 2226), &hr);
        POINT hp{hr.left + 2, hr.bottom - 2};
        ScreenToClient(dlg, &hp);
        hintPixel = h.Pixel(dlg, hp.x, hp.y);
        RECT tr{};
        GetWindowRect(GetDlgItem(dlg, 4338), &tr);
        POINT tp{tr.right - 2, tr.top + 1};
        ScreenToClient(dlg, &tp);
        titlePixel = h.Pixel(dlg, tp.x, tp.y);
        GetWindowRect(dlg, &full);
        if (!IsDlgButtonChecked(dlg, 1069)) ClickItem(dlg, 1093);
        GetWindowRect(dlg, &compact);
        ClickItem(dlg, 1093);
        locked = PumpUntil([&] { return Wizard().analysed && TestWizardOption(WO_TempoLocked); });
        if (!locked) {
            ClickItem(dlg, 3185);
            return;
        }
        // Page 2 with the tempo unlocked by a new tap sequence.
        ClickItem(dlg, 3188);
        ASSERT_EQ(w->CurrentPage(), 2);
        HWND tap = GetDlgItem(w->Page(2)->Handle(), 699);
        const int32_t before = Wizard().tapCount;
        h.MouseDown(h.Centre(tap));
        h.Pump();
        const int32_t afterPress = Wizard().tapCount;
        tappedOnPress = afterPress != before;
        h.MouseUp(h.Centre(tap));
        h.Pump();
        releaseAddedNothing = Wizard().tapCount == afterPress;
        ClearWizardOption(WO_TempoLocked);
        InvalidateRect(GetDlgItem(dlg, 1042), nullptr, true);
        h.Pump();
        nextOffWhileTapping = !IsWindowEnabled(GetDlgItem(dlg, 3186));
        locked = PumpUntil([&] { return TestWizardOption(WO_TempoLocked); });
        w->UpdateTempoDisplay(true);
        h.Pump();
        ClickItem(dlg, 3186);  // Next: the bar page
        ClickItem(dlg, 3186);  // Next: the actions
        ASSERT_EQ(w->CurrentPage(), 4);
        remixOffered = IsWindowEnabled(GetDlgItem(dlg, 1024)) ? 1 : 0;
        alignOffered = IsWindowEnabled(GetDlgItem(dlg, 1025)) ? 1 : 0;
        saveOffered = IsWindowEnabled(GetDlgItem(dlg, 1023)) ? 1 : 0;
        saveChosen = TestWizardOption(WO_ActionSave);
        ClickItem(dlg, 3186);  // Apply
    });
    Command(39871);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(GetCurrentWizard(), nullptr);
    EXPECT_TRUE(waveOnly);
    EXPECT_EQ(client.bottom - client.top, units.bottom - units.top);
    EXPECT_EQ(client.right - client.left, units.right - units.left);
    EXPECT_EQ(hintPixel, plat::gfx::RGB(255, 255, 255));
    EXPECT_EQ(titlePixel, TitleBackColor);
    EXPECT_LT(compact.bottom - compact.top, full.bottom - full.top);
    EXPECT_NEAR((compact.top + compact.bottom) / 2, screenH / 2, 1);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(tappedOnPress);
    EXPECT_TRUE(releaseAddedNothing);
    EXPECT_TRUE(nextOffWhileTapping);
    EXPECT_EQ(remixOffered, 0);
    EXPECT_EQ(alignOffered, 0);
    EXPECT_EQ(saveOffered, 1);
    EXPECT_TRUE(saveChosen);
    std::vector<int32_t> quarters;
    for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[1]); m; m = NextOf(m))
        if (m->mle_Words[0] & 2) quarters.push_back(m->mle_Start);
    ASSERT_GE(quarters.size(), 30u);
    for (int32_t q : quarters) {
        const int32_t off = q % kTwBeat;
        EXPECT_LT(std::min(off, kTwBeat - off), 600) << q;
    }
}

// Runs 39871 on a click track of the length and channels: the message the entry
// shows (its start), or "" when the wizard opened (and Cancel closed it at once).
std::string RunEntry(TempoWizardRun& t, double seconds, int channels, int rate = 44100) {
    t.Open(seconds, channels, 0, "", rate);
    const size_t before = t.h.Modals().size();
    bool opened = false;
    ProjektInfo* wave = t.Objects().at(0)->ple_Source;
    wave->pi_ViewWords[kWdViewsFlagWord] = 0;
    wave->pi_ViewWords[kWdViewFlagsWord] = 3;
    wave->pi_ViewWords[kWdViewValueWord] = 7;
    t.h.AnswerModalWith([&](HWND dlg) {
        opened = GetCurrentWizard() != nullptr;
        for (int k = 0; k < 3; ++k) t.openViewWords[k] = wave->pi_ViewWords[kWdViewsFlagWord + k];
        if (opened) {
            t.ClickItem(dlg, 3185);  // Cancel closes at once
        } else {
            t.boxHadIcon = GetDlgItem(dlg, 0x14) != nullptr;
            PostMessage(dlg, WM_COMMAND, IDOK, 0);
        }
    });
    t.Command(39871);
    t.h.Pump();
    EXPECT_EQ(GetCurrentWizard(), nullptr);
    if (opened) return "";
    return t.h.Modals().size() > before ? t.h.Modals()[before].text : "(nothing shown)";
}

// The refusals are plain messages, without an icon.
TEST_F(TempoWizardRun, AMonoObjectIsRefused) {
    EXPECT_EQ(RunEntry(*this, 20.0, 1), "This function is not available for mono audio material.");
    EXPECT_FALSE(boxHadIcon);
}
TEST_F(TempoWizardRun, ASectionBelowFifteenSecondsIsRefused) {
    EXPECT_EQ(RunEntry(*this, 14.9, 2), "The BPM assistant inspects objects with a duration from 15 seconds to 10 minutes only.");
    EXPECT_FALSE(boxHadIcon);
    EXPECT_EQ(Objects().size(), 1u);
}
// Ten minutes is still taken (at 8 kHz to keep the file small: the limit is in seconds).
TEST_F(TempoWizardRun, ATenMinuteSectionOpensTheWizard) {
    QOR_SCALE_CASE();
    EXPECT_EQ(RunEntry(*this, 600.0, 2, 8000), "");
    ASSERT_EQ(Objects().size(), 1u);
}

TEST_F(TempoWizardRun, AFifteenSecondSectionOpensTheWizardAndCancelClosesIt) {
    EXPECT_EQ(RunEntry(*this, 15.0, 2), "");
    // Nothing changed: one object, no grid markers, no "S" or "E" left.
    ASSERT_EQ(Objects().size(), 1u);
    ProjektInfo* wave = Objects()[0]->ple_Source;
    EXPECT_EQ(wave->pi_MarkerCounts[0], 0);
    // While it was open the wave's views had their flag on, bit 0 of their flag
    // word off and the value after it cleared (the words were 0, 3 and 7).
    EXPECT_EQ(openViewWords[0], 1);
    EXPECT_EQ(openViewWords[1], 2);
    EXPECT_EQ(openViewWords[2], 0);
}

// A range start inside the object asks whether to analyse from there; Cancel ends
// the run. An object stretched by a tempo factor plays at 1 during the run and gets
// its factor back after a cancelled one.
TEST_F(TempoWizardRun, TheStartMarkerQuestionCancelsAndTheTempoFactorComesBack) {
    ASSERT_NO_FATAL_FAILURE(Open(20.0, 2));
    PlayListEntry* o = Objects()[0];
    v->pi_RangeInfo.ri_Left = 2 * 44100;
    v->pi_RangeInfo.ri_Right = 2 * 44100;
    size_t before = h.Modals().size();
    h.AnswerModalWith([&](HWND) { h.Key(VK_ESCAPE); });
    Command(39871);
    h.Pump();
    ASSERT_EQ(h.Modals().size(), before + 1);
    EXPECT_NE(h.Modals()[before].text.find("Do you want to use the start marker as start for analysing?"),
              std::string::npos);
    EXPECT_EQ(GetCurrentWizard(), nullptr);
    EXPECT_EQ(Objects()[0]->ple_Source->pi_MarkerCounts[0], 0);  // no "S" or "E" left
    // Now from the object's start, stretched by 1.25.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    ASSERT_TRUE(SetObjectTempoFactor(o, 1.25f, 257));
    ASSERT_NEAR(GetObjectTempoFactor(o, 512), 1.25f, 1e-6);
    float during = 0.0f;
    h.AnswerModalWith([&](HWND dlg) {
        during = GetObjectTempoFactor(o, 512);
        ClickItem(dlg, 3185);
    });
    Command(39871);
    h.Pump();
    EXPECT_NEAR(during, 1.0f, 1e-6);
    EXPECT_NEAR(GetObjectTempoFactor(o, 512), 1.25f, 1e-6);
}

// Audio quantization with resampling for small corrections: pieces 0.2 % longer
// than the arrangement's bar are resampled onto it, 0.5 % longer ones stretched.
TEST_F(TempoWizardRun, QuantizedPiecesAreResampledWhenTheCorrectionIsSmallElseStretched) {
    ASSERT_NO_FATAL_FAILURE(Open(20.0, 2));
    struct Case {
        double longer;
        bool resampled;
    } cases[] = {{1.002, true}, {1.005, false}};
    ProjektInfo* wave = Objects()[0]->ple_Source;
    const qortest::WavData src = qortest::ReadWav(dir.File("clicks.wav"));
    ASSERT_EQ(src.channels, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longer);
        // A fresh object over the whole wave in place of the pieces before.
        std::vector<PlayListEntry*> all = Objects();
        SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (PlayListEntry* e : all) {
            RemoveNode(&e->node, &track->si_Objects);
            e->ple_Sample->si_Users--;
            FreePlayListEntry(e);
        }
        PlayListEntry* o = qortest::AddFixtureObject(track, wave, 0, wave->pi_Length, 0);
        // A mode bit left from an earlier "Monophonic Voice" setting: a stretched
        // piece's bits must follow the algorithm its chain now plays.
        o->ple_Flags2 |= StretchModeToObjectBits(4);
        DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 3);
        const int32_t L = static_cast<int32_t>(std::lround(kTwBar * c.longer));
        for (int32_t p = 0; p < wave->pi_Length; p += L) AddBeatKindMarker(wave, p, 3);
        WizardState& s = Wizard();
        ResetWizardRun();
        s.wave = wave;
        s.wizardTempo = 120.0;
        s.options = WO_ActionRemix | WO_Quantize | WO_ResampleSmall;
        ASSERT_TRUE(CreateRemixObjects(wave, v, o, false));
        s.wave = nullptr;
        const std::vector<PlayListEntry*> pieces = Objects();
        ASSERT_GE(pieces.size(), 9u);
        for (size_t k = 0; k + 1 < pieces.size(); ++k) {
            PlayListEntry* p = pieces[k];
            EXPECT_EQ(p->ple_StartZeit, static_cast<int32_t>(k) * kTwBar) << k;
            EXPECT_EQ(p->ple_EndZeit - p->ple_StartZeit, kTwBar) << k;
            // The stretched source span is the bar of the wave scaled by the factor.
            EXPECT_NEAR(p->ple_SourceEnd - p->ple_SourceStart, kTwBar, 2) << k;
            EXPECT_EQ(ObjectWaveEnd(p) - ObjectWaveStart(p), L) << k;
            const int32_t a = GetObjectStretchAlgorithm(p);
            EXPECT_EQ(a == 1 || a == 256, c.resampled) << k << " algorithm " << a;
            // Playback reads L file frames for each bar of the arrangement.
            ASSERT_TRUE(GetObjectRenderHooks().GetObjectTempoFactor);
            EXPECT_NEAR(GetObjectRenderHooks().GetObjectTempoFactor(p), static_cast<double>(L) / kTwBar, 1e-5) << k;
            // Play start chooses the chain's algorithm from the mode bits again:
            // they follow the chain.
            if (c.resampled) EXPECT_EQ(GetObjectStretchMode(p), 1) << k;
            if (!c.resampled) {
                // The chain took the source's default (stereo, no "Beat" markers:
                // Standard) at once, and the mode bits follow it.
                EXPECT_EQ(a, 8) << k;
                EXPECT_EQ(GetObjectStretchMode(p), 8) << k;
            }
        }
        // The pieces sound: glued into one wave, bar k of the arrangement holds the
        // wave's frames k L to (k + 1) L. Resampled, every frame of a piece is its
        // source read by linear interpolation at the piece's factor (the play start
        // keeps the resampler the piece was set to). Stretched by 0.995 the grain stretcher's grain (overlap
        // 1000: u f / (1 - f) + u = 200000 frames) outlasts the piece, so the piece
        // is its source copied unchanged up to the last grain, which is fitted onto
        // the bar's end. Every click's onset lands there (the resampler's filter
        // delays it by a few frames).
        for (PlayListEntry* p : pieces) p->ple_Flags |= PLE_SELECTED;
        ASSERT_GT(GlueObjects(v, true, ""), 0);
        const std::vector<PlayListEntry*> glued = Objects();
        ASSERT_EQ(glued.size(), 1u);
        std::string file;
        JoinPath(glued[0]->ple_Source->pi_Folder, glued[0]->ple_Source->pi_Name, &file);
        const qortest::WavData out = qortest::ReadWav(plat::os::ToLocalPath(file.substr(0, file.rfind('.')) + ".WAV"));
        ASSERT_EQ(out.channels, 2);
        const double ratio = static_cast<double>(L) / kTwBar;
        const double u = 1000.0, f = 1.0 / ratio;
        if (!c.resampled) ASSERT_GT(u * f / (1 - f) + u, 2.0 * kTwBar);
        const int64_t bars = static_cast<int64_t>(pieces.size()) - 1;
        ASSERT_GE(out.frames, bars * kTwBar);
        if (c.resampled) {
            // Every frame of both channels of every piece but the last, clicks and
            // the silence around them.
            const double r = static_cast<float>(L) / static_cast<float>(kTwBar);
            double worst = 0.0;
            int64_t at = -1;
            for (int64_t k = 0; k < bars; ++k)
                for (int64_t j = 0; j < kTwBar; ++j)
                    for (int ch = 0; ch < 2; ++ch) {
                        const double d = std::fabs(out.At(k * kTwBar + j, ch) -
                                                   ResampledSourceAt(src, ch, k * L, (k + 1) * L, r, j));
                        if (d > worst) worst = d, at = k * kTwBar + j;
                    }
            EXPECT_LT(worst, 1e-4) << "at frame " << at;
            continue;
        }
        std::vector<int64_t> onsets;
        for (int64_t t = 0; t < out.frames; ++t)
            if (std::fabs(out.At(t, 0)) > 0.05f) {
                bool quiet = true;
                for (int64_t q = std::max<int64_t>(0, t - 20); q < t && quiet; ++q) quiet = std::fabs(out.At(q, 0)) <= 0.05f;
                if (quiet) onsets.push_back(t);
            }
        int checked = 0;
        for (int64_t click = 0; click < src.frames; click += kTwBeat) {
            const int64_t k = click / L, x = click - k * L;  // the piece and the frame in it
            if (k >= bars || x * f > kTwBar - 4 * u - 2500) continue;  // not in a fitted last grain
            const double want = static_cast<double>(k * kTwBar) + x + 1.0;
            const auto near = std::min_element(onsets.begin(), onsets.end(), [&](int64_t a, int64_t b) {
                return std::fabs(a - want) < std::fabs(b - want);
            });
            ASSERT_NE(near, onsets.end());
            EXPECT_EQ(static_cast<double>(*near), want) << "click " << click;
            ++checked;
        }
        EXPECT_GE(checked, 28);
    }
}

// The smallest resampled case: two bars of clicks, each 0.2 % longer than the
// arrangement's bar, quantized with "resample small corrections". The first piece
// is resampled by 1.002 onto its bar; its mode bits, left by an earlier "Beat
// slicing" setting, follow its chain, so the play start of the glue keeps the
// resampler, and every frame of the piece is its source read at (j + 1) x 1.002.
TEST_F(TempoWizardRun, AOnePieceResampledByASmallCorrectionPlaysEveryFrame) {
    ASSERT_NO_FATAL_FAILURE(Open(4.0, 2));
    PlayListEntry* o = Objects().at(0);
    ProjektInfo* wave = o->ple_Source;
    o->ple_Flags2 |= StretchModeToObjectBits(4);
    const int32_t L = static_cast<int32_t>(std::lround(kTwBar * 1.002));
    DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 3);
    for (int32_t p = 0; p < wave->pi_Length; p += L) AddBeatKindMarker(wave, p, 3);
    WizardState& s = Wizard();
    ResetWizardRun();
    s.wave = wave;
    s.wizardTempo = 120.0;
    s.options = WO_ActionRemix | WO_Quantize | WO_ResampleSmall;
    ASSERT_TRUE(CreateRemixObjects(wave, v, o, false));
    s.wave = nullptr;
    const std::vector<PlayListEntry*> pieces = Objects();
    ASSERT_EQ(pieces.size(), 2u);
    PlayListEntry* p = pieces[0];
    ASSERT_EQ(p->ple_EndZeit - p->ple_StartZeit, kTwBar);
    const int32_t a = GetObjectStretchAlgorithm(p);
    EXPECT_TRUE(a == 1 || a == 256) << a;
    EXPECT_EQ(GetObjectStretchMode(p), 1);
    const double r = static_cast<float>(L) / static_cast<float>(kTwBar);
    EXPECT_NEAR(GetObjectTempoFactor(p, 256), r, 1e-6);
    for (PlayListEntry* e : pieces) e->ple_Flags |= PLE_SELECTED;
    ASSERT_GT(GlueObjects(v, true, ""), 0);
    const std::vector<PlayListEntry*> glued = Objects();
    ASSERT_EQ(glued.size(), 1u);
    std::string file;
    JoinPath(glued[0]->ple_Source->pi_Folder, glued[0]->ple_Source->pi_Name, &file);
    const qortest::WavData out = qortest::ReadWav(plat::os::ToLocalPath(file.substr(0, file.rfind('.')) + ".WAV"));
    const qortest::WavData src = qortest::ReadWav(dir.File("clicks.wav"));
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.frames, kTwBar);
    double worst = 0.0;
    int64_t at = -1;
    for (int64_t j = 0; j < kTwBar; ++j)
        for (int ch = 0; ch < 2; ++ch) {
            const double d = std::fabs(out.At(j, ch) - ResampledSourceAt(src, ch, 0, L, r, j));
            if (d > worst) worst = d, at = j;
        }
    EXPECT_LT(worst, 1e-4) << "at frame " << at;
}

// "Fit by resampling" gives the object the one factor arrangement tempo over the
// wizard's: a 1 s object at 120.24 BPM over 120 BPM is 44100 / 1.002 frames long
// (its source end over the factor, truncated), plays through the resampler, and
// every frame of its bounce is the source read at (j + 1) x 1.002.
TEST_F(TempoWizardRun, FitByResamplingGivesTheObjectOneFactor) {
    ASSERT_NO_FATAL_FAILURE(Open(1.0, 2));
    v->pi_Tempo = 120.24;
    ResetTempoStart(v);
    PlayListEntry* o = Objects().at(0);
    WizardState& s = Wizard();
    ResetWizardRun();
    s.wave = o->ple_Source;
    s.wizardTempo = 120.0;
    s.options = WO_ActionAlign | WO_FitResample;
    s.result.beatPhase = 0;  // the clicks' first beat is the file's first frame
    const bool fitted = FitObjectToArrangementTempo(o, v);
    s.wave = nullptr;
    ASSERT_TRUE(fitted);
    const double r = static_cast<float>(120.24 / 120.0);
    EXPECT_NEAR(GetObjectTempoFactor(o, 256), r, 1e-6);
    EXPECT_NEAR(o->ple_Stretch, r, 1e-6);
    EXPECT_EQ(GetObjectStretchMode(o), 1);
    const int32_t length = static_cast<int32_t>(std::floor(44100.0 / static_cast<float>(o->ple_Stretch) + 1e-9));
    ASSERT_EQ(o->ple_EndZeit - o->ple_StartZeit, length) << o->ple_StartZeit << " " << o->ple_SourceStart;
    EXPECT_EQ(o->ple_SourceStart, 0);
    EXPECT_EQ(length, 44011);
    o->ple_Flags |= PLE_SELECTED;
    ASSERT_GT(GlueObjects(v, true, ""), 0);
    const std::vector<PlayListEntry*> glued = Objects();
    ASSERT_EQ(glued.size(), 1u);
    std::string file;
    JoinPath(glued[0]->ple_Source->pi_Folder, glued[0]->ple_Source->pi_Name, &file);
    const qortest::WavData out = qortest::ReadWav(plat::os::ToLocalPath(file.substr(0, file.rfind('.')) + ".WAV"));
    const qortest::WavData src = qortest::ReadWav(dir.File("clicks.wav"));
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames, length);
    double worst = 0.0;
    int64_t at = -1;
    for (int64_t j = 0; j < length; ++j)
        for (int ch = 0; ch < 2; ++ch) {
            const double d = std::fabs(out.At(j, ch) - ResampledSourceAt(src, ch, 0, src.frames, r, j));
            if (d > worst) worst = d, at = j;
        }
    EXPECT_LT(worst, 1e-4) << "at frame " << at;
}

// "Fit by audio quantization": the object is cut at its bars, the pieces put on
// the arrangement's bars, and the pieces bounced into one new object named
// "<name> Q" in their place.
TEST_F(TempoWizardRun, FitByAudioQuantizationBouncesThePiecesIntoOneObject) {
    ASSERT_NO_FATAL_FAILURE(Open(20.0, 2));
    // The arrangement a little slower than the clicks: the pieces are stretched.
    v->pi_Tempo = 119.5;
    ResetTempoStart(v);
    PlayListEntry* o = Objects().at(0);
    ProjektInfo* wave = o->ple_Source;
    DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 3);
    for (int32_t p = 0; p < wave->pi_Length; p += kTwBar) AddBeatKindMarker(wave, p, 3);
    WizardState& s = Wizard();
    ResetWizardRun();
    s.wave = wave;
    s.wizardTempo = 120.0;
    s.baseName = "drums";
    s.options = WO_ActionAlign | WO_FitQuantize;
    const bool fitted = FitObjectToArrangementTempo(o, v);
    s.wave = nullptr;
    ASSERT_TRUE(fitted);
    const std::vector<PlayListEntry*> after = Objects();
    ASSERT_EQ(after.size(), 1u);
    PlayListEntry* b = after[0];
    EXPECT_EQ(b, s.resultObject);
    EXPECT_STREQ(b->ple_Name, "drums Q");
    EXPECT_EQ(b->ple_StartZeit, s.firstPieceStart);
    // The last piece, stretched to the arrangement's tempo, reaches past the end
    // noted before its stretch and is bounced too.
    EXPECT_GT(b->ple_EndZeit, s.lastPieceEnd);
    ASSERT_NE(b->ple_Source, nullptr);
    EXPECT_NE(b->ple_Source, wave);
    EXPECT_EQ(b->ple_Source->pi_Length, b->ple_EndZeit - b->ple_StartZeit);
    EXPECT_TRUE(TestWizardOption(WO_UndoNeeded));
    // The bounce wrote its wave into the project's FreezeData folder.
    EXPECT_NE(std::string(b->ple_Source->pi_Folder).find("FreezeData"), std::string::npos);
    std::string bounced;
    JoinPath(b->ple_Source->pi_Folder, b->ple_Source->pi_Name, &bounced);
    bounced = bounced.substr(0, bounced.rfind('.')) + ".WAV";
    const qortest::WavData out = qortest::ReadWav(plat::os::ToLocalPath(bounced));
    const qortest::WavData src = qortest::ReadWav(dir.File("clicks.wav"));
    ASSERT_EQ(out.channels, 2) << qortest::Shell("ls -la " + qortest::Quote(dir.Path()) + "FreezeData");
    ASSERT_EQ(out.frames, b->ple_Source->pi_Length);
    // The pieces sound. Each bar of the clicks (88200 frames) is stretched onto a bar
    // of the arrangement (88200 x 120 / 119.5 frames, a factor of 1.0042). At that
    // factor the grain stretcher's overlap is 1000 frames and its grain
    // 2u - (u + u f / (1 - f)) frames long, far longer than a bar: a piece is its
    // source bar copied unchanged, with only the last grain fitted onto the bar's
    // end. So every click of a piece keeps its distance from the piece's start (the
    // fourth lands 3 x 22050 x 0.0042 = 278 frames before a scaled place would be).
    const double f = 120.0 / 119.5, u = 1000.0;
    ASSERT_GT(std::trunc(2 * u) - (u + u * f / (1 - f)), 2.0 * kTwBar);
    ASSERT_EQ(src.channels, 2);
    std::vector<int64_t> starts;  // each piece's start: its first click begins one frame later
    for (int64_t t = 1; t < out.frames; ++t)
        if (std::fabs(out.At(t, 0)) > 0.05f && (starts.empty() || t > starts.back() + 3 * kTwBeat + 1000)) starts.push_back(t - 1);
    ASSERT_EQ(starts.size(), 10u);
    for (size_t k = 0; k < starts.size(); ++k)
        EXPECT_NEAR(starts[k], k * kTwBar * f, 3.0) << k;  // on the arrangement's bars
    double worst = 0.0;
    int64_t worstAt = -1;
    for (int64_t t = 0; t < out.frames; ++t) {
        const size_t k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), t) - starts.begin()) - 1;
        const int64_t x = t - starts[k];  // frames into the piece
        for (int c = 0; c < 2; ++c) {
            const double want = x < kTwBar ? src.At(static_cast<int64_t>(k) * kTwBar + x, c) : 0.0;
            const double d = std::fabs(out.At(t, c) - want);
            if (d > worst) worst = d, worstAt = t;
        }
    }
    EXPECT_LT(worst, 0.002) << "at frame " << worstAt;
}


// The beat of the bar (0 to 3) of each accented click the wizard played in [from, to)
// in its latest run, counted in beats from the accented click a0.
std::vector<std::pair<int32_t, int32_t>> AccentBeats(int32_t a0, int32_t from, int32_t to) {
    std::vector<std::pair<int32_t, int32_t>> out;  // (position, beat)
    const TempoWizardShared& t = TempoWizard();
    const size_t n = std::min(t.playedPositions.size(), t.playedKinds.size());
    size_t first = 0;  // a run starts where the positions fall back by more than a bar
    for (size_t k = 1; k < n; ++k)
        if (t.playedPositions[k] < t.playedPositions[k - 1] - kTwBar) first = k;
    for (size_t k = first; k < n; ++k) {
        const int32_t p = t.playedPositions[k];
        if (t.playedKinds[k] == 3 && p >= from && p < to)
            out.emplace_back(p, (((p - a0 + kTwBeat / 2) % kTwBar + kTwBar) % kTwBar) / kTwBeat);
    }
    return out;
}

// On the bar page one tap on a beat makes it the bar's first: the accents move to
// it. Tapped with the Tap button on the 2nd beat of a bar, and once that sequence
// has timed out, with key T on the (new) bar's 3rd beat; the accents follow each tap.
TEST_F(TempoWizardRun, ATapOnTheBarPageMovesTheAccentsToTheTappedBeat) {
    ASSERT_NO_FATAL_FAILURE(Open(60.0, 2));
    int32_t a0 = -1;
    std::vector<int32_t> taps;
    h.AnswerModalWith([&](HWND dlg) {
        CDlgBPMWizzard* w = GetCurrentWizard();
        ASSERT_NE(w, nullptr);
        const bool locked = PumpUntil([&] {
            return Wizard().analysed && TestWizardOption(WO_TempoLocked) && Wizard().currentPosition > 3 * 44100;
        });
        if (!locked) {
            ADD_FAILURE() << Wizard().trackerStatus;
            ClickItem(dlg, 3185);
            return;
        }
        ClickItem(dlg, 1022);  // Yes: the bar page
        ASSERT_EQ(w->CurrentPage(), 3);
        auto playing = [] { return GetWizardPreviewIo().isPlaying && GetWizardPreviewIo().isPlaying(); };
        if (!playing()) {
            h.Key(VK_SPACE);
            h.Pump();
        }
        // The accent heard last before the taps is the bar's first beat.
        EXPECT_TRUE(PumpUntil([&] { return Wizard().currentPosition > 10 * 44100; }));
        for (size_t k = 0; k < TempoWizard().playedKinds.size(); ++k)
            if (TempoWizard().playedKinds[k] == 3 && TempoWizard().playedPositions[k] < Wizard().currentPosition)
                a0 = TempoWizard().playedPositions[k];
        ASSERT_GT(a0, 0);
        HWND tap = GetDlgItem(w->Page(3)->Handle(), 699);
        struct Tap {
            const char* how;
            int32_t beat;
        };
        for (const Tap& c : {Tap{"button", 1}, Tap{"key", 2}}) {
            SCOPED_TRACE(c.how);
            // On the beat, once the earlier sequence has timed out.
            const int32_t at = c.beat * kTwBeat;
            ASSERT_TRUE(PumpUntil([&] {
                const int32_t off = ((Wizard().currentPosition - a0) % kTwBar + kTwBar) % kTwBar;
                return Wizard().tapPositions.empty() && off > at - 3000 && off < at + 3000 &&
                       Wizard().currentPosition > (taps.empty() ? 0 : taps.back() + 3 * kTwBar);
            }));
            if (c.beat == 1) {
                ASSERT_TRUE(IsWindowVisible(tap) && IsWindowEnabled(tap));
                h.Click(h.Centre(tap));
            } else {
                h.Key('T');
            }
            h.Pump();
            ASSERT_EQ(Wizard().tapPositions.size(), 1u);
            taps.push_back(Wizard().tapPositions[0]);
            // A later tap on the bar page is not taken.
            h.Key('T');
            h.Pump();
            EXPECT_EQ(Wizard().tapPositions.size(), 1u);
            // After the tap the new bar's first beat is the old bar's beat c.beat;
            // the following taps count from there.
            a0 += at;
        }
        EXPECT_TRUE(PumpUntil([&] { return Wizard().currentPosition > taps.back() + 4 * kTwBar; }));
        h.Key(VK_SPACE);
        h.Pump();
        EXPECT_TRUE(PumpUntil([&] { return !playing(); }));
        ClickItem(dlg, 3185);
    });
    Command(39871);
    h.Pump();
    ASSERT_EQ(taps.size(), 2u);
    // Before the first tap the accents lay on a0's beat (the bar before a0 on); from a
    // bar after each tap on the tapped beat (a0 moved by one beat, then by two more).
    const int32_t firstA0 = a0 - 3 * kTwBeat, late = kTwBar - kTwBeat / 2;
    const auto before = AccentBeats(firstA0, firstA0 - kTwBar - kTwBeat / 2, taps[0]);
    const auto afterFirst = AccentBeats(firstA0 + kTwBeat, taps[0] + late, taps[1]);
    const auto afterSecond = AccentBeats(a0, taps[1] + late, taps[1] + 4 * kTwBar);
    ASSERT_GE(before.size(), 2u);
    ASSERT_GE(afterFirst.size(), 2u);
    ASSERT_GE(afterSecond.size(), 2u) << TempoWizard().playedPositions.size() << " clicks, the last at "
                                      << TempoWizard().playedPositions.back();
    for (const auto* beats : {&before, &afterFirst, &afterSecond})
        for (const auto& [p, b] : *beats) EXPECT_EQ(b, 0) << "accent at " << p << ", taps at " << taps[0] << " and " << taps[1];
}


// A tap sequence begun while the preview is stopped starts it, and its first tap's
// request to take the start of the tapped tempo's alternative survives the start of
// the run: with seven taps at 120 BPM (key T on the correction page) the wizard's
// start becomes that alternative's selected start.
TEST_F(TempoWizardRun, TapsBegunWhileStoppedMoveTheStartToTheTappedAlternative) {
    ASSERT_NO_FATAL_FAILURE(Open(40.0, 2));
    int32_t keptAfterStart = -1, servedRequest = -1, start = -1, alternativeStart = -2;
    h.AnswerModalWith([&](HWND dlg) {
        CDlgBPMWizzard* w = GetCurrentWizard();
        ASSERT_NE(w, nullptr);
        const bool locked = PumpUntil([&] {
            return Wizard().analysed && TestWizardOption(WO_TempoLocked) && Wizard().currentPosition > 6 * 44100;
        });
        if (!locked) {
            ADD_FAILURE() << Wizard().trackerStatus;
            ClickItem(dlg, 3185);
            return;
        }
        ClickItem(dlg, 3188);  // No: the correction page
        ASSERT_EQ(w->CurrentPage(), 2);
        auto playing = [] { return GetWizardPreviewIo().isPlaying && GetWizardPreviewIo().isPlaying(); };
        if (playing()) {
            h.Key(VK_SPACE);
            h.Pump();
        }
        ASSERT_TRUE(PumpUntil([&] { return !playing(); }));
        auto wait = [&](int ms) {
            int looks = 0;
            PumpUntil([&] { return ++looks > ms / 25; });
        };
        h.Key('T');
        h.Pump();
        ASSERT_TRUE(playing());
        ASSERT_EQ(Wizard().tapPositions.size(), 1u);
        // The run has played its first buffers.
        const int32_t first = Wizard().tapPositions[0];
        EXPECT_TRUE(PumpUntil([&] { return Wizard().currentPosition > first + 11025; }));
        keptAfterStart = TempoWizard().updateRequests[0];
        wait(500);
        for (int k = 1; k < 7; ++k) {
            h.Key('T');
            h.Pump();
            wait(500);
        }
        wait(1000);
        const TempoWizardShared& t = TempoWizard();
        servedRequest = t.updateRequests[0];
        start = t.result.start;
        if (t.chosenAlternative >= 0 && t.chosenAlternative < t.alternativeCount) {
            const TempoAlternative& alt = t.alternatives[t.chosenAlternative];
            if (alt.selected >= 0) alternativeStart = alt.entries[alt.selected].alignedStart;
        }
        EXPECT_NEAR(t.result.tempo, 120.0f, 3.4f);
        h.Key(VK_SPACE);
        h.Pump();
        EXPECT_TRUE(PumpUntil([&] { return !playing(); }));
        ClickItem(dlg, 3185);
    });
    Command(39871);
    h.Pump();
    EXPECT_EQ(keptAfterStart, 1);
    EXPECT_EQ(servedRequest, 0);
    EXPECT_EQ(start, alternativeStart);
}

}  // namespace
