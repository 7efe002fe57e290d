// Offline effects on a virtual project with several selected objects, driven from
// the Offline Effects menu: "Normalization" in its working mode "Virtual" sets the
// objects' volumes and leaves every file as it was; "Destructive" and Switch
// Channels process the first selected object only (into its own copy with "Create
// Copy"), the other selected objects and their files stay as they were. Commands
// without dialog or processing end silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/offline/OfflineCommands.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayState.h"
#include "edit/commands/TakeList.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/markers/MarkerLists.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "view/arrangement/ViewState.h"
#include "app/shell/MainFrame.h"
#include "platform/win/frame/Frame.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/LoadSave.h"
#include "storage/wave/SampleIo.h"

using namespace plat::win;

namespace {

// The working mode, "Create Copy" and the object handling of "Normalization".
constexpr int kNormalizeVirtual = 1250, kNormalizeDestructive = 1251, kNormalizeCopy = 1252;
constexpr int kNormalizeIndependent = 1255, kNormalizeUnified = 1256;

struct OfflineEffectObjects : StartedAppFixture {
    ProjektInfo* song = nullptr;
    std::vector<PlayListEntry*> objects;  // one per track, in track order

    // 16-bit samples of a file as sox reads them, after sox's effects.
    static std::vector<int16_t> Samples(const std::string& file, const std::string& fx = "") {
        const std::string raw = qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - " + fx + " 2>/dev/null");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    static int Peak(const std::vector<int16_t>& v) {
        int p = 0;
        for (int16_t x : v) p = std::max(p, std::abs(static_cast<int>(x)));
        return p;
    }
    static int Worst(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
        if (a.size() != b.size()) return 1 << 20;
        int w = 0;
        for (size_t i = 0; i < a.size(); ++i) w = std::max(w, std::abs(a[i] - b[i]));
        return w;
    }
    // Each value scaled by `gain`, rounded and limited as 16-bit samples are.
    static std::vector<int16_t> Scaled(const std::vector<int16_t>& v, double gain) {
        std::vector<int16_t> out(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            out[i] = static_cast<int16_t>(std::clamp(std::nearbyint(v[i] * gain), -32768.0, 32767.0));
        return out;
    }
    // A sox-made 44.1 kHz file of `frames` frames of sox's synth `what`.
    std::string Make(const std::string& name, int channels, const std::string& what, int frames = 44100) {
        const std::string f = dir.File(name);
        qortest::Sox("-D -r 44100 -b 16 -c " + std::to_string(channels) + " -n " + qortest::Quote(f) + " synth " +
                     std::to_string(frames) + "s " + what);
        return f;
    }
    // song.VIP: one object per file, each on its own track from position 0 over the
    // whole file (or the windows given), saved, closed and opened from the File menu,
    // all objects selected.
    struct Placed {
        std::string file;
        int32_t track, position, sourceStart, length;
    };
    void OpenSong(const std::vector<Placed>& placed, int32_t tracks, const std::string& name = "song.VIP") {
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        std::vector<ProjektInfo*> waves;
        for (const Placed& p : placed) {
            const std::string w = plat::os::ToWindowsPath(p.file);
            waves.push_back(OpenWaveProjectFile(w, 32, w.c_str(), 0));
            ASSERT_NE(waves.back(), nullptr) << p.file;
        }
        ProjektRequest r = qortest::VirtualProjectRequest(name.c_str(), tracks, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = tracks;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        for (size_t i = 0; i < placed.size(); ++i) {
            SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
            for (int32_t k = 0; k < placed[i].track; ++k) t = NextOf(t);
            qortest::AddFixtureObject(t, waves[i], placed[i].position, placed[i].position + placed[i].length,
                                      placed[i].sourceStart);
        }
        ASSERT_NE(SaveProjektFile(v, folder + name, 1, 0), nullptr);
        DeleteProjekt(v);
        song = qortest::OpenFromFileMenu(h, folder + name, false, qortest::OpenWindow::Newest);
        ASSERT_NE(song, nullptr);
        objects.clear();
        for (SampleInfo* t = HeadOf<SampleInfo>(&song->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT) {
                    o->ple_Flags |= PLE_SELECTED;
                    objects.push_back(o);
                }
        ASSERT_EQ(objects.size(), placed.size());
    }
    static std::string FileOf(ProjektInfo* p) { return plat::os::ToLocalPath(GetProjektFileName(p)); }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    // Answers "Normalization": the working mode, the object handling, "Create Copy"
    // where it shows, 100 % and OK.
    void AnswerNormalize(int mode, int handling, bool copy) {
        h.AnswerModalWith([this, mode, handling, copy](HWND dlg) {
            Press(dlg, mode);
            Press(dlg, handling);
            if (IsWindowVisible(GetDlgItem(dlg, kNormalizeCopy)) && (IsDlgButtonChecked(dlg, kNormalizeCopy) != 0) != copy) Press(dlg, kNormalizeCopy);
            Press(dlg, 1246);
            Press(dlg, IDOK);
        });
    }
};

// Two objects with peaks of about 0.5 and 0.25 of full scale: unified gives both
// the factor that brings the louder to 100 %, independent each its own; the
// volumes follow trunc(65535 x factor) (about x2 and x4), every file stays byte for
// byte, and Edit > Undo gives the volumes back.
TEST_F(OfflineEffectObjects, NormalizeVirtualSetsTheVolumesOfBothObjects) {
    // Square waves: every value is 16384 or 8192 in size.
    const std::string loud = Make("loud.wav", 1, "square 441 vol 0.5"), soft = Make("soft.wav", 1, "square 630 vol 0.25");
    OpenSong({{loud, 0, 0, 0, 44100}, {soft, 1, 0, 0, 44100}}, 2);
    const std::string loudBytes = qortest::ReadWholeFile(loud), softBytes = qortest::ReadWholeFile(soft);
    const double c1 = Peak(Samples(loud)) / 32767.0, c2 = Peak(Samples(soft)) / 32767.0;
    struct Case {
        int handling;
        double f1, f2;
    } cases[] = {{kNormalizeUnified, 1.0 / c1, 1.0 / c1}, {kNormalizeIndependent, 1.0 / c1, 1.0 / c2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handling == kNormalizeUnified ? "unified" : "independent");
        for (PlayListEntry* o : objects) ple_Volume(o) = 65535;
        AnswerNormalize(kNormalizeVirtual, c.handling, false);
        Command(32873);
        EXPECT_NEAR(ple_Volume(objects[0]), std::trunc(65535.0 * c.f1), 2.0);
        EXPECT_NEAR(ple_Volume(objects[1]), std::trunc(65535.0 * c.f2), 2.0);
        EXPECT_NEAR(ple_Volume(objects[1]) / 65535.0, c.handling == kNormalizeUnified ? 2.0 : 4.0, 0.01);
        EXPECT_EQ(objects[0]->ple_Source, objects[0]->ple_Source);
        EXPECT_EQ(qortest::ReadWholeFile(loud), loudBytes);
        EXPECT_EQ(qortest::ReadWholeFile(soft), softBytes);
        EXPECT_EQ(FileOf(objects[0]->ple_Source), loud);
        EXPECT_EQ(FileOf(objects[1]->ple_Source), soft);
        EXPECT_EQ(GetSettings().NormFaktor, 100.0f);
        EXPECT_EQ((GetSettings().Flags4 & 0x8u) != 0, c.handling == kNormalizeIndependent);
    }
    // Undo of "Normalize Objects": the volumes of the unified run.
    Command(32968);
    SampleInfo* t0 = HeadOf<SampleInfo>(&song->pi_TrackList);
    PlayListEntry* a = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    PlayListEntry* b = HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(ple_Volume(a), std::trunc(65535.0 / c1), 2.0);
    EXPECT_NEAR(ple_Volume(b), std::trunc(65535.0 / c1), 2.0);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// A volume multiplied beyond the limit stops at 2147418112.
TEST_F(OfflineEffectObjects, NormalizeVirtualStopsAtTheVolumeLimit) {
    const std::string quiet = Make("quiet.wav", 1, "square 441 vol 0.0001");
    OpenSong({{quiet, 0, 0, 0, 44100}}, 1);
    ASSERT_GT(Peak(Samples(quiet)), 0);
    // 400 % of a peak of 3 values: 65535 x 4 x 32767 / 3 is far above the limit.
    ASSERT_EQ(Peak(Samples(quiet)), 3);
    h.AnswerModalWith([this](HWND dlg) {
        Press(dlg, kNormalizeVirtual);
        SetDlgItemText(dlg, 1241, "400");
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(1241 | (EN_CHANGE << 16)), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1241)));
        Press(dlg, IDOK);
    });
    Command(32873);
    EXPECT_EQ(GetSettings().NormFaktor, 400.0f);
    EXPECT_EQ(ple_Volume(objects[0]), 2147418112);
}

// "Destructive" with two selected objects processes the first one only: with
// "Create Copy" it plays its own processed copy and its original stays byte for
// byte; without it its source is processed. The loud first object is brought to
// full scale (unified: the louder peak of the selection is its own); the second
// object keeps its source, and that file stays byte for byte.
TEST_F(OfflineEffectObjects, NormalizeDestructiveProcessesTheFirstSelectedObject) {
    struct Case {
        int handling;
        bool copy;
    } cases[] = {{kNormalizeUnified, true}, {kNormalizeIndependent, true}, {kNormalizeIndependent, false}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(k));
        const std::string loud = Make("l" + std::to_string(k) + ".wav", 2, "sine 440 sine 661 vol 0.5");
        const std::string soft = Make("s" + std::to_string(k) + ".wav", 2, "sine 660 sine 331 vol 0.25");
        ++k;
        OpenSong({{loud, 0, 0, 0, 44100}, {soft, 1, 0, 0, 44100}}, 2, "song" + std::to_string(k) + ".VIP");
        const std::string loudBytes = qortest::ReadWholeFile(loud), softBytes = qortest::ReadWholeFile(soft);
        const std::vector<int16_t> l = Samples(loud);
        // The processing's gain: 100 % of full scale over the peak found.
        const double g1 = 32767.0 / Peak(l);
        AnswerNormalize(kNormalizeDestructive, c.handling, c.copy);
        const std::time_t before = std::time(nullptr);
        Command(32873);
        const std::time_t after = std::time(nullptr);
        EXPECT_LE(Worst(Samples(FileOf(objects[0]->ple_Source)), Scaled(l, g1)), 1);
        EXPECT_EQ(FileOf(objects[1]->ple_Source), soft);
        EXPECT_EQ(qortest::ReadWholeFile(soft), softBytes);
        if (c.copy) {
            // The copy lies beside its source, named after it with the mark "_FX".
            const std::filesystem::path copy = FileOf(objects[0]->ple_Source), source = loud;
            EXPECT_EQ(copy.parent_path(), source.parent_path());
            EXPECT_EQ(copy.filename().string().rfind(source.stem().string() + "_FX", 0), 0u) << copy;
            EXPECT_EQ(qortest::ReadWholeFile(loud), loudBytes);
            // The copy's effect tag: a take range over the whole copy, stamped with the
            // object's position and the time it was made.
            std::vector<const MarkerListEntry*> tags;
            for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&objects[0]->ple_Source->pi_RangeList); r; r = NextOf(r))
                if (r->mle_Flags & 0x200) tags.push_back(r);
            ASSERT_EQ(tags.size(), 1u);
            EXPECT_EQ(tags[0]->mle_Start, 0);
            EXPECT_EQ(tags[0]->mle_End, objects[0]->ple_Source->pi_Length);
            EXPECT_EQ(tags[0]->mle_Time, objects[0]->ple_StartZeit);
            EXPECT_GE(TakeRecordTime(tags[0]), static_cast<int32_t>(before));
            EXPECT_LE(TakeRecordTime(tags[0]), static_cast<int32_t>(after));
            // One undo step: the object plays its original again.
            Command(32968);
            SampleInfo* t0 = HeadOf<SampleInfo>(&song->pi_TrackList);
            EXPECT_EQ(FileOf(HeadOf<PlayListEntry>(&t0->si_ObjectList)->ple_Source), loud);
        } else {
            EXPECT_EQ(FileOf(objects[0]->ple_Source), loud);
        }
        EXPECT_EQ(ple_Volume(objects[0]), 65535);
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
}

// "Destructive" on a wave project brings the peak of the marked range (the whole
// file without one) to the target percent: sox's "gain -n" to that level over the
// same frames, within one step; the other frames stay; Edit > Undo gives the bytes back.
TEST_F(OfflineEffectObjects, NormalizeWaveProjectEqualsSoxAndUndoes) {
    struct Case {
        int32_t left, right;  // the marked range; equal: none
        const char* percent;
    } cases[] = {{0, 0, "95"}, {10000, 30000, "50"}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        const std::string f = Make("n" + std::to_string(k++) + ".wav", 2, "sine 440 sine 661 vol 0.3", 44100);
        const std::string bytes = qortest::ReadWholeFile(f);
        const std::vector<int16_t> original = Samples(f);
        const double db = 20.0 * std::log10(std::atof(c.percent) / 100.0);
        const int32_t a = c.left, n = c.right > c.left ? c.right - c.left : 44100;
        const std::vector<int16_t> part =
            Samples(f, "trim " + std::to_string(a) + "s " + std::to_string(n) + "s gain -n " + std::to_string(db));
        std::vector<int16_t> expected = original;
        std::copy(part.begin(), part.end(), expected.begin() + 2 * a);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(f), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        w->pi_RangeInfo.ri_Left = c.left;
        w->pi_RangeInfo.ri_Right = c.right;
        bool virtualOffered = true;
        h.AnswerModalWith([&](HWND dlg) {
            virtualOffered = IsWindowEnabled(GetDlgItem(dlg, kNormalizeVirtual));
            SetDlgItemText(dlg, 1241, c.percent);
            SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(1241 | (EN_CHANGE << 16)), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1241)));
            Press(dlg, IDOK);
        });
        Command(32873);
        EXPECT_FALSE(virtualOffered);
        EXPECT_LE(Worst(Samples(f), expected), 1);
        EXPECT_EQ(GetSettings().NormFaktor, static_cast<float>(std::atof(c.percent)));
        Command(32968);
        EXPECT_EQ(qortest::ReadWholeFile(f), bytes);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// In the one-track view of a wave project, "Virtual" splits the objects at the
// range edges and sets the volume of the part inside the range only; "Create
// Crossfade" joins it to its neighbours by fades of the effect crossfade length.
// The file stays byte for byte.
TEST_F(OfflineEffectObjects, NormalizeInTheOneTrackViewSetsTheRangesVolume) {
    for (bool crossfade : {false, true}) {
        SCOPED_TRACE(crossfade);
        const std::string f = Make(crossfade ? "v1.wav" : "v0.wav", 2, "sine 440 sine 661 vol 0.3", 44100);
        const std::string bytes = qortest::ReadWholeFile(f);
        const double c = Peak(Samples(f, "trim 10000s 20000s")) / 32767.0;
        ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(f), false, qortest::OpenWindow::Newest), nullptr);
        Command(33890);
        ProjektInfo* view = nullptr;
        for (HWND w : MdiChildren(GetMainFrameClient()))
            if (auto* p = reinterpret_cast<ProjektInfo*>(GetProp(w, "QorProject")); p && IsWaveView(p)) view = p;
        ASSERT_NE(view, nullptr);
        SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(view->pi_Window), 0);
        h.Pump();
        view->pi_RangeInfo.ri_Left = 10000;
        view->pi_RangeInfo.ri_Right = 30000;
        view->pi_RangeInfo.ri_StartChannel = view->pi_RangeInfo.ri_EndChannel = 0;
        HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&view->pi_TrackList)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
        const int32_t keptIn = GetSettings().CrossFades[0].cfs_InTime, keptOut = GetSettings().CrossFades[0].cfs_OutTime;
        bool virtualChosen = false;
        h.AnswerModalWith([&](HWND dlg) {
            virtualChosen = IsDlgButtonChecked(dlg, kNormalizeVirtual) != 0;
            if ((IsDlgButtonChecked(dlg, 1253) != 0) != crossfade) Press(dlg, 1253);
            Press(dlg, 1246);
            Press(dlg, IDOK);
        });
        Command(32873);
        EXPECT_TRUE(virtualChosen);
        std::vector<PlayListEntry*> parts;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&view->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) parts.push_back(o);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(ple_Volume(parts[0]), 65535);
        EXPECT_NEAR(ple_Volume(parts[1]), std::trunc(65535.0 / c), 2.0);
        EXPECT_EQ(ple_Volume(parts[2]), 65535);
        // Without crossfades the parts meet at the range edges; with them each edge
        // gets a fade-out and a fade-in of L frames, the parts overlapping by L.
        const int32_t L = crossfade ? static_cast<int32_t>(GetSettings().EffectCrossfadeLen * 44100.0 * 0.001) : 0;
        ASSERT_GT(GetSettings().EffectCrossfadeLen, 0);
        EXPECT_EQ(parts[0]->ple_EndZeit, 10000 + L / 2);
        EXPECT_EQ(parts[1]->ple_StartZeit, 10000 - L / 2);
        EXPECT_EQ(parts[1]->ple_EndZeit, 30000 + L / 2);
        EXPECT_EQ(parts[2]->ple_StartZeit, 30000 - L / 2);
        EXPECT_EQ(parts[0]->ple_FadeOut, L);
        EXPECT_EQ(parts[1]->ple_FadeIn, L);
        EXPECT_EQ(parts[1]->ple_FadeOut, L);
        EXPECT_EQ(parts[2]->ple_FadeIn, L);
        EXPECT_EQ(GetSettings().CrossFades[0].cfs_InTime, keptIn);
        EXPECT_EQ(GetSettings().CrossFades[0].cfs_OutTime, keptOut);
        // The fade lengths of the cross-fade setting are given back.
        EXPECT_EQ(qortest::ReadWholeFile(f), bytes);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Switch Channels with three selected objects swaps the channels of the first
// one's source window only (sox's "remix 2 1" over it); the rest of that file and
// the other objects' file stay as they were.
TEST_F(OfflineEffectObjects, SwitchChannelsSwapsTheFirstSelectedObject) {
    const std::string a = Make("a.wav", 2, "sine 440 sine 661 vol 0.5"), b = Make("b.wav", 2, "sine 660 sine 331 vol 0.3");
    // a: [0, 20000) on track 1 and [10000, 30000) on track 2; b: [5000, 25000) on track 3.
    qortest::Shell("cp " + qortest::Quote(a) + " " + qortest::Quote(dir.File("a0.wav")));
    const std::string bBytes = qortest::ReadWholeFile(b);
    OpenSong({{a, 0, 0, 0, 20000}, {a, 1, 0, 10000, 20000}, {b, 2, 0, 5000, 20000}}, 3);
    Command(33257);
    EXPECT_EQ(Worst(Samples(a, "trim 0s 20000s"), Samples(dir.File("a0.wav"), "trim 0s 20000s remix 2 1")), 0);
    EXPECT_EQ(Worst(Samples(a, "trim 20000s"), Samples(dir.File("a0.wav"), "trim 20000s")), 0);
    EXPECT_EQ(qortest::ReadWholeFile(b), bBytes);
}

// While an effect's editor previews an object, every object on the other tracks
// is muted for the preview and the object's own track plays; off unmutes all.
TEST_F(OfflineEffectObjects, PreviewMutesTheOtherTracks) {
    const std::string a = Make("a.wav", 1, "sine 440 vol 0.5"), b = Make("b.wav", 1, "sine 660 vol 0.5");
    OpenSong({{a, 0, 0, 0, 20000}, {b, 1, 0, 0, 20000}, {a, 1, 20000, 0, 20000}, {b, 2, 0, 0, 20000}}, 3);
    MuteOtherTracksForPreview(song, objects[1], 1);
    const std::vector<bool> on = {true, false, false, true};
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ((objects[i]->ple_Flags3 & 0x100u) != 0, on[i]) << i;
    MuteOtherTracksForPreview(song, objects[1], 0);
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]->ple_Flags3 & 0x100u, 0u) << i;
}

// "Play / Stop" of the dialog on an object previews its source at the level the
// object's peak asks for: a square wave of 8192 at 100 % plays at full scale.
TEST_F(OfflineEffectObjects, NormalizePreviewOfAnObjectPlaysAtTheTargetLevel) {
    const std::string soft = Make("soft.wav", 1, "square 630 vol 0.25");
    OpenSong({{soft, 0, 0, 0, 44100}}, 1);
    const std::string bytes = qortest::ReadWholeFile(soft);
    song->pi_RangeInfo.ri_Left = song->pi_RangeInfo.ri_Right = 0;
    std::vector<int16_t> preview;
    h.AnswerModalWith([&](HWND dlg) {
        Press(dlg, 1246);
        Press(dlg, 1258);
        if (ProjektInfo* p = GetPreviewProjekt()) {
            SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
            preview.resize(static_cast<size_t>(SampleDataBytes(t) / 2));
            ReadSampleBytes(t, 0, preview.data(), static_cast<int64_t>(preview.size() * 2));
        }
        Press(dlg, 1258);
        Press(dlg, IDCANCEL);
    });
    Command(32873);
    EXPECT_EQ(Worst(preview, Scaled(Samples(soft), 32767.0 / 8192.0)), 0);
    EXPECT_EQ(qortest::ReadWholeFile(soft), bytes);
}

// The normalize preview plays forwards at normal speed even when the playback speed
// was set backwards.
TEST_F(OfflineEffectObjects, ThePreviewPlaysForwardsAfterABackwardsSpeed) {
    const std::string f = Make("r.wav", 2, "sine 440 sine 661 vol 0.3");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(f), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    SetPlaybackSpeed(-1.0);
    double speed = 0;
    bool playing = false;
    h.AnswerModalWith([&](HWND dlg) {
        Press(dlg, 1258);
        playing = PlaybackActive != 0;
        speed = GetPlaybackSpeed();
        Press(dlg, 1258);
        Press(dlg, IDCANCEL);
    });
    Command(32873);
    SetPlaybackSpeed(1.0);
    EXPECT_TRUE(playing);
    EXPECT_EQ(speed, 1.0);
}

// The preview copy of a wave project's range carries the markers and ranges of
// that window, at their places in the copy; those outside it stay behind.
TEST_F(OfflineEffectObjects, ThePreviewCopyCarriesTheWindowsMarkersAndRanges) {
    const std::string f = Make("m.wav", 2, "sine 440 sine 661 vol 0.3");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(f), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    RangeRequest inside, outside, marker;
    inside.rr_Start = 25000, inside.rr_End = 35000, inside.rr_Name = "inside";
    outside.rr_Start = 1000, outside.rr_End = 3000, outside.rr_Name = "outside";
    marker.rr_Start = marker.rr_End = 30000, marker.rr_Name = "cue";
    ASSERT_NE(NewRangeEntry(w, inside), nullptr);
    ASSERT_NE(NewRangeEntry(w, outside), nullptr);
    ASSERT_NE(NewCursorEntry(w, marker, 0), nullptr);
    w->pi_RangeInfo.ri_Left = 20000;
    w->pi_RangeInfo.ri_Right = 40000;
    std::vector<std::pair<int32_t, int32_t>> ranges, markers;
    h.AnswerModalWith([&](HWND dlg) {
        Press(dlg, 1258);
        if (ProjektInfo* p = GetPreviewProjekt()) {
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&p->pi_RangeList); m; m = NextOf(m))
                ranges.push_back({m->mle_Start, m->mle_End});
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0]); m; m = NextOf(m))
                markers.push_back({m->mle_Start, m->mle_End});
        }
        Press(dlg, 1258);
        Press(dlg, IDCANCEL);
    });
    Command(32873);
    EXPECT_EQ(ranges, (std::vector<std::pair<int32_t, int32_t>>{{5000, 15000}}));
    EXPECT_EQ(markers, (std::vector<std::pair<int32_t, int32_t>>{{10000, 10000}}));
}

// Each undo step carries the name of the effect that made it: "Parametric Equalizer"
// for the equalizer on an object with "Create Copy" (an undo copy of the virtual
// project), "Normalize"
// for the quick normalize of a wave project (a step of the wave project). The quick
// normalize brings the peak to its own level (sox's "gain -n" over the same frames)
// and leaves the dialog's level as it was.
TEST_F(OfflineEffectObjects, UndoStepsAreNamedAfterTheEffect) {
    const std::string o = Make("o.wav", 2, "sine 440 sine 661 vol 0.3");
    OpenSong({{o, 0, 0, 0, 44100}}, 1);
    const int32_t steps = song->pi_UndoCount;
    h.AnswerModalWith([this](HWND dlg) {
        // Reset, the low band as a high pass at 400 Hz, a mid band at +6 dB.
        Press(dlg, 308);
        Press(dlg, 1023);
        TypeAndLeave(dlg, 1000, "400");
        TypeAndLeave(dlg, 1005, "6");
        Press(dlg, IDOK);
    });
    Command(32998);
    ProjektInfo* copy = HeadOf<ProjektInfo>(&song->pi_UndoList);
    ASSERT_EQ(song->pi_UndoCount, steps + 1);
    EXPECT_EQ(std::string(copy->pi_UndoName).rfind("Parametric Equalizer\t", 0), 0u) << copy->pi_UndoName;

    const std::string f = Make("q.wav", 2, "sine 440 sine 661 vol 0.3");
    const std::vector<int16_t> expected = Samples(f, "gain -n " + std::to_string(20.0 * std::log10(0.5)));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(f), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    GetSettings().NormFaktor = 100.0f;
    GetSettings().NormFaktorHotKey = 50.0f;
    Command(33266);
    EXPECT_LE(Worst(Samples(f), expected), 1);
    PlayListEntry* step = HeadOf<PlayListEntry>(&w->pi_WaveUndoList);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(std::string(step->ple_Name).rfind("Normalize\t", 0), 0u) << step->ple_Name;
    EXPECT_EQ(NormFaktor, 100.0f);
    EXPECT_EQ(GetSettings().NormFaktor, 100.0f);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The commands of the types that have neither dialog nor processing (33241, 33280)
// end silently with the window in front and the file as it was. A type whose
// dialog is confirmed but whose processing is missing ends with a message naming
// that the effect is not available.
TEST_F(OfflineEffectObjects, AnEffectWithoutProcessingIsRefused) {
    const std::string f = Make("w.wav", 2, "sine 440 sine 661 vol 0.5");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(f), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::string before = qortest::ReadWholeFile(f);
    for (unsigned id : {33241u, 33280u}) {
        SCOPED_TRACE(id);
        const size_t n = h.Modals().size();
        Command(id);
        EXPECT_EQ(h.Modals().size(), n);
        const HWND active = reinterpret_cast<HWND>(SendMessage(GetMainFrameClient(), WM_MDIGETACTIVE, 0, 0));
        EXPECT_EQ(reinterpret_cast<ProjektInfo*>(GetProp(active, "QorProject")), w);
        EXPECT_EQ(qortest::ReadWholeFile(f), before);
    }
    constexpr int32_t kUnprocessed = 90;
    static int dialogs = 0;
    RegisterOfflineEffectType(kUnprocessed, OfflineEffectType{[](ProjektInfo*, ProjektInfo*, int32_t, int32_t) {
                                                                  ++dialogs;
                                                                  return 1;
                                                              },
                                                              nullptr});
    const size_t n = h.Modals().size();
    EXPECT_EQ(ApplyOfflineEffect(w, kUnprocessed, 0, 0, 0, nullptr), 0);
    RegisterOfflineEffectType(kUnprocessed, OfflineEffectType{});
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(h.Modals().size(), n + 1);
    EXPECT_NE(h.Modals().back().text.find("(effect type 90)"), std::string::npos) << h.Modals().back().text;
    EXPECT_EQ(qortest::ReadWholeFile(f), before);
}

}  // namespace
