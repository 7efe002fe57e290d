// The mixer window in the started program: "Mixer" opens it on the project with a
// strip per track; a fader dragged and a mute clicked with the mouse change what
// `Qor8_E` plays of the saved project (compared sample by sample with the input
// scaled by the stored gain); the EQ and delay knobs, the master faders with their
// link, "Mute FX" and the snapshot buttons with their bank menu work by mouse, and a
// delay knob turned on the mixer is heard as sox's mix of the echo repeats; the
// Transport Console opens from its menu entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <vector>
#include <string>

#include "audio/play/PlayState.h"
#include "ui/RemoteTransport.h"
#include "midi/PanelBinding.h"
#include "app/record/RecordPunchPoints.h"
#include "app/MixFillSource.h"
#include "plugins/DxChainStore.h"
#include "app/plugins/ChainEditor.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TrackedMenuSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/bars/ControlBars.h"
#include "app/bars/Shortcuts.h"
#include "app/bars/TimeDisplay.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/projects/Registry.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/signal/EffectKinds.h"
#include "engine/signal/Surround.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/effects/EffectRouting.h"
#include "engine/samples/Samples.h"
#include "fxdialogs/ParaEq.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "engine/samples/Samples.h"
#include "engine/signal/ChannelGroups.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AudioUnits.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/chains/EffectChains.h"
#include "mixer/strips/MixerMeters.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/EffectRunState.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/EditCommandHooks.h"
#include "audio/render/RenderMeters.h"
#include "audio/render/TrackRender.h"
#include "audio/render/ChannelEffects.h"
#include "mixer/strips/MixerControlStates.h"
#include "edit/markers/MarkerLists.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/MixerHooks.h"
#include "mixer/routing/MixerSetup.h"
#include "mixer/routing/MixerSends.h"
#include "mixer/strips/MixerSnapshots.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLevels.h"
#include "engine/signal/RUBBBAND.h"
#include "mixer/surround/SurroundChains.h"
#include "mixer/surround/SurroundPanner.h"
#include "view/heads/HeadHooks.h"
#include "midi/ControllerCurves.h"
#include "platform/midi/Midi.h"
#include "view/heads/HeadFaders.h"
#include "midi/RemoteControl.h"
#include "mixer/TransportConsole.h"
#include "midi/TrackRoutines.h"
#include "view/heads/HeadDraw.h"
#include "audio/play/PlayServices.h"
#include "audio/render/RenderBlock.h"
#include "midi/Metronome.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"
#include "storage/project/SendLists.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/ViewCommands.h"
#include "view/editing/ProjectTempo.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "ui/skin/MixerLayout.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinBitmap.h"
#include "ui/skin/SkinFile.h"
#include "AudioEffects/EffectHostHooks.h"
#include "app/commands/DocCommandHooks.h"
#include "app/commands/PlayRecordCommands.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "audio/devices/AsioDriver.h"
#include "audio/play/PlayRange.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordUnits.h"
#include "app/shell/Qor4App.h"
#include "app/shell/ProgramHelp.h"
#include "audio/sync/MachineControl.h"
#include "storage/open/EdlImport.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/PartnerLink.h"
#include "audio/sync/SyncState.h"
#include "engine/EngineSettings.h"
#include "platform/os/threads/Clock.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"
#include "view/heads/HeadClicks.h"
#include "view/editing/MixDefaults.h"
#include "mixer/routing/MatrixWindow.h"
#include "audio/render/BusRouting.h"
#include "audio/render/RenderEngine.h"
#include "mixer/strips/StripLabels.h"
#include "mixer/strips/MixerHelp.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/draw/ScaleGrid.h"
#include "view/arrangement/HoverTexts.h"
#include "view/arrangement/Qor4View.h"
#include "view/heads/TrackStateBits.h"
#include "ui/widgets/ToolTip.h"
#include "platform/gfx/Image.h"
#include "storage/project/MixerImages.h"
#include "audio/sync/MidiSync.h"
#include "app/offline/OfflineCommands.h"
#include "engine/projects/ChangeNotify.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
constexpr int kFrames = 44100;
constexpr unsigned kMixerCommand = 33271, kTransportCommand = 33158;

struct MixerWindowTest : StartedAppFixture {
    // Opens the mixer and switches the project to the surround master in Mixer Setup;
    // the surround bus (the last track with extra channels) and its index.
    void MixThroughTheSurroundBus(SampleInfo** bus, int32_t* busIndex) {
        ASSERT_NO_FATAL_FAILURE(Open());
        Command(kMixerCommand);
        ASSERT_TRUE(IsMixerOpen());
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Click(h.Centre(pw::GetDlgItem(dlg, 4482)));  // stereo master off
            h.Click(h.Centre(pw::GetDlgItem(dlg, 4483)));  // surround master on
            h.Pump();
            h.Click(h.Centre(pw::GetDlgItem(dlg, 1)));
        });
        h.Click(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)));
        h.Pump();
        *bus = nullptr;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            if (t->si_ChannelCount > 0) *bus = t, *busIndex = i;
        ASSERT_NE(*bus, nullptr);
    }
    ProjektInfo* v = nullptr;

    // mix.VIP: four tracks; the first plays a.wav (a stereo 440 Hz sine), the third
    // c.wav (660 Hz), the others are empty.
    void Open(const std::string& first = "", const std::function<void(ProjektInfo*)>& shape = {}) {
        const std::string a = plat::os::ToWindowsPath(
            first.empty() ? qortest::SineWav(dir, "a.wav", kFrames, 2, "440", "0.5") : first);
        const std::string c = plat::os::ToWindowsPath(qortest::SineWav(dir, "c.wav", kFrames, 2, "660", "0.5"));
        ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
        ProjektInfo* wc = OpenWaveProjectFile(c, 32, c.c_str(), 0);
        ASSERT_TRUE(wa && wc);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("mix.VIP", 4, kFrames, 44100, folder.c_str());
        r.pr_VisibleTracks = 4;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        SampleInfo* t0 = HeadOf<SampleInfo>(&p->pi_TrackList);
        qortest::AddFixtureObject(t0, wa, 0, kFrames, 0);
        qortest::AddFixtureObject(NextOf(NextOf(t0)), wc, 0, kFrames, 0);
        if (shape) shape(p);
        ASSERT_NE(SaveProjektFile(p, folder + "mix.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "mix.VIP");
        ASSERT_NE(v, nullptr);
    }

    // The screen point of a point of the mixer's client area.
    pw::POINT Screen(int32_t x, int32_t y) {
        pw::POINT p{x, y};
        pw::ClientToScreen(GetMixerWindow(nullptr), &p);
        return p;
    }
    pw::POINT Centre(SctrlControl* c) { return Screen((c->left + c->right) / 2, (c->top + c->bottom) / 2); }

    // A knob grabbed at its centre and turned to `target`: the pointer circles the
    // knob's centre to the angle of each position on the way.
    // The open mixer sized to one column of strips (two strips shown).
    void NarrowMixerToOneColumn() {
        pw::HWND w = GetMixerWindow(nullptr);
        const SkinMixerGeometry& g = GetSkinMixerGeometry();
        const int32_t fixed = g.head_width + g.tail_width + g.master_width;
        pw::RECT outer{}, client{};
        pw::GetWindowRect(w, &outer);
        pw::GetClientRect(w, &client);
        pw::SetWindowPos(w, nullptr, 0, 0, fixed + g.track_width + (outer.right - outer.left) - client.right,
                         outer.bottom - outer.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        h.Pump();
        ASSERT_EQ(GetProjectMixerWindow(v)->rf->visibleStrips, 2);
    }
    // The knob is read before the press: what the turn sets may rebuild the strips (a
    // send that makes a new bus), and the knob with them.
    void TurnKnob(SctrlControl* k, double target) {
        const double cx = k->left + k->geom[0], cy = k->top + k->geom[1], r = 20;
        const double from = k->value;
        h.MouseDown(Screen(static_cast<int32_t>(cx), static_cast<int32_t>(cy)));
        pw::POINT at{};
        for (int i = 0; i <= 20; ++i) {
            const double v = from + (target - from) * i / 20.0;
            const double a = (v - 0.5) * 5 * M_PI / 3;
            at = Screen(static_cast<int32_t>(std::lround(cx + r * std::sin(a))),
                        static_cast<int32_t>(std::lround(cy - r * std::cos(a))));
            h.MouseMove(at);
        }
        h.MouseUp(at);
        h.Pump();
    }
    // A master fader's handle dragged down by `pixels`.
    void DragFader(SctrlControl* f, int32_t pixels) {
        const int32_t handleY =
            f->top + static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value)) + f->geom[2] / 2;
        const int32_t x = (f->left + f->right) / 2;
        h.MouseDown(Screen(x, handleY));
        for (int32_t dy = 5; dy <= pixels; dy += 5) h.MouseMove(Screen(x, handleY + dy));
        h.MouseUp(Screen(x, handleY + pixels));
        h.Pump();
    }
    // The next popup menu that opens picks the entry `text`.
    void PickFromNextMenu(const std::string& text) {
        const uint32_t command = text == "Next Bank" ? kNextBankCommand : kPreviousBankCommand;
        h.AnswerModalWith([command](pw::HWND) {
            const int at = qortest::PositionOfCommand(CurrentTrackedPopup(), command);
            if (at < 0) {
                pw::EndMenu();
                return;
            }
            qortest::PickTrackedMenuItem(at);
        });
    }
};

// The project saved and played by the program to a file; every frame away from the
// ends equals `expected(frame, channel)` within two steps of 16 bits.
template <class F>
void ExpectPlayed(MixerWindowTest& t, const char* name, F expected) {
    const std::string folder = plat::os::ToWindowsPath(t.dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(t.v, folder + name, 1, 0), nullptr);
    const qortest::ProgramRun run = qortest::RunProgram(t.dir.Path(), t.dir.File(name), t.dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData out = qortest::ReadWav(t.dir.File("out.wav"));
    ASSERT_EQ(out.channels, 2) << run.log;
    ASSERT_GE(out.frames, kFrames - 4410) << run.log;
    int mismatches = 0;
    for (int64_t f = 4410; f < kFrames - 4410; ++f)
        for (int ch = 0; ch < 2; ++ch)
            if (std::fabs(out.At(f, ch) - expected(f, ch)) > 2.0 / 32768.0 && mismatches++ < 5)
                ADD_FAILURE() << "frame " << f << " channel " << ch << ": " << out.At(f, ch) << " vs " << expected(f, ch);
    EXPECT_EQ(mismatches, 0);
}

float WordFloatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The input matrix's clicks on a six-track project: a single click by the track's
// mode, ranges by the first track of the range, no track no change.
void CheckInputMatrixClicks(const std::string& folder) {
    ProjektRequest r = qortest::VirtualProjectRequest("m.VIP", 6, 4410, 44100, folder.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    std::vector<SampleInfo*> t;
    for (SampleInfo* s = HeadOf<SampleInfo>(&p->pi_TrackList); s; s = NextOf(s)) t.push_back(s);
    ASSERT_EQ(t.size(), 6u);
    struct Single {
        int32_t device, mode, column, device2, mode2;
    } singles[] = {
        {1, 1, 3, 1, 2},  // left-only, its right column: right-only
        {1, 1, 2, 1, 4},  // left-only, its own column: stereo
        {1, 2, 2, 1, 1},  // right-only, its left column: left-only
        {0, 4, 5, 2, 4},  // stereo, another device: stays stereo
        {0, 4, 1, 0, 2},  // stereo, its own device: the clicked side
        {0, 8, 0, 0, 4},  // mono mix, its own device: stereo
        {3, 8, 2, 1, 1},  // mono mix, another device: the clicked side
    };
    for (const Single& c : singles) {
        ResetInputMatrixClick();
        t[1]->si_InputDevice = c.device, t[1]->si_InputMode = c.mode;
        ClickInputMatrixCell(p, 1, c.column, false);
        EXPECT_EQ(t[1]->si_InputDevice, c.device2) << c.mode << " " << c.column;
        EXPECT_EQ(t[1]->si_InputMode, c.mode2) << c.mode << " " << c.column;
    }
    // Mono tracks, Shift from (2, 0) to (5, 3): tracks 3-5 on columns 1-3.
    for (SampleInfo* s : t) s->si_InputDevice = 0, s->si_InputMode = 1;
    ResetInputMatrixClick();
    ClickInputMatrixCell(p, 2, 0, false);
    ClickInputMatrixCell(p, 5, 3, true);
    const int32_t columns[3] = {1, 2, 3};
    for (int i = 3; i <= 5; ++i) {
        EXPECT_EQ(t[i]->si_InputDevice, columns[i - 3] / 2) << i;
        EXPECT_EQ(t[i]->si_InputMode, (columns[i - 3] & 1) ? 2 : 1) << i;
    }
    // A stereo first track makes the range stereo, a device pair a track.
    for (SampleInfo* s : t) s->si_InputDevice = 0, s->si_InputMode = 4;
    ResetInputMatrixClick();
    ClickInputMatrixCell(p, 0, 1, false);  // stereo on its own device: right side
    ClickInputMatrixCell(p, 3, 4, true);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(t[i]->si_InputMode, 4) << i;
        EXPECT_EQ(t[i]->si_InputDevice, (1 + 2 * i) / 2) << i;
    }
    // A track that does not exist changes nothing.
    const int32_t before = t[5]->si_InputDevice;
    ClickInputMatrixCell(p, 9, 7, false);
    EXPECT_EQ(t[5]->si_InputDevice, before);
    ResetInputMatrixClick();
    DeleteProjekt(p);
}

TEST_F(MixerWindowTest, TheMixerMenuEntryOpensTheMixerWithAStripPerTrack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_EQ(GetMixerProject(), v);
    for (int32_t i = 0; i < 4; ++i) {
        SctrlControl* fader = FindMixerControl(v, kVolumeFader, i, 0);
        ASSERT_NE(fader, nullptr) << i;
        EXPECT_TRUE(fader->state & ST_SHOWN) << i;
        // Unity gain sits at the fader's 0 dB mark.
        EXPECT_NEAR(fader->value, DbToFaderPosition(0, -70), 1e-9);
        EXPECT_STREQ(FindMixerControl(v, kTrackInfo2Button, i, 0)->text, std::to_string(i + 1).c_str());
    }
    // Strips stand side by side in the track section, in track order.
    EXPECT_LT(FindMixerControl(v, kVolumeFader, 0, 0)->left, FindMixerControl(v, kVolumeFader, 1, 0)->left);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer", qortest::ShotCheck::Drawn));

    // Shift on "Mixer Setup" opens the input matrix: a cell a track, a row an input.
    SampleInfo* tracks[4] = {};
    tracks[0] = HeadOf<SampleInfo>(&v->pi_TrackList);
    for (int i = 1; i < 4; ++i) tracks[i] = NextOf(tracks[i - 1]);
    for (SampleInfo* t : tracks) t->si_InputDevice = 0, t->si_InputMode = 1;
    tracks[1]->si_InputDevice = 1;
    h.Click(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)), 0, pw::Harness::kShift);
    h.Pump();
    int32_t key = 0;
    for (int32_t k = kFirstMatrixKey; k <= kLastMatrixKey && !key; ++k)
        if (GetMatrixWindowHandle(k)) key = k;
    ASSERT_NE(key, 0);
    const pw::HWND matrix = GetMatrixWindowHandle(key);
    char title[64] = "";
    pw::GetWindowText(matrix, title, sizeof title);
    EXPECT_STREQ(title, "Matrix Window");
    SctrlControl* root = GetMatrixWindowRoot(key);
    auto cell = [&](int32_t track, int32_t column) { return SctrlFindControl(root, kMatrixCell, track, column); };
    auto click = [&](int32_t track, int32_t column, uint32_t mods) {
        SctrlControl* c = cell(track, column);
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(matrix, &p);
        h.Click(p, 0, mods);
        h.Pump();
    };
    // The cells show the inputs: the left-only track on device 1 lights column 2.
    EXPECT_EQ(cell(1, 2)->stateValue, 1);
    EXPECT_EQ(cell(1, 3)->stateValue, 0);
    EXPECT_EQ(cell(0, 0)->stateValue, 1);
    EXPECT_GT(cell(1, 0)->left, cell(0, 0)->left);
    EXPECT_GT(cell(0, 1)->top, cell(0, 0)->top);
    // Its right column makes it right-only.
    click(1, 3, pw::Harness::kNone);
    EXPECT_EQ(tracks[1]->si_InputDevice, 1);
    EXPECT_EQ(tracks[1]->si_InputMode, 2);
    EXPECT_EQ(cell(1, 3)->stateValue, 1);
    EXPECT_EQ(cell(1, 2)->stateValue, 0);
    // Shift from (0, 0) to (3, 3): the tracks between follow the diagonal.
    click(0, 0, pw::Harness::kNone);
    EXPECT_EQ(tracks[0]->si_InputMode, 4);  // the side it already had: stereo
    tracks[1]->si_InputMode = 1;
    click(3, 3, pw::Harness::kShift);
    const int32_t rangeDevice[3] = {0, 1, 1}, rangeMode[3] = {2, 1, 2};
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(tracks[i]->si_InputDevice, rangeDevice[i - 1]) << i;
        EXPECT_EQ(tracks[i]->si_InputMode, rangeMode[i - 1]) << i;
    }
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, matrix, "input_matrix", qortest::ShotCheck::Drawn));
    // Shift on "Mixer Setup" again closes it; the entry stays for the next opening.
    h.Click(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)), 0, pw::Harness::kShift);
    h.Pump();
    EXPECT_EQ(GetMatrixWindowHandle(key), nullptr);
    EXPECT_NE(GetMatrixWindowRoot(key), nullptr);
    EXPECT_EQ(OpenInputMatrix(), key);
    EXPECT_NE(GetMatrixWindowHandle(key), nullptr);
    DestroyMatrixWindow(key);
    EXPECT_EQ(GetMatrixWindowHandle(key), nullptr);
    EXPECT_EQ(GetMatrixWindowRoot(key), nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckInputMatrixClicks(plat::os::ToWindowsPath(dir.Path()) + "\\"));
    // The menu entry closes it again.
    Command(kMixerCommand);
    EXPECT_FALSE(IsMixerOpen());
}


// Another virtual project made active while the mixer is open: the same window shows
// its mixer, keeping its top-left corner and taking that mixer's size; a click lands
// on the new project's strip and leaves the first project alone.
TEST_F(MixerWindowTest, AnotherProjectMadeActiveIsShownInTheOpenMixerWindow) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND hwnd = GetMixerWindow(nullptr);
    pw::RECT before{};
    pw::GetWindowRect(hwnd, &before);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("two.VIP", 2, kFrames, 44100, folder.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(SaveProjektFile(p, folder + "two.VIP", 1, 0), nullptr);
    DeleteProjekt(p);
    ProjektInfo* v2 = qortest::OpenFromFileMenu(h, folder + "two.VIP", true, qortest::OpenWindow::Newest);
    ASSERT_NE(v2, nullptr);
    h.Pump();
    EXPECT_EQ(GetMixerProject(), v2);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_EQ(GetMixerWindow(nullptr), hwnd);
    EXPECT_EQ(GetMixerWindow(v2), hwnd);
    EXPECT_EQ(GetMixerWindow(v), nullptr);
    pw::RECT after{}, client{};
    pw::GetWindowRect(hwnd, &after);
    pw::GetClientRect(hwnd, &client);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    SctrlControl* mute = FindMixerControl(v2, kMuteButton, 1, 0);
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(FindMixerControl(v2, kMuteButton, 2, 0), nullptr);
    SctrlControl* root = mute->root;
    EXPECT_EQ(client.right, root->width);
    EXPECT_EQ(client.bottom, root->height);
    h.Click(Centre(mute));
    h.Pump();
    EXPECT_TRUE(NextOf(HeadOf<SampleInfo>(&v2->pi_TrackList))->si_TrackFlags & 0x1);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) EXPECT_FALSE(t->si_TrackFlags & 0x1);
}

TEST_F(MixerWindowTest, AFaderDraggedAndAMuteClickedAreHeardInThePlayedProject) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(NextOf(t0));
    // Mute of the third strip, clicked.
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)));
    h.Pump();
    EXPECT_TRUE(t2->si_TrackFlags & 0x1);
    EXPECT_EQ(FindMixerControl(v, kMuteButton, 2, 0)->stateValue, 1);
    // The first fader's handle dragged down by 40 pixels.
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    const double before = fader->value;
    const int32_t handleY = fader->top + static_cast<int32_t>((fader->height - fader->geom[2]) * (1 - fader->value)) +
                            fader->geom[2] / 2;
    const int32_t x = (fader->left + fader->right) / 2;
    h.MouseDown(Screen(x, handleY));
    for (int dy = 5; dy <= 40; dy += 5) h.MouseMove(Screen(x, handleY + dy));
    h.MouseUp(Screen(x, handleY + 40));
    h.Pump();
    EXPECT_LT(fader->value, before);
    const int32_t stored = t0->si_MixChannel.mc_Volume;
    EXPECT_EQ(stored, FaderPositionToVolume(fader->value, -70));
    EXPECT_LT(stored, 32767);
    EXPECT_GT(stored, -32768);
    // The first strip's pan knob turned towards the right: the left side falls by the
    // linear law, (32768 - pan) / 32768 (a stored 16383 gives 0.500031).
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 0, 0);
    TurnKnob(pan, 0.75);
    const int32_t stereoPan = t0->si_MixChannel.mc_Pan;
    EXPECT_EQ(stereoPan, PanOfKnobPosition(pan->value));
    EXPECT_GT(stereoPan, 8000);
    const double panLeft = (32768.0 - stereoPan) / 32768.0;
    // Its trim gain knob turned down: the trim is stored as it stands (never snapped)
    // and multiplies the track as (v + 32768) / 65535.
    SctrlControl* trim = FindMixerControl(v, kGainFader, 0, 0);
    ASSERT_NE(trim, nullptr);
    TurnKnob(trim, 0.3);
    const int32_t trimStored = t0->si_MixChannel.mc_Gain;
    EXPECT_EQ(trimStored, TrimPositionToGain(trim->value));
    EXPECT_LT(trimStored, 32767);
    const double trimGain = (trimStored + 32768.0) / 65535.0;
    EXPECT_LT(trimGain, 0.75);

    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(v, folder + "played.VIP", 1, 0), nullptr);
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("played.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData in = qortest::ReadWav(dir.File("a.wav"));
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_EQ(out.channels, 2) << run.log;
    ASSERT_GE(out.frames, kFrames - 4410) << run.log;
    // Track 1 at the stored gain and pan, track 3 silent: out = a.wav x (v + 32768) / 65535,
    // its left side also x the pan's factor.
    const double g = (stored + 32768.0) / 65535.0;
    EXPECT_LT(g, 0.9);
    int mismatches = 0;
    for (int64_t f = 4410; f < kFrames - 4410; ++f)
        for (int ch = 0; ch < 2; ++ch) {
            const double expected = in.At(f, ch) * g * trimGain * (ch == 0 ? panLeft : 1.0);
            if (std::fabs(out.At(f, ch) - expected) > 2.0 / 32768.0 && mismatches++ < 5)
                ADD_FAILURE() << "frame " << f << " channel " << ch << ": " << out.At(f, ch) << " vs " << expected;
        }
    EXPECT_EQ(mismatches, 0);
}

// The strips' effect-insert slots name the track's insert effects in their order: a
// click bypasses the effect and brings it back, a click on an empty slot switches
// the track's plug-ins on and opens its plug-in dialog. The trim knob shows the
// stored trim, and a trim stored as 32600 stays 32600.
TEST_F(MixerWindowTest, TheInsertSlotsAndTheTrimOfAStrip) {
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) {
        SampleInfo* t0 = HeadOf<SampleInfo>(&p->pi_TrackList);
        const int32_t ids[] = {203};
        SetTrackEffectChain(p, t0, ids, 1);
        NextOf(t0)->si_MixChannel.mc_Gain = 32600;
    }));
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    int dialogs = 0;
    auto& hooks = GetMixerHooks();
    const auto dialogBefore = hooks.openTrackPluginDialog;
    static int* s_dialogs = nullptr;
    s_dialogs = &dialogs;
    hooks.openTrackPluginDialog = [](ProjektInfo*, SampleInfo*, int32_t) { ++*s_dialogs; };
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    ASSERT_EQ(VisibleTrackPluginSlots(), 2);
    SctrlControl* first = FindMixerControl(v, kTrackPluginSlot, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->state & ST_SHOWN);
    EXPECT_STREQ(first->text, "Denoiser");
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer-inserts", qortest::ShotCheck::Drawn));
    char name[64] = "";
    EXPECT_EQ(hooks.trackPluginSlotName(v, t0, 0, name, sizeof name), 1);
    CAudioEffect* dn = nullptr;
    {
        auto* slots = GetTrackEffectSlots(t0, false);
        ASSERT_TRUE(slots && slots->es_Count > 0);
        dn = slots->es_Slots[0]->FindFirst(200, 0x100 | 0x40);
    }
    ASSERT_NE(dn, nullptr);
    const int32_t on = dn->IsOn() && !dn->IsBypassed();
    EXPECT_EQ(first->stateValue, on);
    h.Click(Centre(first));
    h.Pump();
    EXPECT_EQ(dn->IsOn() && !dn->IsBypassed(), !on);
    EXPECT_EQ(first->stateValue, !on);
    h.Click(Centre(first));
    h.Pump();
    EXPECT_EQ(dn->IsOn() && !dn->IsBypassed(), on);
    // "No Effect" of the second slot's insert menu (slot operation 8) takes the
    // dehisser out; the denoiser stays in the first slot.
    SctrlControl* second = FindMixerControl(v, kTrackPluginSlot, 0, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->text, "Dehisser");
    // (The menu itself is the track heads' insert menu, whose first build takes far
    // too long for this test: the slot operation is called as its "No Effect" does.)
    EXPECT_NE(FindMixerControl(v, kTrackPluginSlotMenu, 0, 1), nullptr);
    EXPECT_EQ(hooks.trackPluginSlotCommand(v, t0, 1, 8), 1);
    UpdateStripPluginSlots(v, t0);
    EXPECT_STRNE(second->text, "Dehisser");
    EXPECT_STREQ(first->text, "Denoiser");
    // The second strip has no effect: its slots are empty; a click opens the dialog.
    SctrlControl* empty = FindMixerControl(v, kTrackPluginSlot, 1, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->text, "");
    EXPECT_EQ(empty->stateValue, 0);
    t1->si_MixChannel.mc_Flags &= ~0x800u;
    // A right click only opens the dialog; a click also switches the plug-ins on.
    h.Click(Centre(empty), 1);
    h.Pump();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(t1->si_MixChannel.mc_Flags & 0x800u);
    h.Click(Centre(empty));
    h.Pump();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(t1->si_MixChannel.mc_Flags & 0x800u);
    EXPECT_EQ(empty->stateValue, 0);
    hooks.openTrackPluginDialog = dialogBefore;
    // The master's plug-in slots are empty: a click switches the master's plug-ins on
    // and opens its plug-in dialog.
    ASSERT_EQ(VisibleMasterPluginSlots(), 8);
    SctrlControl* master = FindMixerControl(v, kMasterPluginSlot, 0xffff, 0);
    ASSERT_NE(master, nullptr);
    EXPECT_STREQ(master->text, "");
    const auto masterDialogBefore = hooks.openMasterPluginDialog;
    hooks.openMasterPluginDialog = [](ProjektInfo*) { ++*s_dialogs; };
    ProjektMasterBus(v)->bus_Channel.mc_Flags &= ~0x800u;
    h.Click(Centre(master));
    h.Pump();
    EXPECT_EQ(dialogs, 3);
    EXPECT_TRUE(ProjektMasterBus(v)->bus_Channel.mc_Flags & 0x800u);
    hooks.openMasterPluginDialog = masterDialogBefore;
    // The trim knob of the second strip shows its stored trim, which stays as stored.
    SctrlControl* trim = FindMixerControl(v, kGainFader, 1, 0);
    ASSERT_NE(trim, nullptr);
    EXPECT_NEAR(trim->value, TrimGainToPosition(32600), 1e-6);
    EXPECT_EQ(t1->si_MixChannel.mc_Gain, 32600);
    char text[52];
    FormatTrimText(TrimGainToPosition(32600), text, sizeof text);
    EXPECT_STREQ(text, "-0.0");
    FormatTrimText(0.0, text, sizeof text);
    EXPECT_STREQ(text, "-12.0");
    FormatTrimText(1.0, text, sizeof text);
    EXPECT_STREQ(text, "12.0");
    EXPECT_EQ(TrimPositionToGain(0.5), 32767);
}

TEST_F(MixerWindowTest, EqAndDelayKnobsDraggedSetTheChannelsEffects) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    MixChannel& mc = t1->si_MixChannel;
    // Every band's gain knob and frequency knob of the second strip, and its delay knob.
    for (int32_t band = 0; band < 4; ++band) {
        SCOPED_TRACE(band);
        SctrlControl* gain = FindMixerControl(v, kEqKnob, 1, band);
        SctrlControl* freq = FindMixerControl(v, kEqFreqKnob, 1, band);
        ASSERT_TRUE(gain && freq);
        EXPECT_TRUE(gain->state & ST_SHOWN);
        EXPECT_EQ(gain->value, 0.5);
        EXPECT_NEAR(freq->value, EqFrequencyKnobPosition(WordFloatOf(mc.mc_Eq[band].eb_Words[1])), 1e-9);
        // Turned up off centre: the band's gain follows the knob and the EQ switches on.
        TurnKnob(gain, 0.7);
        EXPECT_NEAR(gain->value, 0.7, 0.05);
        EXPECT_FLOAT_EQ(WordFloatOf(mc.mc_Eq[band].eb_Words[0]), static_cast<float>(EqKnobGain(gain->value)));
        EXPECT_FALSE(mc.mc_Flags & 0x400000);
        // Turned back to the centre, the EQ is off again once every band is neutral.
        const double before = freq->value;
        TurnKnob(freq, before - 0.1);
        EXPECT_NEAR(freq->value, before - 0.1, 0.05);
        EXPECT_FLOAT_EQ(WordFloatOf(mc.mc_Eq[band].eb_Words[1]), static_cast<float>(EqKnobFrequency(freq->value)));
        h.DoubleClick(Centre(gain));
        h.Pump();
        EXPECT_EQ(gain->value, 0.5);
        EXPECT_EQ(WordFloatOf(mc.mc_Eq[band].eb_Words[0]), 0.0f);
        EXPECT_TRUE(mc.mc_Flags & 0x400000);
    }
    SctrlControl* delay = FindMixerControl(v, kDelayKnob, 1, 0);
    ASSERT_NE(delay, nullptr);
    EXPECT_FALSE(mc.mc_Flags & 0x800000);
    TurnKnob(delay, 0.5);
    EXPECT_NEAR(delay->value, 0.5, 0.05);
    EXPECT_EQ(mc.mc_Delay.dr_Level1, static_cast<int32_t>(32767.0 * delay->value));
    EXPECT_TRUE(mc.mc_Flags & 0x800000);
    char text[52];
    delay->formatValue(delay, delay->value, text);
    char expected[52];
    FormatDelayText(delay->value, expected, sizeof expected);
    EXPECT_STREQ(text, expected);
    // The other strips are untouched.
    EXPECT_EQ(HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Delay.dr_Level1, 0);

    // The mixer-wide resets. Each band of a channel is its initial band after a reset.
    EqBand initial[4];
    InitEqBands(initial, 4);
    auto initialBands = [&](const MixChannel& c) {
        for (int32_t b = 0; b < 4; ++b)
            if (const EqBandWords w = EqBandToWords(initial[b]); std::memcmp(&c.mc_Eq[b], &w, sizeof w) != 0)
                return false;
        return c.mc_EqOutGain == 0.0f;
    };
    SctrlControl* fxReset = FindMixerControl(v, kFxResetButton, 0xffff, 0);
    SctrlControl* eqReset = FindMixerControl(v, kEqResetButton, 0xffff, 0);
    SctrlControl* dyn = FindMixerControl(v, kDynKnob, 1, 0);
    SctrlControl* gain = FindMixerControl(v, kEqKnob, 1, 0);
    ASSERT_TRUE(fxReset && eqReset && dyn && gain);
    EXPECT_TRUE(fxReset->state & ST_SHOWN);
    EXPECT_TRUE(eqReset->state & ST_SHOWN);
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    BusRecord& master = *v->pi_MasterBus;
    // EQ set on two strips and the master, the dynamics on the second strip.
    auto setEqs = [&] {
        TurnKnob(gain, 0.8);
        t0->si_MixChannel.mc_Eq[2].eb_Words[0] = EqBandToWords(EqBand{6.0f, 10000.0f, 1.0f, 0}).eb_Words[0];
        t0->si_MixChannel.mc_Flags &= ~0x400000u;
        master.bus_Channel.mc_Eq[1].eb_Words[0] = t0->si_MixChannel.mc_Eq[2].eb_Words[0];
        master.bus_Channel.mc_Flags &= ~0x400000u;
    };
    setEqs();
    TurnKnob(dyn, 0.5);
    // An FX insert (the FFT filter) on the second strip, switched on.
    ASSERT_NE(GetTrackEffectOfKind(v, t1, 32, true), nullptr);
    ASSERT_EQ(GetEffectSlotState(v, t1, 32, 1, 0), 1);
    ASSERT_FALSE(mc.mc_Flags & 0x400000);
    ASSERT_TRUE(mc.mc_Flags & 0x200000);
    const float ratio = mc.mc_Compressor.ratio;
    ASSERT_GT(ratio, 1.0f);
    const DelayRecord delayBefore = mc.mc_Delay;
    // "EQ Reset" (no question): every track's and the master's bands initial and
    // bypassed; the delay and the dynamics stay.
    const size_t modals = h.Modals().size();
    h.Click(Centre(eqReset));
    h.Pump();
    EXPECT_EQ(h.Modals().size(), modals);
    for (SampleInfo* t = t0; t; t = NextOf(t)) {
        EXPECT_TRUE(initialBands(t->si_MixChannel));
        EXPECT_TRUE(t->si_MixChannel.mc_Flags & 0x400000);
    }
    EXPECT_TRUE(initialBands(master.bus_Channel));
    EXPECT_TRUE(master.bus_Channel.mc_Flags & 0x400000);
    EXPECT_EQ(std::memcmp(&mc.mc_Delay, &delayBefore, sizeof delayBefore), 0);
    EXPECT_TRUE(mc.mc_Flags & 0x800000);
    EXPECT_EQ(mc.mc_Compressor.ratio, ratio);
    EXPECT_EQ(gain->value, 0.5);
    // "Reset FX" asks first; "no" changes nothing.
    setEqs();
    const MixChannel kept = mc;
    const uint32_t masterFlags = master.bus_Channel.mc_Flags;
    h.AnswerModal(pw::IDCANCEL);
    h.Click(Centre(fxReset));
    h.Pump();
    ASSERT_EQ(h.Modals().size(), modals + 1);
    EXPECT_NE(h.Modals().back().text.find("All mixer setting will be reset"), std::string::npos);
    EXPECT_EQ(mc.mc_Flags, kept.mc_Flags);
    EXPECT_EQ(std::memcmp(mc.mc_Eq, kept.mc_Eq, sizeof mc.mc_Eq), 0);
    EXPECT_EQ(std::memcmp(&mc.mc_Delay, &kept.mc_Delay, sizeof kept.mc_Delay), 0);
    EXPECT_EQ(mc.mc_Compressor.ratio, ratio);
    EXPECT_EQ(master.bus_Channel.mc_Flags, masterFlags);
    EXPECT_FALSE(initialBands(master.bus_Channel));
    EXPECT_EQ(GetEffectSlotState(v, t1, 32, -2, 0), 1);
    // "yes": the bands initial and the EQ bypassed, the echo's initial settings with the
    // delay off, the dynamics block's defaults; the strip shows it.
    h.AnswerModal(pw::IDOK);
    h.Click(Centre(fxReset));
    h.Pump();
    ASSERT_EQ(h.Modals().size(), modals + 2);
    auto expectReset = [&](const MixChannel& c) {
        EXPECT_TRUE(initialBands(c));
        EXPECT_EQ(c.mc_Flags & 0x8a00800u, 0u);
        EXPECT_TRUE(c.mc_Flags & 0x400000);
        EXPECT_EQ(c.mc_Delay.dr_Delay, 250.0f);
        EXPECT_EQ(c.mc_Delay.dr_Word2, 9830);
        EXPECT_EQ(c.mc_Delay.dr_Mode, 1);
        EXPECT_EQ(c.mc_Delay.dr_Level1, 0);
        EXPECT_EQ(c.mc_Compressor.attack, 50.0f);
        EXPECT_EQ(c.mc_Compressor.release, 150.0f);
        EXPECT_EQ(c.mc_Compressor.threshold, -10.0f);
        EXPECT_EQ(c.mc_Compressor.ratio, 1.0f);
        EXPECT_EQ(c.mc_Compressor.gateThreshold, -100.0f);
        EXPECT_EQ(c.mc_Compressor.distortionAmount, 0);
        EXPECT_EQ(c.mc_Compressor.distortionLevel, -20);
        EXPECT_EQ(c.mc_Compressor.mode, 1);
    };
    {
        SCOPED_TRACE("live");
        expectReset(mc);
    }
    EXPECT_TRUE(initialBands(master.bus_Channel));
    EXPECT_TRUE(master.bus_Channel.mc_Flags & 0x400000);
    EXPECT_EQ(GetEffectSlotState(v, t1, 32, -2, 0), 0);
    EXPECT_NE(GetTrackEffectOfKind(v, t1, 32, false), nullptr);  // reset and off, still in the chain
    EXPECT_EQ(master.bus_GainTable[0], 1.0f);
    EXPECT_EQ(master.bus_GainTable[1023], 1.0f);
    EXPECT_EQ(gain->value, 0.5);
    EXPECT_EQ(delay->value, 0.0);
    EXPECT_EQ(dyn->value, 0.0);
    // The saved project carries the reset.
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\reset.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    ProjektInfo* again = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    {
        SCOPED_TRACE("saved");
        expectReset(NextOf(HeadOf<SampleInfo>(&again->pi_TrackList))->si_MixChannel);
    }
    DeleteProjekt(again);
}

// A right click on a strip's dynamics knob opens the dynamics dialog of that
// track's channel (switched on first), on its distortion knob the distortion
// dialog; turning the knobs sets the channel's dynamics block.
TEST_F(MixerWindowTest, TheStripsDynamicsAndDistortionKnobsOpenTheirDialogs) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    MixChannel& mc = t1->si_MixChannel;
    SctrlControl* dyn = FindMixerControl(v, kDynKnob, 1, 0);
    SctrlControl* dist = FindMixerControl(v, kDistKnob, 1, 0);
    ASSERT_TRUE(dyn && dist);
    EXPECT_EQ(dist->value, 0.5);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer_strip_effects", qortest::ShotCheck::Drawn));
    std::vector<std::string> captions;
    auto cancel = [&](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        captions.push_back(text);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    };
    mc.mc_Flags &= ~0x200000u;
    h.AnswerModalWith(cancel);
    h.Click(Centre(dyn), 1);
    h.Pump();
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_NE(captions[0].find("Mixer Track 2"), std::string::npos) << captions[0];
    EXPECT_TRUE(mc.mc_Flags & 0x200000);
    h.AnswerModalWith(cancel);
    h.Click(Centre(dist), 1);
    h.Pump();
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_NE(captions[1].find("Mixer Track 2"), std::string::npos) << captions[1];
    EXPECT_NE(captions[0], captions[1]);
    TurnKnob(dyn, 0.3);
    EXPECT_NEAR(mc.mc_Compressor.ratio, 1.0 + 10.0 * dyn->value, 1e-5);
    TurnKnob(dist, 0.8);
    EXPECT_EQ(mc.mc_Compressor.distortionAmount, static_cast<int32_t>(200.0 * dist->value - 100.0));
    EXPECT_TRUE(mc.mc_Flags & 0x8000000);
}

// The strip's switch band: EQ, dynamics, distortion and delay switches set and
// clear the channel's bits (EQ on clears its bypass) and follow the knobs and the
// slot function; automation plays the track's volume curve; the plug-in switch of a
// track without plug-ins stays on and opens its plug-in dialog; "FX" shows the
// track's insert menu and is lit while an insert effect plays; "Route" opens the
// track's effect routing; "Mon" stays off without software monitoring.
TEST_F(MixerWindowTest, TheStripSwitchesSetTheChannelsEffectsAndOpenTheirMenusAndDialogs) {
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) {
        const int32_t ids[] = {203};
        SetTrackEffectChain(p, HeadOf<SampleInfo>(&p->pi_TrackList), ids, 1);
    }));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    MixChannel& mc = t1->si_MixChannel;
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer-switches", qortest::ShotCheck::Drawn));
    const struct {
        int32_t id;
        uint32_t bit;
        bool onClears;
    } switches[] = {{kEqButton, 0x400000u, true}, {kDynButton, 0x200000u, false}, {kDistButton, 0x8000000u, false},
                    {kDelayButton, 0x800000u, false}, {kAutoButton, 0x100u, false}};
    for (const auto& w : switches) {
        SCOPED_TRACE(w.id);
        SctrlControl* b = FindMixerControl(v, w.id, 1, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->state & ST_SHOWN);
        auto on = [&] { return ((mc.mc_Flags & w.bit) != 0) != w.onClears; };
        EXPECT_EQ(b->stateValue, on() ? 1 : 0);
        const bool before = on();
        h.Click(Centre(b));
        h.Pump();
        EXPECT_NE(on(), before);
        EXPECT_EQ(b->stateValue, on() ? 1 : 0);
        h.Click(Centre(b));
        h.Pump();
        EXPECT_EQ(on(), before);
        EXPECT_EQ(b->stateValue, before ? 1 : 0);
    }
    // The knobs switch their effects on, and the slot function shows on the switch.
    mc.mc_Flags &= ~0x800000u;
    UpdateMixer(v);
    TurnKnob(FindMixerControl(v, kDelayKnob, 1, 0), 0.4);
    EXPECT_TRUE(mc.mc_Flags & 0x800000u);
    EXPECT_EQ(FindMixerControl(v, kDelayButton, 1, 0)->stateValue, 1);
    GetEffectSlotState(v, t1, 39, 0, 0);
    EXPECT_EQ(FindMixerControl(v, kDelayButton, 1, 0)->stateValue, 0);
    mc.mc_Flags |= 0x400000u;
    UpdateMixer(v);
    TurnKnob(FindMixerControl(v, kEqKnob, 1, 0), 0.7);
    EXPECT_FALSE(mc.mc_Flags & 0x400000u);
    EXPECT_EQ(FindMixerControl(v, kEqButton, 1, 0)->stateValue, 1);
    // Automation on plays the track's volume curve.
    t1->si_TrackFlags &= ~0x4000u;
    mc.mc_Flags &= ~0x100u;
    UpdateMixer(v);
    h.Click(Centre(FindMixerControl(v, kAutoButton, 1, 0)));
    h.Pump();
    EXPECT_TRUE(mc.mc_Flags & 0x100u);
    EXPECT_TRUE(t1->si_TrackFlags & 0x4000u);
    // No plug-ins: the plug-in switch stays on and the plug-in dialog opens.
    int dialogs = 0;
    static int* s_dialogs = nullptr;
    s_dialogs = &dialogs;
    auto& hooks = GetMixerHooks();
    const auto dialogBefore = hooks.openTrackPluginDialog;
    hooks.openTrackPluginDialog = [](ProjektInfo*, SampleInfo*, int32_t) { ++*s_dialogs; };
    mc.mc_Flags &= ~0x800u;
    UpdateMixer(v);
    SctrlControl* dirx = FindMixerControl(v, kDirxButton, 1, 0);
    ASSERT_NE(dirx, nullptr);
    EXPECT_EQ(dirx->stateValue, 0);
    h.Click(Centre(dirx));
    h.Pump();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(mc.mc_Flags & 0x800u);
    EXPECT_EQ(dirx->stateValue, 1);
    h.Click(Centre(dirx));
    h.Pump();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(mc.mc_Flags & 0x800u);
    hooks.openTrackPluginDialog = dialogBefore;
    // "FX" lights while the first track's dehisser plays, and shows the insert menu.
    CAudioEffect* dehisser = nullptr;
    {
        auto* slots = GetTrackEffectSlots(t0, false);
        ASSERT_TRUE(slots && slots->es_Count > 0);
        dehisser = slots->es_Slots[0]->FindFirst(201, kFindVisibleOnly | kFindNoCreate | kFindIntoGroupers);
    }
    ASSERT_NE(dehisser, nullptr);
    for (bool playing : {true, false}) {
        dehisser->SwitchOn(playing, false, false);
        dehisser->SetBypass(false, false, false);
        UpdateMixer(v);
        EXPECT_EQ(FindMixerControl(v, kTrackFxPageButton, 0, 0)->stateValue, playing ? 1 : 0);
    }
    EXPECT_EQ(FindMixerControl(v, kTrackFxPageButton, 1, 0)->stateValue, 0);
    std::vector<int> menuItems;
    h.AnswerModalWith([&](pw::HWND) {
        pw::RECT r{};
        for (int i = 0; pw::GetTrackedMenuItemRect(i, &r); ++i) menuItems.push_back(i);
        pw::EndMenu();
    });
    h.Click(Centre(FindMixerControl(v, kTrackFxPageButton, 1, 0)));
    h.Pump();
    EXPECT_EQ(menuItems.size(), 11u) << "the FX Inserts menu: eight inserts, a separator, Dynamics, Distortion";
    // "Route": the track's effect routing dialog.
    std::string caption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        caption = text;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    h.Click(Centre(FindMixerControl(v, kTrackRoutingButton, 1, 0)));
    h.Pump();
    EXPECT_NE(caption.find("Effect Routing"), std::string::npos) << caption;
    EXPECT_EQ(h.UnansweredModals(), 0);
    // "Mon": no software monitoring, so an audio track's monitoring stays off.
    SctrlControl* mon = FindMixerControl(v, kTrackMonitoringButton, 1, 0);
    ASSERT_NE(mon, nullptr);
    h.Click(Centre(mon));
    h.Pump();
    EXPECT_EQ(mon->stateValue, 0);
    EXPECT_FALSE(t1->si_TrackFlags & 0x800u);
}

TEST_F(MixerWindowTest, TheDelayKnobTurnedOnTheMixerIsHeardAsTheEcho) {
    // in.wav: one click on both sides; it plays on the first track.
    constexpr int64_t kClick = 2000;
    std::vector<int16_t> raw(static_cast<size_t>(2 * kFrames), 0);
    raw[2 * kClick] = raw[2 * kClick + 1] = 16384;
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
    ASSERT_TRUE(qortest::Sox("-t s16 -r 44100 -c 2 " + qortest::Quote(dir.File("in.raw")) + " " +
                             qortest::Quote(dir.File("in.wav"))));
    ASSERT_NO_FATAL_FAILURE(Open(dir.File("in.wav")));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    // The third track's tone muted, the first strip's delay knob turned to about one half.
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)));
    h.Pump();
    SctrlControl* delay = FindMixerControl(v, kDelayKnob, 0, 0);
    ASSERT_NE(delay, nullptr);
    TurnKnob(delay, 0.5);
    const DelayRecord echo = HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Delay;
    ASSERT_TRUE(HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Flags & 0x800000);
    ASSERT_EQ(echo.dr_Level1, static_cast<int32_t>(32767.0 * delay->value));
    ASSERT_GT(echo.dr_Level1, 10000);
    // The channel's delay: a feedback echo of 250 ms; the knob sets its wet level, the
    // dry signal stays at unity (a new channel's echo has no option bits).
    ASSERT_EQ(echo.dr_Delay, 250.0f);
    ASSERT_EQ(echo.dr_Mode, 1);
    ASSERT_EQ(echo.dr_Level2, 32767);
    ASSERT_EQ(echo.dr_Option, 0);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(v, folder + "played.VIP", 1, 0), nullptr);
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("played.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    // The reference: sox mixes the dry click with its repeats at wet x feedback^k, the
    // k-th lying k x (22050 - 2) interleaved values (k x 11024 frames) behind on each side.
    const double wet = echo.dr_Level1 / 32767.0, feedback = echo.dr_Word2 / 32767.0;
    std::string mix = "-m -v 1 " + qortest::Quote(dir.File("in.wav"));
    for (int64_t k = 1; k <= 3; ++k) {
        const std::string lag = std::to_string(k * 11024) + "s";
        mix += " -v " + std::to_string(wet * std::pow(feedback, static_cast<double>(k))) + " \"|sox " +
               dir.File("in.wav") + " -p delay " + lag + " " + lag + "\"";
    }
    ASSERT_TRUE(qortest::Sox(mix + " " + qortest::Quote(dir.File("ref.wav")) + " trim 0 1"));
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    const qortest::WavData ref = qortest::ReadWav(dir.File("ref.wav"));
    ASSERT_GE(out.frames, kFrames - 4410) << run.log;
    EXPECT_NEAR(out.At(kClick + 11024, 0), 0.5 * wet * feedback, 1e-4);
    for (int64_t f = 0; f < out.frames && f < ref.frames; ++f)
        for (int c = 0; c < 2; ++c) ASSERT_NEAR(out.At(f, c), ref.At(f, c), 1e-4) << "frame " << f << ", channel " << c;
}

// The magnitude of a peak band (the allpass peak with the output scale that makes
// the far end of the spectrum unity), from the band's definition in double precision.
double PeakBandGain(double gainDb, double f, double q, double fs, double hz) {
    const double G = std::pow(10.0, gainDb / 20.0), m = 1.0 / (G + 1.0);
    const double bw = gainDb > 0 ? f / q : 2.0 * f / q;
    const double D = -std::cos(2 * M_PI * f / fs), F = std::exp(-2 * M_PI * bw / fs);
    using C = std::complex<double>;
    auto at = [&](double freq) {
        const C z1 = std::exp(C(0, -2.0 * M_PI * freq / fs)), z2 = z1 * z1;
        const C A = (F + (F + 1) * D * z1 + z2) / (1.0 + (F + 1) * D * z1 + F * z2);
        return (1.0 - A) * (1 - m) + (1.0 + A) * m;
    };
    return std::abs(at(hz)) / std::abs(at(f < fs / 8 ? fs * 127.0 / 256.0 : 0.0));
}

// A right click on a strip's EQ knob opens the parametric EQ on that track's channel,
// on its delay knob the echo dialog: Cancel puts each back, OK keeps what was typed,
// and the saved project plays both: the click track's echo as the input plus its
// delayed copy at wet x level, the tone's track at the band's response.
TEST_F(MixerWindowTest, TheEqAndDelayRightClicksOpenTheirEditorsWhoseChangesAreHeard) {
    constexpr int64_t kClick = 3000;
    std::vector<int16_t> raw(static_cast<size_t>(2 * kFrames), 0);
    raw[2 * kClick] = raw[2 * kClick + 1] = 8192;
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
    ASSERT_TRUE(qortest::Sox("-t s16 -r 44100 -c 2 " + qortest::Quote(dir.File("in.raw")) + " " +
                             qortest::Quote(dir.File("in.wav"))));
    ASSERT_NO_FATAL_FAILURE(Open(dir.File("in.wav")));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(NextOf(t0));
    auto type = [&](pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(pw::VK_TAB);
        h.Pump();
    };
    auto press = [&](pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    };
    std::string caption;
    auto captionOf = [](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        return std::string(text);
    };
    // The echo dialog: Cancel leaves the channel's delay as it was (switched on by the click).
    const DelayRecord before = t0->si_MixChannel.mc_Delay;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = captionOf(dlg);
        type(dlg, 4025, "700");
        press(dlg, pw::IDCANCEL);
    });
    h.Click(Centre(FindMixerControl(v, kDelayKnob, 0, 0)), 1);
    h.Pump();
    EXPECT_NE(caption.find("Mixer Track 1"), std::string::npos) << caption;
    EXPECT_EQ(std::memcmp(&before, &t0->si_MixChannel.mc_Delay, sizeof before), 0);
    EXPECT_TRUE(t0->si_MixChannel.mc_Flags & 0x800000u);
    // OK: one 100 ms repeat ("Delay") at level 80 %, wet 50 %, dry 100 %, no ping-pong.
    h.Advance(600);  // not a double click
    h.AnswerModalWith([&](pw::HWND dlg) {
        if (pw::IsDlgButtonChecked(dlg, 303) == 1) press(dlg, 303);
        if (pw::IsDlgButtonChecked(dlg, 304) == 1) press(dlg, 304);
        press(dlg, 429);
        type(dlg, 4025, "100");
        type(dlg, 566, "80");
        type(dlg, 569, "50");
        type(dlg, 570, "100");
        qortest::Screenshot(h, dlg, "mixer_track_echo", qortest::ShotCheck::Drawn);
        press(dlg, pw::IDOK);
    });
    h.Click(Centre(FindMixerControl(v, kDelayKnob, 0, 0)), 1);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    const DelayRecord& d = t0->si_MixChannel.mc_Delay;
    EXPECT_EQ(d.dr_Mode, 0);
    EXPECT_EQ(d.dr_Delay, 100.0f);
    EXPECT_EQ(d.dr_Word2, 26214);  // trunc(80 x 327.67 + 0.5)
    EXPECT_EQ(d.dr_Level1, 16384);
    EXPECT_EQ(d.dr_Level2, 32767);
    EXPECT_EQ(d.dr_Option & 0xa, 0);
    EXPECT_NEAR(FindMixerControl(v, kDelayKnob, 0, 0)->value, 16384 / 32767.0, 1e-6);
    // The EQ of the third strip: modeless; Cancel restores the bands, OK keeps -12 dB at 660 Hz.
    auto openEq = [&]() -> pw::HWND {
        h.Advance(600);
        h.Click(Centre(FindMixerControl(v, kEqKnob, 2, 1)), 1);
        h.Pump();
        CParaEQ* eq = ModelessParaEqDialog();
        return eq ? eq->Handle() : nullptr;
    };
    const MixChannel& mc = t2->si_MixChannel;
    EqBandWords bands[4];
    std::memcpy(bands, mc.mc_Eq, sizeof bands);
    pw::HWND eq = openEq();
    ASSERT_NE(eq, nullptr);
    EXPECT_NE(captionOf(eq).find("Mixer Track 3"), std::string::npos) << captionOf(eq);
    EXPECT_FALSE(mc.mc_Flags & 0x400000u) << "the right click switches the EQ on";
    type(eq, 1005, "6");
    EXPECT_FLOAT_EQ(WordFloatOf(mc.mc_Eq[1].eb_Words[0]), 6.0f) << "a typed gain is written at once";
    press(eq, pw::IDCANCEL);
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    h.Advance(600);
    EXPECT_EQ(std::memcmp(bands, mc.mc_Eq, sizeof bands), 0);
    eq = openEq();
    ASSERT_NE(eq, nullptr);
    type(eq, 1003, "660");
    type(eq, 1005, "-12");
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, eq, "mixer_track_paraeq", qortest::ShotCheck::Drawn));
    press(eq, pw::IDOK);
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    EXPECT_FLOAT_EQ(WordFloatOf(mc.mc_Eq[1].eb_Words[0]), -12.0f);
    EXPECT_FLOAT_EQ(WordFloatOf(mc.mc_Eq[1].eb_Words[1]), 660.0f);
    EXPECT_FALSE(mc.mc_Flags & 0x400000u);
    EXPECT_NEAR(FindMixerControl(v, kEqKnob, 2, 1)->value, 8.0 / 40.0, 1e-6);
    const double q = WordFloatOf(mc.mc_Eq[1].eb_Words[2]);

    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(v, folder + "dialogs.VIP", 1, 0), nullptr);
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("dialogs.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    ASSERT_GE(out.frames, kFrames - 4410) << run.log;
    // The echo's lag as the stereo delay line counts it (one frame short of 100 ms).
    const int64_t lag = (static_cast<int32_t>(44100.0f * 100.0f * 2.0f * 0.001f) & ~1) / 2 - 1;
    const double wet = 16384 / 32767.0, level = 26214 / 32767.0;
    const double w = 2 * M_PI * 660.0 / 44100.0;
    for (int c = 0; c < 2; ++c) {
        // The tone: fitted where no click sounds, at the band's response to within 0.5 dB.
        double sc = 0, cc = 0;
        const int64_t from = kFrames / 4, to = 3 * kFrames / 4;
        for (int64_t f = from; f < to; ++f) {
            sc += out.At(f, c) * std::sin(w * static_cast<double>(f));
            cc += out.At(f, c) * std::cos(w * static_cast<double>(f));
        }
        const double a = 2 * sc / static_cast<double>(to - from), b = 2 * cc / static_cast<double>(to - from);
        EXPECT_NEAR(20 * std::log10(std::hypot(a, b) / 0.5), 20 * std::log10(PeakBandGain(-12.0, 660.0, q, 44100.0, 660.0)),
                    0.5)
            << "channel " << c;
        // Without the tone the click track is its input plus the delayed copy, sample by sample.
        for (int64_t f = 2000; f < from; ++f) {
            const double tone = a * std::sin(w * static_cast<double>(f)) + b * std::cos(w * static_cast<double>(f));
            const double echo = f >= lag ? wet * level * in.At(f - lag, c) : 0.0;
            ASSERT_NEAR(out.At(f, c) - tone, in.At(f, c) + echo, 1e-4) << "frame " << f << ", channel " << c;
        }
    }
    // The master EQ switch's right click: the same dialog on the master bus, switched on;
    // the master's played equalizer takes the typed band.
    h.Advance(600);
    MixChannel& master = ProjektMasterBus(v)->bus_Channel;
    master.mc_Flags |= 0x400000u;
    UpdateMixer(v);
    h.Click(Centre(FindMixerControl(v, kMasterEqButton, 0xffff, 0)), 1);
    h.Pump();
    ASSERT_NE(ModelessParaEqDialog(), nullptr);
    eq = ModelessParaEqDialog()->Handle();
    EXPECT_NE(captionOf(eq).find("Mixer Master"), std::string::npos) << captionOf(eq);
    EXPECT_FALSE(master.mc_Flags & 0x400000u);
    type(eq, 1005, "3");
    press(eq, pw::IDOK);
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    EXPECT_FLOAT_EQ(WordFloatOf(master.mc_Eq[1].eb_Words[0]), 3.0f);
    MasterEffectState* ms = GetMixerMasterState(v);
    ASSERT_TRUE(ms && ms->Equalizer);
    EXPECT_FLOAT_EQ(ms->Equalizer->bands[1].gain, 3.0f);
}

// The mid-low band set by its knobs to +12 dB at 1 kHz: the program plays tones of
// 100 Hz, 1 kHz and 10 kHz at the band's response within 0.5 dB, on both sides.
TEST_F(MixerWindowTest, AnEqBandSetByItsKnobsIsHeardAtTheBandsResponse) {
    // in.wav: a third of a second of each tone at a quarter of full scale.
    constexpr int64_t kPart = kFrames / 3;
    const double tones[3] = {100.0, 1000.0, 10000.0};
    std::vector<int16_t> raw(static_cast<size_t>(2 * kFrames), 0);
    for (int64_t f = 0; f < 3 * kPart; ++f) {
        const double v = 0.25 * std::sin(2 * M_PI * tones[f / kPart] * static_cast<double>(f % kPart) / 44100.0);
        raw[2 * f] = raw[2 * f + 1] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
    ASSERT_TRUE(qortest::Sox("-t s16 -r 44100 -c 2 " + qortest::Quote(dir.File("in.raw")) + " " +
                             qortest::Quote(dir.File("in.wav"))));
    ASSERT_NO_FATAL_FAILURE(Open(dir.File("in.wav")));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)));
    h.Pump();
    // The knobs' positions for +12 dB and 1 kHz, as a typed value sets them.
    SctrlControl* gain = FindMixerControl(v, kEqKnob, 0, 1);
    SctrlControl* freq = FindMixerControl(v, kEqFreqKnob, 0, 1);
    ASSERT_TRUE(gain && freq);
    SctrlSetControlValue(gain, 0.8, SV_CALLBACK);
    SctrlSetControlValue(freq, 2.0 / 3.4, SV_CALLBACK);
    const MixChannel& mc = HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel;
    ASSERT_FLOAT_EQ(WordFloatOf(mc.mc_Eq[1].eb_Words[0]), 12.0f);
    ASSERT_NEAR(WordFloatOf(mc.mc_Eq[1].eb_Words[1]), 1000.0f, 0.01f);
    ASSERT_FALSE(mc.mc_Flags & 0x400000);
    const double q = WordFloatOf(mc.mc_Eq[1].eb_Words[2]);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(v, folder + "eq.VIP", 1, 0), nullptr);
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("eq.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    ASSERT_GE(out.frames, 3 * kPart) << run.log;
    for (int part = 0; part < 3; ++part) {
        const double expected = 20.0 * std::log10(PeakBandGain(12.0, WordFloatOf(mc.mc_Eq[1].eb_Words[1]), q, 44100.0,
                                                                tones[part]));
        for (int c = 0; c < 2; ++c) {
            // The level of the middle of the part, away from the tone's start and end.
            double sumOut = 0, sumIn = 0;
            for (int64_t f = part * kPart + kPart / 4; f < part * kPart + 3 * kPart / 4; ++f) {
                sumOut += out.At(f, c) * out.At(f, c);
                sumIn += in.At(f, c) * in.At(f, c);
            }
            const double heard = 10.0 * std::log10(sumOut / sumIn);
            EXPECT_NEAR(heard, expected, 0.5) << tones[part] << " Hz, channel " << c;
        }
    }
    // +12 dB at the band's centre, about nothing two decades away.
    EXPECT_NEAR(20.0 * std::log10(PeakBandGain(12.0, 1000.0, q, 44100.0, 1000.0)), 12.0, 0.5);
}

// The master section holds its strips: the first in a container with the key 8192; one
// more strip sits right of it with its controls on the key 8193, the surround section,
// the tail and the mixer move or widen by one master width, and its switches act on
// the master bus as the first strip's do.
TEST_F(MixerWindowTest, AnAddedMasterStripSitsRightOfTheFirstAndWidensTheMixer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    SctrlControl* master = SctrlFindControl(root, kGroupMaster, -1, -1);
    ASSERT_NE(master, nullptr);
    SctrlControl* first = SctrlFindControl(master, kGroupMasterStrip, kMasterStripChannel, -1);
    ASSERT_NE(first, nullptr);
    const int32_t w = GetSkinMixerGeometry().master_width;
    EXPECT_EQ(MasterStripCount(v), 1);
    EXPECT_EQ(first->left, master->left);
    EXPECT_EQ(first->width, w);
    SctrlControl* mono1 = FindMixerControl(v, kMasterMonoButton, 0xffff, 0);
    ASSERT_NE(mono1, nullptr);
    EXPECT_EQ(mono1->parent, first);
    SctrlControl* tail = SctrlFindControl(root, kGroupTail, -1, -1);
    SctrlControl* sur = SctrlFindControl(root, kGroupSurround, -1, -1);
    ASSERT_TRUE(tail && sur);
    const int32_t tailLeft = tail->left, surLeft = sur->left, rootWidth = root->width;

    SctrlControl* second = AddMasterStrip(v);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->groupId, kGroupMasterStrip);
    EXPECT_EQ(second->channel, kMasterStripChannel + 1);
    EXPECT_EQ(MasterStripCount(v), 2);
    EXPECT_EQ(second->left, first->left + w);
    EXPECT_EQ(master->width, 2 * w);
    EXPECT_EQ(tail->left, tailLeft + w);
    EXPECT_EQ(sur->left, surLeft + w);
    EXPECT_EQ(root->width, rootWidth + w);
    // The first strip's controls are still the ones the mixer finds.
    EXPECT_EQ(FindMixerControl(v, kMasterMonoButton, 0xffff, 0), mono1);
    SctrlControl* mono2 = SctrlFindControl(second, kMasterMonoButton, kMasterStripChannel + 1, 0);
    ASSERT_NE(mono2, nullptr);
    EXPECT_EQ(mono2->left - mono1->left, w);
    EXPECT_EQ(mono2->top, mono1->top);
    for (int32_t k = 0; k < 2; ++k)
        EXPECT_NE(SctrlFindControl(second, kMasterVolumeFader, kMasterStripChannel + 1, k), nullptr) << k;
    // Its mono switch is the master's.
    h.Click(Centre(mono2));
    h.Pump();
    EXPECT_TRUE(MasterBusOf(v).bus_Channel.mc_Flags & 0x10000000u);
    EXPECT_EQ(mono2->stateValue, 1);
    // A wave project has no mixer and no master strips.
    const std::string wav = plat::os::ToWindowsPath(qortest::SineWav(dir, "w.wav", 4410, 1, "440", "0.5"));
    ProjektInfo* wave = OpenWaveProjectFile(wav, 32, wav.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(AddMasterStrip(wave), nullptr);
}

TEST_F(MixerWindowTest, MasterFadersLinkAndFxMuteAreDrivenByMouse) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* left = FindMixerControl(v, kMasterVolumeFader, 0xffff, 0);
    SctrlControl* right = FindMixerControl(v, kMasterVolumeFader, 0xffff, 1);
    SctrlControl* link = FindMixerControl(v, kMasterLinkButton, 0xffff, 0);
    SctrlControl* fxMute = FindMixerControl(v, kFxMuteButton, 0xffff, 0);
    ASSERT_TRUE(left && right && link && fxMute);
    EXPECT_TRUE(left->state & ST_SHOWN);
    EXPECT_NEAR(left->value, DbToFaderPosition(0, -70), 1e-6);
    // Unlinked, the left fader moves the left master volume alone.
    DragFader(left, 30);
    EXPECT_LT(left->value, DbToFaderPosition(0, -70));
    EXPECT_NEAR(GetMasterVolume(v, 0), std::pow(10.0, FaderPositionToDb(left->value, -70) / 20.0), 1e-5);
    EXPECT_FLOAT_EQ(GetMasterVolume(v, 1), 1.0f);
    // Linked, the right fader moves both, the left as far on its fader.
    h.Click(Centre(link));
    h.Pump();
    EXPECT_TRUE(MasterBusOf(v).bus_Channel.mc_Flags & 0x1);
    EXPECT_EQ(link->stateValue, 1);
    const double apart = left->value - right->value;
    DragFader(right, 50);
    const float g = GetMasterVolume(v, 1), gl = GetMasterVolume(v, 0);
    EXPECT_NEAR(g, std::pow(10.0, FaderPositionToDb(right->value, -70) / 20.0), 1e-5);
    EXPECT_NEAR(gl, std::pow(10.0, FaderPositionToDb(left->value, -70) / 20.0), 1e-5);
    EXPECT_NEAR(left->value - right->value, apart, 1e-6);
    EXPECT_LT(right->value, DbToFaderPosition(0, -70));
    // "Mute FX" sets and clears the master's FX mute bit.
    h.Click(Centre(fxMute));
    h.Pump();
    EXPECT_TRUE(MasterBusOf(v).bus_Channel.mc_Flags & 0x20);
    EXPECT_EQ(fxMute->stateValue, 1);
    h.Click(Centre(fxMute));
    h.Pump();
    EXPECT_FALSE(MasterBusOf(v).bus_Channel.mc_Flags & 0x20);
    // "Norm" without peaks of a playback tells so and changes nothing.
    SctrlControl* norm = FindMixerControl(v, kMasterNormButton, 0xffff, 0);
    ASSERT_NE(norm, nullptr);
    ResetMasterMaximum();
    h.AnswerModal(pw::IDOK);
    h.Click(Centre(norm));
    h.Pump();
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("without playback peak data"), std::string::npos);
    EXPECT_FLOAT_EQ(GetMasterVolume(v, 1), g);
    // With peaks of -3 and -6 dB the linked faders both take the louder side.
    MasterMaxDb[0] = -3.0, MasterMaxDb[1] = -6.0;
    h.Click(Centre(norm));
    h.Pump();
    EXPECT_NEAR(GetMasterVolume(v, 0), gl * std::pow(10.0, 3.0 / 20.0) * 0.99, 1e-5);
    EXPECT_NEAR(GetMasterVolume(v, 1), g * std::pow(10.0, 3.0 / 20.0) * 0.99, 1e-5);
    EXPECT_NEAR(right->value, GainToFaderPosition(GainValueOfLinear(GetMasterVolume(v, 1)), -70), 1e-3);
    EXPECT_LT(MasterMaxDb[1], -99.0);  // the peaks start again
    // The FFT filter switch without an FFT filter in the master chain shows on; the
    // equalizer switch follows the bypass bit.
    SctrlControl* fft = FindMixerControl(v, kMasterFftButton, 0xffff, 0);
    SctrlControl* eq = FindMixerControl(v, kMasterEqButton, 0xffff, 0);
    ASSERT_TRUE(fft && eq);
    h.Click(Centre(fft));
    h.Pump();
    EXPECT_EQ(fft->stateValue, 1);
    // Its "Edit" (switch on, edit, off again unless active): the master chain is there
    // and the switch shows the slot's state after the editor.
    h.Click(Centre(FindMixerControl(v, kMasterFftEdit, 0xffff, 0)));
    h.Pump();
    EXPECT_NE(ChannelSlots(MasterBusOf(v).bus_Channel.mc_EffectChain), nullptr);
    EXPECT_EQ(fft->stateValue, GetMasterEffectSlotState(v, 32, -2) > 0 ? 1 : 0);
    const bool eqOn = eq->stateValue != 0;
    h.Click(Centre(eq));
    h.Pump();
    EXPECT_EQ((MasterBusOf(v).bus_Channel.mc_Flags & 0x400000) != 0, eqOn);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer-master", qortest::ShotCheck::Drawn));
}

TEST_F(MixerWindowTest, SnapshotButtonsStoreRecallAndChangeBank) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* snap = FindMixerControl(v, kSnapshotButton, 0xffff, 2);
    ASSERT_NE(snap, nullptr);
    EXPECT_STREQ(snap->text, "3");
    // An empty snapshot button stores the mixer; its name becomes "Snap 3".
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    const int32_t stored = t0->si_MixChannel.mc_Volume;
    h.Click(Centre(snap));
    h.Pump();
    EXPECT_TRUE(v->pi_Snapshots[2].ms_Flags & 0x1);
    EXPECT_STREQ(v->pi_Snapshots[2].ms_Name, "Snap 3");
    EXPECT_STREQ(snap->text, "3");
    EXPECT_EQ(snap->stateValue, 1);
    SctrlControl* name = FindMixerControl(v, kSnapshotName, 0xffff, 2);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->text, "Snap 3");
    // The fader moved, then the stored snapshot recalled: level and fader come back.
    const int32_t handleY = fader->top + static_cast<int32_t>((fader->height - fader->geom[2]) * (1 - fader->value)) +
                            fader->geom[2] / 2;
    const int32_t x = (fader->left + fader->right) / 2;
    h.MouseDown(Screen(x, handleY));
    for (int dy = 5; dy <= 40; dy += 5) h.MouseMove(Screen(x, handleY + dy));
    h.MouseUp(Screen(x, handleY + 40));
    h.Pump();
    t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(t0->si_MixChannel.mc_Volume, stored);
    h.Click(Centre(snap));
    h.Pump();
    t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, stored);
    EXPECT_EQ(GetLastRecalledSnapshot(v), 3);
    fader = FindMixerControl(v, kVolumeFader, 0, 0);
    EXPECT_NEAR(fader->value, GainToFaderPosition(stored, -70), 1e-6);
    // The recalled snapshot's name is highlighted; a name typed into the field (at
    // most 29 characters kept) becomes the snapshot's name.
    EXPECT_NE(name->textColor, FindMixerControl(v, kSnapshotName, 0xffff, 1)->textColor);
    h.Advance(1000);
    h.DoubleClick(Centre(name));
    h.Pump();
    h.Key('A', plat::win::Harness::kCtrl);
    h.Text("Verse with a name longer than it may be");
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_STREQ(v->pi_Snapshots[2].ms_Name, "Verse with a name longer than");
    EXPECT_STREQ(name->text, "Verse with a name longer than");
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer-snapshot-names", qortest::ShotCheck::Drawn));
    // The view slot buttons: the first shown strip stored, scrolled away and recalled.
    SctrlControl* view = FindMixerControl(v, kSnapshotScreen, 0xffff, 1);
    ASSERT_NE(view, nullptr);
    ScrollMixerStrips(v, 2, 0);
    const int32_t first = GetMixerFirstVisible(v);
    h.Click(Centre(view));
    h.Pump();
    EXPECT_EQ(view->stateValue, 1);
    ASSERT_NE(GetMixerViewSlot(v, 2), nullptr);
    EXPECT_TRUE(GetMixerViewSlot(v, 2)->flags & 1);
    EXPECT_EQ(GetMixerViewSlot(v, 2)->firstStrip, first);
    // Scrolled back, moved and with the EQ band hidden, the recall brings the first
    // strip back only: the window keeps its new place and the band stays hidden.
    ScrollMixerStrips(v, 0, 0);
    EXPECT_EQ(GetMixerFirstVisible(v), 0);
    const pw::HWND mixer = GetMixerWindow(nullptr);
    pw::RECT storedAt{};
    pw::GetWindowRect(mixer, &storedAt);
    pw::SetWindowPos(mixer, nullptr, storedAt.left + 100, storedAt.top + 60, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    SetMixerBandHidden(v, kHideEqButton, true);
    h.Pump();
    pw::RECT moved{};
    pw::GetWindowRect(mixer, &moved);
    ASSERT_NE(moved.left, storedAt.left);
    h.Click(Centre(view));
    h.Pump();
    EXPECT_EQ(GetMixerFirstVisible(v), first);
    pw::RECT recalled{};
    pw::GetWindowRect(mixer, &recalled);
    EXPECT_EQ(recalled.left, moved.left);
    EXPECT_EQ(recalled.top, moved.top);
    StoreMixerView(v, 3);
    EXPECT_TRUE(GetMixerViewSlot(v, 3)->hiddenFlags & 0x2000);
    SetMixerBandHidden(v, kHideEqButton, false);
    h.Pump();
    StoreRecallViewSlot(v, 1, -1);
    EXPECT_FALSE(GetMixerViewSlot(v, 2)->flags & 1);
    EXPECT_EQ(view->stateValue, 0);
    // "Next Bank" from the button's menu shows snapshots 9 to 16; "Previous Bank" goes back.
    PickFromNextMenu("Next Bank");
    h.Click(Centre(snap), 1);
    h.Pump();
    EXPECT_EQ(GetSnapshotBank(v), kVisibleSnapshots);
    EXPECT_STREQ(snap->text, "11");
    EXPECT_EQ(snap->stateValue, 0);
    h.Advance(1000);
    PickFromNextMenu("Previous Bank");
    h.Click(Centre(snap), 1);
    h.Pump();
    EXPECT_EQ(GetSnapshotBank(v), 0);
    EXPECT_STREQ(snap->text, "3");
    // The same menu loads, saves and deletes this snapshot and offers the mixer files
    // and the last mixer; "Delete Snapshot" clears its image and name.
    ASSERT_TRUE(v->pi_Snapshots[2].ms_Flags & 1);
    std::vector<uint32_t> offered;
    h.Advance(1000);
    h.AnswerModalWith([&offered](pw::HWND) {
        pw::HMENU m = CurrentTrackedPopup();
        for (int i = 0; i < pw::GetMenuItemCount(m); ++i) offered.push_back(pw::GetMenuItemID(m, i));
        qortest::PickTrackedMenuItem(qortest::PositionOfCommand(m, 39712));
    });
    h.Click(Centre(snap), 1);
    h.Pump();
    for (const uint32_t id : {39710u, 39711u, 39712u, 39796u, 39797u, 39792u, 39793u, 39795u, 39821u})
        EXPECT_NE(std::find(offered.begin(), offered.end(), id), offered.end()) << id;
    EXPECT_FALSE(v->pi_Snapshots[2].ms_Flags & 1);
    EXPECT_STREQ(v->pi_Snapshots[2].ms_Name, "");
    EXPECT_EQ(v->pi_Snapshots[2].ms_Image, nullptr);
}

// With a surface model that sends fader feedback, a mixer fader's change sends its word
// and the transport window's position slider and shuttle send none.
TEST_F(MixerWindowTest, TheTransportWindowsSlidersSendNoSurfaceFeedback) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    RemoteHooks& rh = GetRemoteHooks();
    const auto partner = rh.sendPartner;
    std::vector<uint32_t> words;
    rh.sendPartner = [&](int32_t word) { words.push_back(static_cast<uint32_t>(word)); };
    SetControllerModel(0x1000B);  // model 11, plain feedback
    ASSERT_NE(GetRemoteModel().feedbackMode, 0);
    for (int32_t id : {kTransportPosition, kTransportShuttle}) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, 0);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_TRUE(rh.transportWindowControl(c)) << id;
        SendControlFeedback(c, 0.75);
    }
    EXPECT_TRUE(words.empty());
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    ASSERT_NE(fader, nullptr);
    EXPECT_FALSE(rh.transportWindowControl(fader));
    SendControlFeedback(fader, 0.75);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(DecodeRemoteWord(words[0]).action, 16 + fader->channel - GetRemoteHooks().firstChannel() + 1);
    EXPECT_EQ(DecodeRemoteWord(words[0]).value, static_cast<int32_t>(0.75 * 127));
    rh.sendPartner = partner;
    SetControllerModel(0);
}

TEST_F(MixerWindowTest, TransportControlOpensTheConsoleWhosePlayButtonStartsPlayback) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    char caption[64] = "";
    pw::GetWindowText(w, caption, sizeof caption);
    EXPECT_STREQ(caption, "Transport Console");
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, w, "transport-console", qortest::ShotCheck::Drawn));
    SctrlControl* play = SctrlFindControl(GetTransportRoot(), kTransportPlay, 0xffff, 0);
    ASSERT_NE(play, nullptr);
    pw::POINT p{(play->left + play->right) / 2, (play->top + play->bottom) / 2};
    pw::ClientToScreen(w, &p);
    h.Click(p);
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    EXPECT_EQ(GetPlayProject(), v);
    EXPECT_EQ(play->stateValue, 1);
    // While playing, the position display shows the position heard, not the cursor.
    for (int i = 0; i < 200 && GetPlayPosition(v) < 2000; ++i) {
        h.Advance(20);
        h.Pump();
    }
    ASSERT_GE(GetPlayPosition(v), 2000);
    UpdateTransportDisplays();
    char heard[64] = "", cursor[64] = "";
    FormatTransportPosition(v, GetPlayPosition(v), false, heard, sizeof heard);
    FormatTransportPosition(v, v->pi_RangeInfo.ri_Left, false, cursor, sizeof cursor);
    ASSERT_STRNE(heard, cursor);
    SctrlControl* shown = SctrlFindControl(GetTransportRoot(), kTransportStartDisplay, 0xffff, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->text, heard);
    SctrlControl* stop = SctrlFindControl(GetTransportRoot(), kTransportStop, 0xffff, 0);
    pw::POINT s{(stop->left + stop->right) / 2, (stop->top + stop->bottom) / 2};
    pw::ClientToScreen(w, &s);
    h.Click(s);
    // The play thread lets the units go; the button follows.
    for (int i = 0; i < 200 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(play->stateValue, 0);
    // Closing stores the placement in the settings' Factors; the console opens there again.
    pw::SetWindowPos(w, nullptr, 123, 87, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    h.Pump();
    pw::RECT placed{};
    pw::GetWindowRect(w, &placed);
    Command(kTransportCommand);
    h.Pump();
    EXPECT_FALSE(IsTransportConsoleOpen());
    EXPECT_EQ(GetSettings().TransportWindowLeft, placed.left);
    EXPECT_EQ(GetSettings().TransportWindowTop, placed.top);
    EXPECT_EQ(GetSettings().TransportWindowRight, placed.right);
    Command(kTransportCommand);
    h.Pump();
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::RECT again{};
    pw::GetWindowRect(GetTransportWindow(), &again);
    EXPECT_EQ(again.left, placed.left);
    EXPECT_EQ(again.top, placed.top);
}
}  // namespace

TEST_F(MixerWindowTest, APreFaderAuxSendTurnedOnTheStripIsHeardThroughItsBus) {
    // Track 4 is an AUX bus; track 1's first send finds it by itself.
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) {
        SampleInfo* bus = NextOf(NextOf(NextOf(HeadOf<SampleInfo>(&p->pi_TrackList))));
        bus->si_BusFlags |= ROUTE_AUX;
        std::snprintf(bus->si_TrackName, sizeof bus->si_TrackName, "Reverb Hall");
    }));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* knob = FindMixerControl(v, kAuxKnob, 0, 0);
    ASSERT_NE(knob, nullptr);
    TurnKnob(knob, 0.4);
    bool pre = true;
    EXPECT_EQ(GetTrackSend(v, t0, 0, &pre), 3);
    EXPECT_FALSE(pre);
    ASSERT_NE(t0->si_MixChannel.mc_Sends, nullptr);
    EXPECT_EQ(t0->si_MixChannel.mc_Sends->sl_Count, 4);
    const float level = SendEntryLevel(t0->si_MixChannel.mc_Sends->sl_Entries[0]);
    EXPECT_NEAR(level, 2 * knob->value, 1e-4);
    EXPECT_GT(level, 0.3f);
    EXPECT_LT(level, 0.99f);
    // The destination button names the bus (its first nine characters).
    EXPECT_STREQ(FindMixerControl(v, kAuxDestButton, 0, 0)->text, "Reverb Ha");
    EXPECT_EQ(FindMixerControl(v, kAuxDestButton, 0, 0)->stateValue, 1);
    // The send's menu (right click on the knob) switches it to pre-fader.
    h.AnswerModalWith([](pw::HWND) {
        qortest::PickTrackedMenuItem(qortest::PositionOfCommand(CurrentTrackedPopup(), kAuxPreFaderCommand));
    });
    h.Click(Centre(knob), 1);
    h.Pump();
    GetTrackSend(v, t0, 0, &pre);
    EXPECT_TRUE(pre);
    // The mouse resting on the send's destination button: the project's tooltip shows
    // the send's help (the track, the level, the bus and that it goes pre-fader).
    h.MouseMove(Centre(FindMixerControl(v, kAuxDestButton, 0, 0)));
    h.MouseMove(Centre(FindMixerControl(v, kAuxDestButton, 0, 0)));
    CToolTip* tip = ProjectToolTip(v);
    ASSERT_NE(tip, nullptr);
    // The tip shows once the mouse has rested for the hover time; under a heavy load a
    // paint of the playing mixer can come between, so the rest is given a few times.
    for (int rest = 0; rest < 5 && !(tip->Flags() & TTS_VISIBLE); ++rest) {
        if (rest > 0) {
            POINT aside = Centre(FindMixerControl(v, kAuxDestButton, 0, 0));
            ++aside.x;
            h.MouseMove(aside);
            h.MouseMove(Centre(FindMixerControl(v, kAuxDestButton, 0, 0)));
        }
        h.Advance(1000);
        h.Pump();
    }
    char help[512] = "";
    pw::GetWindowText(tip->Handle(), help, sizeof help);
    const std::string shown = help;
    EXPECT_EQ(shown.rfind("Track 1 ", 0), 0u) << shown;
    EXPECT_NE(shown.find(" -> Reverb Hall (Pre)"), std::string::npos) << shown;
    EXPECT_TRUE(tip->Flags() & TTS_VISIBLE) << shown;
    // Track 1's fader pulled to "off": only the pre-fader send still carries it.
    DragFader(FindMixerControl(v, kVolumeFader, 0, 0), 400);
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, -32768);
    const qortest::WavData a = qortest::ReadWav(dir.File("a.wav"));
    const qortest::WavData c = qortest::ReadWav(dir.File("c.wav"));
    ExpectPlayed(*this, "sent.VIP", [&](int64_t f, int ch) { return a.At(f, ch) * level + c.At(f, ch); });
}

TEST_F(MixerWindowTest, ASendKnobAboveItsMiddleRaisesTheSendUpToSixDecibels) {
    // a.wav at 0.2 so that twice it plus c.wav stays below full scale; track 4 the AUX bus.
    ASSERT_NO_FATAL_FAILURE(Open(qortest::SineWav(dir, "a.wav", kFrames, 2, "440", "0.2"), [](ProjektInfo* p) {
        NextOf(NextOf(NextOf(HeadOf<SampleInfo>(&p->pi_TrackList))))->si_BusFlags |= ROUTE_AUX;
    }));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* knob = FindMixerControl(v, kAuxKnob, 0, 0);
    ASSERT_NE(knob, nullptr);
    // The level is twice the knob's position, shown in dB, and a refresh keeps the knob where it was.
    for (double target : {0.8, 0.9, 1.0}) {
        h.Advance(600);  // each turn a press of its own, not a double click
        TurnKnob(knob, target);
        const double p = knob->value;
        EXPECT_NEAR(p, target, 0.03) << target;
        ASSERT_NE(t0->si_MixChannel.mc_Sends, nullptr);
        const float level = SendEntryLevel(t0->si_MixChannel.mc_Sends->sl_Entries[0]);
        EXPECT_NEAR(level, 2 * p, 1e-4) << target;
        char shown[16], text[52];
        std::snprintf(shown, sizeof shown, "%.1f", 20 * std::log10(2 * p));
        knob->formatValue(knob, p, text);
        EXPECT_STREQ(text, shown) << target;
        UpdateMixer(v);
        EXPECT_NEAR(FindMixerControl(v, kAuxKnob, 0, 0)->value, p, 1e-4) << target;
    }
    const float level = SendEntryLevel(t0->si_MixChannel.mc_Sends->sl_Entries[0]);
    EXPECT_GT(level, 1.9f);
    // Pre-fader, with the track's own fader off: what plays is the send alone, a.wav times the level.
    h.AnswerModalWith([](pw::HWND) {
        qortest::PickTrackedMenuItem(qortest::PositionOfCommand(CurrentTrackedPopup(), kAuxPreFaderCommand));
    });
    h.Click(Centre(knob), 1);
    h.Pump();
    DragFader(FindMixerControl(v, kVolumeFader, 0, 0), 400);
    ASSERT_EQ(t0->si_MixChannel.mc_Volume, -32768);
    const qortest::WavData a = qortest::ReadWav(dir.File("a.wav"));
    const qortest::WavData c = qortest::ReadWav(dir.File("c.wav"));
    ExpectPlayed(*this, "loud.VIP", [&](int64_t f, int ch) { return a.At(f, ch) * level + c.At(f, ch); });
}

TEST_F(MixerWindowTest, ASoloClickedOnARoutedTrackPlaysItsBusChainOnly) {
    // Track 1 (a.wav) feeds submix bus 2, which feeds submix bus 4; track 3 plays c.wav.
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) {
        SampleInfo* t0 = HeadOf<SampleInfo>(&p->pi_TrackList);
        SampleInfo* t1 = NextOf(t0);
        SampleInfo* t3 = NextOf(NextOf(t1));
        t0->si_BusFlags |= ROUTE_TO_BUS, t0->si_OutputTarget = 1;
        t1->si_BusFlags |= ROUTE_BUS | ROUTE_TO_BUS, t1->si_OutputTarget = 3;
        t3->si_BusFlags |= ROUTE_BUS;
    }));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.Click(Centre(FindMixerControl(v, kSoloButton, 0, 0)));
    h.Pump();
    std::string soloed;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
        if (t->si_TrackFlags & 0x4) soloed += std::to_string(i + 1);
    EXPECT_EQ(soloed, "124");
    EXPECT_EQ(FindMixerControl(v, kSoloButton, 1, 0)->stateValue, 1);
    EXPECT_EQ(FindMixerControl(v, kSoloButton, 2, 0)->stateValue, 0);
    const qortest::WavData a = qortest::ReadWav(dir.File("a.wav"));
    ExpectPlayed(*this, "solo.VIP", [&](int64_t f, int ch) { return a.At(f, ch); });
}

int SetTrackChannels(SampleInfo* track, int32_t count);  // the track's further channels (project chunks)

// A bypass change reported by the surround sub-form of an editor opened inside the
// track's channel group refreshes the AUX controls of the track's strip: a send knob
// whose picture went stale shows the send's level again.
TEST_F(MixerWindowTest, ASubFormBypassChangeRefreshesTheTracksAuxControls) {
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) {
        NextOf(NextOf(NextOf(HeadOf<SampleInfo>(&p->pi_TrackList))))->si_BusFlags |= ROUTE_AUX;
    }));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* knob = FindMixerControl(v, kAuxKnob, 0, 0);
    ASSERT_NE(knob, nullptr);
    TurnKnob(knob, 0.4);
    ASSERT_NE(t0->si_MixChannel.mc_Sends, nullptr);
    const double shown = SendEntryLevel(t0->si_MixChannel.mc_Sends->sl_Entries[0]) / 2.0;
    ASSERT_GT(shown, 0.1);
    SetTrackEffectChain(v, t0, nullptr, -1);
    // The FFT filter's editor and the dynamics effect's editor, each in its group.
    for (const int32_t id : {202, 236}) {
        SCOPED_TRACE(id);
        CAEChannelGrouperChain* grouper = nullptr;
        if (id == 236) {
            // A bus effect's channel group lives on a surround track.
            SetTrackChannels(t0, 6);
            h.Pump();
            grouper = GetTrackGrouper(v, t0, id, true);
            knob = FindMixerControl(v, kAuxKnob, 0, 0);
            ASSERT_NE(knob, nullptr);
        } else {
            const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, 44100, 2};
            grouper = dynamic_cast<CAEChannelGrouperChain*>(CreateEffect(203, &info));
            ASSERT_NE(grouper, nullptr);
            ASSERT_EQ(qortest::TrackChain(t0)->Append(grouper), 0);
        }
        ASSERT_NE(grouper, nullptr);
        CAudioEffect* edited = id == 236 ? grouper
                               : grouper->GetChildAt(0) ? grouper->GetChildAt(0)->FindFirst(id, kFindIntoGroupers | kFindNoCreate)
                                                        : nullptr;
        ASSERT_NE(edited, nullptr);
        double before = -1, after = -1;
        h.AnswerModalWith([&](pw::HWND dlg) {
            knob->value = 0.0;  // the strip's picture out of step with the send
            before = knob->value;
            pw::SendMessage(dlg, kSurroundFormMessage, static_cast<pw::WPARAM>(-1), kFormBypassChanged);
            after = knob->value;
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        EditorRequest request{3, 0, 0, grouper, -1};
        edited->OpenEditor(&request);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(before, 0.0);
        EXPECT_NEAR(after, shown, 1e-6);
    }
    ClearTrackEffects(t0);
}

TEST_F(MixerWindowTest, ASendWithoutABusAfterItsTrackMakesANewAuxBus) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    TurnKnob(FindMixerControl(v, kAuxKnob, 0, 0), 0.4);
    h.Pump();
    // The knob went back to 0 and a fifth track, an AUX bus, was appended.
    EXPECT_EQ(FindMixerControl(v, kAuxKnob, 0, 0)->value, 0.0);
    EXPECT_EQ(GetTrackSend(v, t0, 0, nullptr), -1);
    int32_t tracks = 0;
    SampleInfo* last = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) ++tracks, last = t;
    ASSERT_EQ(tracks, 5);
    EXPECT_TRUE(last->si_BusFlags & ROUTE_AUX);
    ASSERT_NE(FindMixerControl(v, kAuxKnob, 4, 0), nullptr);
    // Turned again, the send takes the new bus.
    TurnKnob(FindMixerControl(v, kAuxKnob, 0, 0), 0.4);
    EXPECT_EQ(GetTrackSend(v, t0, 0, nullptr), 4);
    // "AUX Reset" frees every send.
    h.Click(Centre(FindMixerControl(v, kAuxResetButton, 0xffff, 0)));
    h.Pump();
    EXPECT_EQ(t0->si_MixChannel.mc_Sends, nullptr);
    EXPECT_EQ(FindMixerControl(v, kAuxKnob, 0, 0)->value, 0.0);
}

TEST_F(MixerWindowTest, TrackAuxSendsFromTheSendsMenuOpensTheRoutingDialogThatSetsTheSends) {
    // Tracks 2 and 4 are AUX buses; track 3 is not.
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) {
        SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&p->pi_TrackList));
        t1->si_BusFlags |= ROUTE_AUX;
        std::snprintf(t1->si_TrackName, sizeof t1->si_TrackName, "Plate");
        NextOf(NextOf(t1))->si_BusFlags |= ROUTE_AUX;
        NextOf(NextOf(t1))->si_TrackName[0] = 0;
    }));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    std::string caption, label0, label1, info;
    bool nextEnabled = true;
    h.AnswerModalWith([](pw::HWND) {
        qortest::PickTrackedMenuItem(qortest::PositionOfCommand(CurrentTrackedPopup(), kAuxRoutingCommand));
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        caption = text;
        pw::GetWindowText(pw::GetDlgItem(dlg, 34520), text, sizeof text);
        label0 = text;
        pw::GetWindowText(pw::GetDlgItem(dlg, 34521), text, sizeof text);
        label1 = text;
        nextEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1078));
        // The second bus's level typed, its pre-fader switch ticked.
        pw::SetDlgItemText(dlg, 34501, "-6");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(34501, pw::EN_KILLFOCUS),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 34501)));
        h.Click(h.Centre(pw::GetDlgItem(dlg, 34441)));
        h.Pump();
        pw::GetWindowText(pw::GetDlgItem(dlg, 3802), text, sizeof text);
        info = text;
        ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, dlg, "aux_routing", qortest::ShotCheck::Drawn));
        // Cancel keeps the changes made.
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    h.Click(Centre(FindMixerControl(v, kAuxKnob, 0, 0)), 1);
    h.Pump();
    EXPECT_EQ(caption, "Track AUX Send Routing - Mixer Track 1");
    EXPECT_EQ(label0, "Plate");
    EXPECT_EQ(label1, "Track 4");
    EXPECT_FALSE(nextEnabled);
    EXPECT_EQ(info, "Track:  \t1 AUX Sends active, 1 AUX Sends Pre Fader");
    SendList* l = t0->si_MixChannel.mc_Sends;
    SendEntry* e = FindSendEntry(&l, 3, false, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(SendEntryLevel(*e), 0.501187f, 2e-5);
    EXPECT_TRUE(e->se_Flags & kSendEntryPreFader);
    // The strip's knob shows the send the dialog made.
    EXPECT_NEAR(FindMixerControl(v, kAuxKnob, 0, 0)->value, SendEntryLevel(*e) / 2, 1e-6);
}

// The effect kinds of the track slots are found in the track's chain or made there,
// and the track menu's checks follow their switches.
TEST_F(MixerWindowTest, TrackEffectSlotsFindOrMakeTheirEffectInTheTrackChain) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_TRUE(GetTrackMenuHooks().effectSlotState);
    for (const int32_t kind : {35, 32, 4, 37, 83}) {
        SCOPED_TRACE(kind);
        CAudioEffect* e = GetTrackEffectOfKind(v, t0, kind, true);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetEffectId(), EffectIdOfKind(kind));
        EXPECT_EQ(GetTrackEffectOfKind(v, t0, kind, false), e);
        EXPECT_EQ(GetEffectSlotState(v, t0, kind, 1, 0), 1);
        EXPECT_EQ(GetTrackMenuHooks().effectSlotState(v, t0, kind), 1);
        EXPECT_EQ(GetEffectSlotState(v, t0, kind, 0, 0), 0);
        EXPECT_EQ(GetTrackMenuHooks().effectSlotState(v, t0, kind), 0);
    }
    EXPECT_EQ(GetTrackEffectOfKind(v, t0, 2, true), nullptr);  // the EQ lives in the channel record
    EXPECT_EQ(EditTrackEffectSlot(v, t0, 200, 0, 0), 0);
    EXPECT_EQ(EditTrackEffectSlot(v, nullptr, 35, 0, 0), 0);
}

// What the render engine and the document's menus reach through the start-up's
// entries: the meters of shown strips, the further channels of a multi-output
// track, and the snapshot menu's load, save and delete.
TEST_F(MixerWindowTest, TheStartUpEntriesReachTheMixersMetersChannelsAndSnapshots) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    auto shown = GetTrackRenderHooks().trackMeterShown;
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown(v, t0, 0));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_TRUE(shown(v, t0, 0));
    EXPECT_TRUE(shown(v, t0, 3));
    EXPECT_FALSE(shown(v, t0, 4));
    ChannelEffectHooks& ch = GetChannelEffectHooks();
    ASSERT_TRUE(ch.GetFurtherChannelCount && ch.GetFurtherChannel);
    EXPECT_EQ(ch.GetFurtherChannelCount(v, t0), 0);
    EXPECT_EQ(ch.GetFurtherChannel(v, t0, 1), nullptr);
    auto snapshot = GetTrackMenuHooks().mixerSnapshot;
    ASSERT_NE(snapshot, nullptr);
    snapshot(v, 21, 5, 1);
    EXPECT_TRUE(v->pi_Snapshots[5].ms_Flags & 1);
    EXPECT_STREQ(v->pi_Snapshots[5].ms_Name, "Snap 6");
    const int32_t kept = t0->si_MixChannel.mc_Volume;
    t0->si_MixChannel.mc_Volume = 1000;
    snapshot(v, 21, 5, 0);
    EXPECT_EQ(HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Volume, kept);
    snapshot(v, 21, 5, 2);
    EXPECT_FALSE(v->pi_Snapshots[5].ms_Flags & 1);
    EXPECT_NE(GetEditCommandHooks().releaseChannelEffects, nullptr);
    // The limiter of a multiband dynamics in the track's chain: asked, made on,
    // switched off (each answering whether it plays afterwards); an effect in no chain
    // has none.
    RealtimeEditorHooks& rt = GetRealtimeEditorHooks();
    ASSERT_TRUE(rt.switchChainLimiter && rt.editChainLimiter);
    CAudioEffect* multiband = GetTrackEffectOfKind(v, t0, 37, true);
    ASSERT_NE(multiband, nullptr);
    EXPECT_EQ(rt.switchChainLimiter(multiband, 0), 0);
    EXPECT_EQ(rt.switchChainLimiter(multiband, -2), 0);
    EXPECT_EQ(rt.switchChainLimiter(multiband, 1), 1);
    EXPECT_EQ(rt.switchChainLimiter(multiband, -2), 1);
    CAudioEffect* limiter = GetTrackEffectOfKind(v, t0, 76, false);
    ASSERT_NE(limiter, nullptr);
    EXPECT_TRUE(limiter->IsOn());
    EXPECT_EQ(rt.switchChainLimiter(multiband, 0), 0);
    EXPECT_FALSE(limiter->IsOn());
    EXPECT_EQ(rt.switchChainLimiter(multiband, 7), 0);
    const EffectCreateInfo info{0, 0, 0, 44100, 0};
    CAudioEffect* loose = CreateEffect(234, &info);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(rt.switchChainLimiter(loose, 1), 0);
    delete loose;
    // The master volumes reach the monitoring of tracks on the master's output.
    float left = 0, right = 0;
    ASSERT_NE(GetAsioHooks().masterBusGains, nullptr);
    EXPECT_TRUE(GetAsioHooks().masterBusGains(v, ProjektMasterBus(v)->bus_Output, &left, &right));
    EXPECT_FLOAT_EQ(left, GetMasterVolume(v, 0));
    EXPECT_FALSE(GetAsioHooks().masterBusGains(v, ProjektMasterBus(v)->bus_Output + 1, &left, &right));
}

// "Mixer Setup" opens the project's mixer setup dialog: a track added with its "+"
// and the surround master asked for make the tracks and the surround bus, every
// track routed to it; the stereo master alone routes them back to the device.
TEST_F(MixerWindowTest, MixerSetupButtonOpensTheSetupDialogThatAddsTracksAndTheSurroundMaster) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* button = FindMixerControl(v, kMixerSetupButton, 0xffff, 0);
    ASSERT_NE(button, nullptr);
    auto count = [this] {
        int32_t n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) ++n;
        return n;
    };
    std::string caption, tracks;
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        caption = text;
        pw::GetWindowText(pw::GetDlgItem(dlg, 768), text, sizeof text);
        tracks = text;
        ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, dlg, "mixer_setup", qortest::ShotCheck::Drawn));
        h.Click(h.Centre(pw::GetDlgItem(dlg, 124)));
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(dlg, 4482)));  // stereo master off
        h.Click(h.Centre(pw::GetDlgItem(dlg, 4483)));  // surround master on
        h.Click(h.Centre(pw::GetDlgItem(dlg, 767)));   // the advanced limiter flavour
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(dlg, 1)));
    });
    h.Click(Centre(button));
    h.Pump();
    EXPECT_EQ(caption, "Project Mixer Setup");
    EXPECT_EQ(tracks, "4");
    // The fifth track, then the surround bus, every other track routed to it.
    ASSERT_EQ(count(), 6);
    SampleInfo* bus = HeadOf<SampleInfo>(&v->pi_TrackList);
    for (int i = 0; i < 5; ++i) bus = NextOf(bus);
    EXPECT_TRUE(bus->si_BusFlags & ROUTE_BUS);
    EXPECT_GT(bus->si_ChannelCount, 0);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t != bus; t = NextOf(t)) {
        EXPECT_TRUE(t->si_BusFlags & ROUTE_TO_BUS);
        EXPECT_EQ(t->si_OutputTarget, 5);
    }
    EXPECT_EQ(ProjektMasterBus(v)->bus_Output, -2);
    // The flavour goes into the second flags word; the project stays a virtual one.
    EXPECT_TRUE(v->pi_Flags2 & 0x40000000u);
    EXPECT_TRUE(v->pi_Flags & PF_VIRTUAL);
    // Back to the stereo master: the tracks play to the default device again.
    h.AnswerModalWith([&](pw::HWND dlg) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, 4483)));
        h.Click(h.Centre(pw::GetDlgItem(dlg, 4482)));
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(dlg, 1)));
    });
    h.Click(Centre(button));
    h.Pump();
    EXPECT_EQ(count(), 6);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t != bus; t = NextOf(t))
        EXPECT_FALSE(t->si_BusFlags & ROUTE_TO_BUS);
    EXPECT_GE(ProjektMasterBus(v)->bus_Output, 0);
}

// "Effect Routing" of a track, reached from the mixer setup's "Tracks/Busses": the
// FX inserts expanded by their row's on/off and moved down swap with the first
// order row after the inserts, the selection staying on them; on/off of an absent
// insert makes it, switched off; Cancel puts the track's order back, OK keeps it.
TEST_F(MixerWindowTest, EffectRoutingFromTheMixerSetupMovesTheInsertsAndCancelRestoresTheOrder) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    uint8_t* order = t0->si_MixChannel.mc_EffectOrder;
    std::memset(order, 0, 20);
    const uint8_t start[12] = {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73};
    std::memcpy(order, start, sizeof start);
    FxInsertsExpanded() = false;
    auto rowText = [](pw::HWND list, int row) {
        pw::LVITEM it;
        it.iItem = row;
        it.mask = pw::LVIF_TEXT;
        pw::SendMessage(list, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&it));
        return it.text;
    };
    auto selectRow = [](pw::HWND list, int row) {
        const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            pw::LVITEM st;
            st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
            st.state = i == row ? st.stateMask : 0;
            pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&st));
        }
    };
    auto selected = [](pw::HWND list) {
        return static_cast<int>(pw::SendMessage(list, pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(-1), pw::LVNI_SELECTED));
    };
    std::string caption, insertRow, insertRowAfter, movedSelection;
    int insertImage = -1, insertImageAfter = -1;
    int rowsExpanded = 0;
    uint8_t seenInDialog[20] = {};
    CAudioEffect* madeInDialog = nullptr;
    auto throughSetup = [&](const std::function<void(pw::HWND)>& routing) {
        h.AnswerModalWith([&, routing](pw::HWND setup) {
            h.AnswerModalWith(routing);
            h.Click(h.Centre(pw::GetDlgItem(setup, 117)));
            h.Pump();
            h.Click(h.Centre(pw::GetDlgItem(setup, 2)));
        });
        h.Click(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)));
        h.Pump();
    };
    throughSetup([&](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        caption = text;
        pw::HWND list = pw::GetDlgItem(dlg, 1007);
        // Row 6 is "FX Inserts": its on/off expands the seven inserts below it.
        selectRow(list, 6);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 514)));
        h.Pump();
        rowsExpanded = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        insertRow = rowText(list, 7);
        insertImage = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMIMAGE, 7, 0));
        // On/off of the absent first insert makes it, switched off.
        selectRow(list, 7);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 514)));
        h.Pump();
        insertRowAfter = rowText(list, 7);
        insertImageAfter = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMIMAGE, 7, 0));
        // "FX Inserts" moved down.
        selectRow(list, 6);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 117)));
        h.Pump();
        movedSelection = rowText(list, selected(list));
        std::memcpy(seenInDialog, order, 20);
        madeInDialog = GetTrackEffectOfKind(v, t0, 35, false);
        ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, dlg, "effect_routing", qortest::ShotCheck::Drawn));
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    EXPECT_EQ(caption, "Effect Routing - Mixer Track 1");
    EXPECT_EQ(rowsExpanded, 12 + 7);
    // The row's picture tells the state (3 absent, 0 off); its text is the name alone.
    EXPECT_EQ(insertRow, "    Dehisser");
    EXPECT_EQ(insertImage, 3);
    EXPECT_EQ(insertImageAfter, 0);
    EXPECT_EQ(insertRowAfter, insertRow);
    ASSERT_NE(madeInDialog, nullptr);
    CAudioEffect* made = GetTrackEffectOfKind(v, t0, 35, false);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->IsOn());
    EXPECT_NE(movedSelection.find("FX Inserts"), std::string::npos) << movedSelection;
    EXPECT_EQ(seenInDialog[6], 39);
    EXPECT_EQ(seenInDialog[7], 200);
    // Cancel put the order back; the effect made stays.
    EXPECT_EQ(std::memcmp(order, start, sizeof start), 0);
    EXPECT_EQ(GetTrackEffectOfKind(v, t0, 35, false), made);
    // The same move with OK is kept.
    throughSetup([&](pw::HWND dlg) {
        pw::HWND list = pw::GetDlgItem(dlg, 1007);
        selectRow(list, 6);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 117)));
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(dlg, 1)));
    });
    EXPECT_EQ(order[6], 39);
    EXPECT_EQ(order[7], 200);
    FxInsertsExpanded() = false;
}

// The master's "Effect Routing" from the master section's "FX" button: a row per
// shown effect of the master chain in chain order (the denoiser left out), on/off of
// an effect, a row moved up and "Reset" putting the master order back, and the
// limiter flavour whose change switches off the limiter of the flavour used before.
// The mixer setup's "Stereo Master" opens the same dialog.
TEST_F(MixerWindowTest, EffectRoutingOfTheMasterListsTheChainSwitchesResetsAndSetsTheLimiterFlavour) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    v->pi_Flags2 &= ~kAdvancedLimiterProjectFlag;
    GetMasterEffectSlotState(v, 4, 1);
    ASSERT_GT(GetMasterEffectSlotState(v, 4, -2), 0);
    // From the mixer setup's "Stereo Master"; Cancel keeps the flavour.
    std::string fromSetup;
    bool setupButtonEnabled = false;
    h.AnswerModalWith([&](pw::HWND setup) {
        h.AnswerModalWith([&](pw::HWND dlg) {
            char text[160];
            pw::GetWindowText(dlg, text, sizeof text);
            fromSetup = text;
            h.Click(h.Centre(pw::GetDlgItem(dlg, 767)));
            h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
        });
        setupButtonEnabled = pw::IsWindowEnabled(pw::GetDlgItem(setup, 115));
        h.Click(h.Centre(pw::GetDlgItem(setup, 115)));
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(setup, 2)));
    });
    h.Click(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)));
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(setupButtonEnabled);
    EXPECT_EQ(fromSetup, "Effect Routing - Mixer Master");
    EXPECT_EQ(v->pi_Flags2 & kAdvancedLimiterProjectFlag, 0u);
    EXPECT_GT(GetMasterEffectSlotState(v, 4, -2), 0);
    // The chain's shown effects, in chain order, as the rows must list them.
    auto chainEffects = [&] {
        std::vector<CAudioEffect*> out;
        EffectSlotArray* s = GetMasterEffectSlots(v, false);
        auto* chain = s && s->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
        if (!chain) return out;
        auto take = [&](CAudioEffect* e) {
            if (e && !e->TestCapabilityFlags(kCapAutoInserted) && e->GetEffectId(0) != 200) out.push_back(e);
        };
        for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
            CAudioEffect* c = chain->GetChildAt(i);
            if (!c || c->TestCapabilityFlags(kCapAutoInserted)) continue;
            if (c->GetKind() == kKindCompound)
                for (int32_t k = 0; k < static_cast<CAudioEffChain*>(c)->GetChildCount(); ++k)
                    take(static_cast<CAudioEffChain*>(c)->GetChildAt(k));
            else
                take(c);
        }
        return out;
    };
    auto rowTexts = [](pw::HWND list) {
        std::vector<std::string> out;
        const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            pw::LVITEM it;
            it.iItem = i;
            it.mask = pw::LVIF_TEXT;
            pw::SendMessage(list, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&it));
            out.push_back(it.text);
        }
        return out;
    };
    auto selectRow = [](pw::HWND list, int row) {
        const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            pw::LVITEM st;
            st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
            st.state = i == row ? st.stateMask : 0;
            pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&st));
        }
    };
    std::string caption;
    std::vector<std::string> rows, namesInChain;
    bool enhancerBefore = false, enhancerAfter = false, limiterShown = false, settingsShown = true;
    std::vector<CAudioEffect*> beforeMove, afterMove, afterReset;
    int outputEntries = 0, outputChosen = -1, outputAfter = 0;
    std::vector<CAudioEffect*> afterPreset;
    const std::string presetFile = plat::os::ToLocalPath(GetMixerHooks().presetFolder() + "t87master.eo2");
    {
        std::ofstream f(presetFile, std::ios::binary);
        f << "MasterEffectOrder=2\r\n" << GetEffectKindName(71) << "\r\n" << GetEffectKindName(38) << "\r\n";
    }
    const int outputBefore = v->pi_MasterBus->bus_Output;
    std::string firstOutput;
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        caption = text;
        pw::HWND list = pw::GetDlgItem(dlg, 1007);
        rows = rowTexts(list);
        beforeMove = chainEffects();
        for (CAudioEffect* e : beforeMove) namesInChain.push_back(e->GetName());
        limiterShown = pw::IsWindowVisible(pw::GetDlgItem(dlg, 767));
        settingsShown = pw::IsWindowVisible(pw::GetDlgItem(dlg, 517)) || pw::IsWindowVisible(pw::GetDlgItem(dlg, 862));
        // On/off of the stereo enhancer (an effect of its own, not a master slot).
        for (size_t i = 0; i < beforeMove.size(); ++i)
            if (beforeMove[i]->GetEffectId(0) == 235) {
                enhancerBefore = beforeMove[i]->IsOn() && !beforeMove[i]->IsBypassed();
                selectRow(list, static_cast<int>(i));
                h.Click(h.Centre(pw::GetDlgItem(dlg, 514)));
                h.Pump();
                enhancerAfter = beforeMove[i]->IsOn() && !beforeMove[i]->IsBypassed();
            }
        // The last row moved up, then the master order back by "Reset".
        selectRow(list, static_cast<int>(beforeMove.size()) - 1);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 857)));
        h.Pump();
        afterMove = chainEffects();
        h.Click(h.Centre(pw::GetDlgItem(dlg, 861)));
        h.Pump();
        afterReset = chainEffects();
        // A master order preset of the preset folder chosen in the preset list.
        pw::HWND presets = pw::GetDlgItem(dlg, 572);
        const int presetRow = static_cast<int>(
            pw::SendMessage(presets, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1), reinterpret_cast<pw::LPARAM>("t87master")));
        if (presetRow >= 0) {
            pw::SendMessage(presets, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(presetRow), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, static_cast<pw::WPARAM>(572) | (static_cast<pw::WPARAM>(pw::CBN_SELCHANGE) << 16),
                            reinterpret_cast<pw::LPARAM>(presets));
            afterPreset = chainEffects();
        }
        ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, dlg, "effect_routing_master", qortest::ShotCheck::Drawn));
        // The output: "inactive", then the devices, the master's device chosen;
        // "inactive" chosen makes the master inactive.
        pw::HWND output = pw::GetDlgItem(dlg, 859);
        outputEntries = static_cast<int>(pw::SendMessage(output, pw::CB_GETCOUNT, 0, 0));
        outputChosen = static_cast<int>(pw::SendMessage(output, pw::CB_GETCURSEL, 0, 0));
        char first[64] = {};
        pw::SendMessage(output, pw::CB_GETLBTEXT, 0, reinterpret_cast<pw::LPARAM>(first));
        firstOutput = first;
        pw::SendMessage(output, pw::CB_SETCURSEL, 0, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, static_cast<pw::WPARAM>(859) | (static_cast<pw::WPARAM>(pw::CBN_SELCHANGE) << 16),
                        reinterpret_cast<pw::LPARAM>(output));
        outputAfter = v->pi_MasterBus->bus_Output;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 767)));
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(dlg, 1)));
    });
    // The press that opened the setup is released over the mixer afterwards.
    h.MouseUp(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)));
    h.Pump();
    h.Click(Centre(FindMixerControl(v, kMasterFxOrderButton, 0xffff, 0)));
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Effect Routing - Mixer Master");
    ASSERT_EQ(rows.size(), namesInChain.size());
    ASSERT_GT(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_NE(rows[i].find(namesInChain[i]), std::string::npos) << rows[i];
    EXPECT_TRUE(limiterShown);
    EXPECT_FALSE(settingsShown);
    EXPECT_NE(enhancerBefore, enhancerAfter);
    // The move exchanged the last effect with the one above it (compounds move whole).
    ASSERT_EQ(afterMove.size(), beforeMove.size());
    EXPECT_NE(afterMove, beforeMove);
    // After "Reset" the effects named by the master order stand in its order.
    int32_t lastPlace = -1;
    for (CAudioEffect* e : afterReset) {
        const int32_t id = e->GetEffectId(0);
        const int32_t kind = GetMasterWrapperKind(id) ? GetMasterWrapperKind(id) : GetEffectIdKind(id);
        const uint8_t* at = std::find(kMasterEffectOrder, kMasterEffectOrder + sizeof kMasterEffectOrder, kind);
        if (at == kMasterEffectOrder + sizeof kMasterEffectOrder) continue;
        const int32_t place = static_cast<int32_t>(at - kMasterEffectOrder);
        EXPECT_GE(place, lastPlace) << e->GetName();
        lastPlace = place;
    }
    // The preset put the volume and the kind-38 effect at the chain's front.
    std::remove(presetFile.c_str());
    ASSERT_GE(afterPreset.size(), 2u);
    EXPECT_EQ(afterPreset[0]->GetEffectId(0), 304);
    EXPECT_EQ(afterPreset[1]->GetEffectId(0), 306);
    EXPECT_EQ(outputEntries, GetNumOutputDevices() + 1);
    EXPECT_EQ(outputChosen, outputBefore < 0 ? 0 : outputBefore + 1);
    EXPECT_EQ(firstOutput, "inactive");
    EXPECT_EQ(outputAfter, -2);
    // The limiter flavour changed: the flag is set and the plain limiter is off.
    EXPECT_NE(v->pi_Flags2 & kAdvancedLimiterProjectFlag, 0u);
    EXPECT_EQ(GetMasterEffectSlotState(v, 4, -2), 0);
    EXPECT_NE(v->pi_Flags2 & kAdvancedLimiterProjectFlag, 0u);
}

// A timer step falls the meters it is given: the strips of a range of tracks of one
// kind (the record input meters of recording tracks, or the others), the master's
// unless skipped, and shows them unless the drawing is skipped.
TEST_F(MixerWindowTest, AMeterTickFallsOnlyTheStripsAndMetersItIsGiven) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_TRUE(t0 && NextOf(t0));
    SampleInfo* t1 = NextOf(t0);
    MixerMeterInput(v, 0, 20000, 20000, 1000);
    MixerMeterInput(v, 1, 20000, 20000, 1000);
    MixerMeterInput(v, -(v->pi_MasterBus->bus_Output + 1), 20000, 20000, 1000);
    MixerMeterTick(v, 1000);
    const auto level = [&](SampleInfo* t) { return GetStripMeterState(v, t, 0)->level; };
    const auto master = [&] { return GetMasterMeterState(v, 0)->level; };
    SctrlControl* shown = FindMixerControl(v, kTrackPeakMeter, 1, 0);
    ASSERT_NE(shown, nullptr);
    const double before = shown->level;
    // From the second track on, master skipped, nothing drawn.
    MixerMeterTick(v, 1, INT32_MAX, true, true, false, 1333);
    EXPECT_EQ(level(t0), 20000);
    EXPECT_LT(level(t1), 20000 * 0.4);
    EXPECT_EQ(master(), 20000);
    EXPECT_EQ(shown->level, before);
    MixerMeterTick(v, 1, 2, true, false, false, 1333);
    EXPECT_LT(shown->level, before);
    // A recording track's strip shows its input: only the recording meters' step falls it.
    const auto recordingActive = GetAudioEngineHooks().recordingActive;
    GetAudioEngineHooks().recordingActive = [] { return true; };
    t0->si_TrackFlags |= 0x100u;
    MixerMeterTick(v, 0, INT32_MAX, true, true, false, 1666);
    EXPECT_EQ(level(t0), 20000);
    MixerMeterTick(v, 0, INT32_MAX, true, true, true, 1666);
    EXPECT_LT(level(t0), 20000 * 0.4);
    t0->si_TrackFlags &= ~0x100u;
    GetAudioEngineHooks().recordingActive = recordingActive;
    // The master's meters: of the project's master bus only.
    MixerMeterTick(v, 0, 0, false, true, false, 1333);
    EXPECT_LT(master(), 20000 * 0.4);
    EXPECT_EQ(GetMasterMeterState(v, 0, v->pi_MasterBus), GetMasterMeterState(v, 0));
    BusRecord other{};
    EXPECT_EQ(GetMasterMeterState(v, 0, &other), nullptr);
}

TEST_F(MixerWindowTest, MetersShowTheReadingsFallAndAPressClearsThem) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    // Readings of track 1 (a stereo track; left just above full scale) and of the master's pair.
    HeadOf<SampleInfo>(&v->pi_TrackList)->si_Flags |= SF_STEREO;
    MixerMeterInput(v, 0, 32768, 16000, 1000);
    MixerMeterInput(v, -(v->pi_MasterBus->bus_Output + 1), 20000, 32767, 1000);
    MixerMeterTick(v, 1000);
    SctrlControl* left = FindMixerControl(v, kTrackPeakMeter, 0, 0);
    SctrlControl* right = FindMixerControl(v, kTrackPeakMeter, 0, 1);
    SctrlControl* master = FindMixerControl(v, kMasterPeakMeter, 0xffff, 1);
    ASSERT_TRUE(left && right && master);
    // Full scale is segment 32 of 0..39; a step above it goes 1/4681 of the way to the
    // first over-range threshold (37448).
    EXPECT_DOUBLE_EQ(left->level, (32 + 1.0 / 4681) / 39);
    EXPECT_EQ(left->stateValue, 1);             // clipped
    EXPECT_GT(right->level, 0.5);
    EXPECT_LT(right->level, left->level);
    EXPECT_EQ(right->stateValue, 0);
    EXPECT_DOUBLE_EQ(master->level, 32.0 / 39);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer-meters", qortest::ShotCheck::Drawn));
    // A third of a second later the levels are down to about 37 %; the hold stays.
    MixerMeterTick(v, 1333);
    EXPECT_NEAR(GetStripMeterState(v, HeadOf<SampleInfo>(&v->pi_TrackList), 1)->level, 16000 * 0.3679, 20);
    EXPECT_LT(left->level, 32.0 / 39);
    EXPECT_GT(left->peakHold, left->level);
    EXPECT_DOUBLE_EQ(left->peakHold, (32 + 1.0 / 4681) / 39);
    // A press on a meter clears every meter, hold and clip.
    h.Click(Centre(right));
    h.Pump();
    EXPECT_EQ(left->level, 0.0);
    EXPECT_EQ(left->peakHold, 0.0);
    EXPECT_EQ(left->stateValue, 0);
    EXPECT_EQ(GetMasterMeterState(v, 1)->clip, 0);
    // A clipped track lights its clip button; a click on it clears that track's
    // meters only.
    MixerMeterInput(v, 0, 32768, 16000, 2000);
    MixerMeterInput(v, 2, 20000, 20000, 2000);
    MixerMeterTick(v, 2000);
    SctrlControl* clip = FindMixerControl(v, kClipButton, 0, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->stateValue, 1);
    EXPECT_EQ(FindMixerControl(v, kClipButton, 2, 0)->stateValue, 0);
    h.Click(Centre(clip));
    h.Pump();
    EXPECT_EQ(clip->stateValue, 0);
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    EXPECT_EQ(GetStripMeterState(v, t0, 0)->clip, 0);
    EXPECT_EQ(GetStripMeterState(v, t0, 0)->level, 0);
    EXPECT_GT(GetStripMeterState(v, NextOf(NextOf(t0)), 0)->level, 0);
    // The master's peak displays show the loudest level of the playback per side; a
    // press while stopped puts the cursor where that side's peak was heard.
    MasterMaxDb[0] = -3.5, MasterMaxDb[1] = -6.0;
    MasterMaxPosition[0] = 1234, MasterMaxPosition[1] = 5678;
    MixerMeterTick(v, 2100);
    SctrlControl* peakLeft = FindMixerControl(v, kPeakDisplay, 0xffff, 0);
    SctrlControl* peakRight = FindMixerControl(v, kPeakDisplay, 0xffff, 1);
    ASSERT_TRUE(peakLeft && peakRight);
    EXPECT_STREQ(peakLeft->text, "-3.5");
    EXPECT_STREQ(peakRight->text, "-6.0");
    h.Click(Centre(peakRight));
    h.Pump();
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 5678);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 5678);
    h.Click(Centre(peakLeft));
    h.Pump();
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 1234);
    // "Peak Reset" and a press on a meter start the peak values again: both displays
    // read -100.0 and a press on them has no peak to go to.
    uint32_t now = 2200;
    for (const int32_t id : {static_cast<int32_t>(kPeakResetButton), static_cast<int32_t>(kMasterPeakMeter)}) {
        MasterMaxDb[0] = -3.5, MasterMaxDb[1] = -6.0;
        MasterMaxPosition[0] = 1234, MasterMaxPosition[1] = 5678;
        MixerMeterTick(v, now += 100);
        ASSERT_STREQ(peakLeft->text, "-3.5");
        h.Advance(1000);
        h.Click(Centre(FindMixerControl(v, id, 0xffff, 0)));
        h.Pump();
        EXPECT_STREQ(peakLeft->text, "-100.0") << id;
        EXPECT_STREQ(peakRight->text, "-100.0") << id;
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 100;
        h.Advance(1000);
        h.Click(Centre(peakRight));
        h.Pump();
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, 100) << id;
    }
    ResetMasterMaximum();
}

// A mixer shrunk below full height draws its meters as LEDs: 20 segments stacked over
// the meter's rectangle (3 over full scale), each filled scaled by the zoom in its lit
// colour when the level reached it, else dark grey; below half height each is a line
// of one pixel. Every segment of a strip meter
// fed just above full scale, of one fed silence and of the master fed full scale is
// read back from the window's pixels; the strip's clip light, lit above its meters,
// covers none of their top segment.
TEST_F(MixerWindowTest, AShrunkMixerDrawsItsMetersAsLitAndUnlitLeds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND mixer = GetMixerWindow(nullptr);
    SctrlControl* root = GetProjectMixerWindow(v);
    const int32_t fullW = root->width, fullH = root->height;
    HeadOf<SampleInfo>(&v->pi_TrackList)->si_Flags |= SF_STEREO;
    // The colours from the bottom: pale blue up to three segments below the middle of
    // the segments under full scale, green for those three, yellow up to full scale,
    // orange for full scale and the over-range segments, red on top.
    const int32_t count = 20, over = 3, remaining = count - over - 2, middle = remaining / 2;
    auto litColour = [&](int32_t s) -> uint32_t {
        if (s == count - 1) return 0x0000FF;
        if (s >= count - over - 1) return 0x0080FF;
        if (s > middle) return 0x00FFFF;
        if (s > middle - 3 && s >= 1) return 0x00FF00;
        return 0xF0D296;
    };
    // Thresholds: 0 at the bottom, then those of the fader scale (all between 0 and
    // full scale, so the levels used here pass all or none of them), full scale 32767,
    // over range f x 32767 / 3 + 32767, 0xFFFE on top. A segment lights once the level
    // reaches its threshold; the bottom one always. Just above full scale clips but
    // reaches no over-range segment.
    auto threshold = [&](int32_t s) {
        if (s == 0) return 0;
        if (s < count - over - 1) return 1;
        if (s == count - over - 1) return 32767;
        if (s == count - 1) return 0xFFFE;
        return (s - (count - over - 1)) * 32767 / over + 32767;
    };
    auto lit = [&](int32_t s, int32_t level) { return s == 0 || level >= threshold(s); };
    // Below half height a lit segment is a line in the colour of its pass: green over
    // the lower half of the segments, yellow above up to the top one (the orange pass
    // holds none of the 20), which keeps its red.
    auto lineColour = [&](int32_t s) -> uint32_t { return s == count - 1 ? 0x0000FFu : s < 10 ? 0x00FF00u : 0x00FFFFu; };
    const struct {
        int32_t id, channel, column, level;
        int32_t litSegments;
    } meters[] = {{kTrackPeakMeter, 0, 0, 32768, 17}, {kTrackPeakMeter, 0, 1, 0, 1}, {kMasterPeakMeter, 0xffff, 0, 32767, 17}};
    // Three quarters of the height: a segment is a block; two fifths (below half): a
    // line of one pixel at its middle.
    for (const auto& [num, den] : {std::pair{3, 4}, std::pair{2, 5}}) {
        SCOPED_TRACE(den);
        pw::RECT outer{}, client{};
        pw::GetWindowRect(mixer, &outer);
        pw::GetClientRect(mixer, &client);
        pw::SetWindowPos(mixer, nullptr, 0, 0, fullW * num / den + (outer.right - outer.left) - client.right,
                         fullH * num / den + (outer.bottom - outer.top) - client.bottom, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        h.Pump();
        ASSERT_EQ(root->rf->paintMode, 3);
        const double zx = root->rf->zoomX, zy = root->rf->zoomY;
        ASSERT_NEAR(zy, static_cast<double>(num) / den, 0.01);
        const bool lines = zy < 0.5;
        MixerMeterInput(v, 0, 32768, 0, 1000);
        MixerMeterInput(v, -(v->pi_MasterBus->bus_Output + 1), 32767, 32767, 1000);
        MixerMeterTick(v, 1000);
        h.Paint();
        for (const auto& m : meters) {
            SCOPED_TRACE(m.id * 10 + m.column);
            SctrlControl* c = FindMixerControl(v, m.id, m.channel, m.column);
            ASSERT_NE(c, nullptr);
            const int32_t inset = c->width >= 5 ? 1 : 0;
            int32_t litSeen = 0;
            for (int32_t s = 0; s < count; ++s) {
                const int32_t top = c->top + c->height - static_cast<int32_t>(static_cast<double>(s + 1) / count * c->height);
                const int32_t bottom = c->top + c->height - static_cast<int32_t>(static_cast<double>(s) / count * c->height);
                int32_t y0 = static_cast<int32_t>(top * zy) + 1, y1 = static_cast<int32_t>(bottom * zy);
                if (lines) y0 = static_cast<int32_t>((top + bottom) * 0.5 * zy), y1 = y0 + 1;
                const int32_t x0 = static_cast<int32_t>((c->left + inset) * zx),
                              x1 = static_cast<int32_t>((c->left + c->width - inset) * zx);
                ASSERT_GT(y1, y0) << s;
                const bool on = lit(s, m.level);
                litSeen += on ? 1 : 0;
                // Unlit: dark grey, and in the yellow upper half under full scale the
                // meter's own unlit colour (RGB 72, 64, 24 without a skin's).
                const bool upper = s > middle && s < count - over - 1;
                const uint32_t want = on ? (lines ? lineColour(s) : litColour(s)) : upper ? 0x184048u : 0x404040u;
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < std::max(x0 + 1, x1); ++x)
                        EXPECT_EQ(h.Pixel(mixer, x, y) & 0xFFFFFFu, want) << "segment " << s << " at " << x << ", " << y;
            }
            EXPECT_EQ(litSeen, m.litSegments);
        }
    }
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, mixer, "mixer-meters-led", qortest::ShotCheck::Drawn));
}

TEST_F(MixerWindowTest, TheConsolesTempoAndTimeSignatureAreTypedAndChosenFromTheirMenus) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_Tempo = 120.0;
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    SctrlControl* tempo = SctrlFindControl(GetTransportRoot(), kTransportTempo, 0xffff, 0);
    SctrlControl* measure = SctrlFindControl(GetTransportRoot(), kTransportMeasure, 0xffff, 0);
    ASSERT_TRUE(tempo && measure);
    EXPECT_STREQ(tempo->text, "120.00");
    EXPECT_STREQ(measure->text, "4 / 4");
    auto centre = [&](SctrlControl* c) {
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        return p;
    };
    auto type = [&](SctrlControl* c, const std::string& text) {
        h.Advance(1000);
        h.DoubleClick(centre(c));
        h.Pump();
        h.Key('A', plat::win::Harness::kCtrl);
        h.Text(text);
        h.Key(pw::VK_RETURN);
        h.Pump();
    };
    // A tempo of 0 is refused with a message and the tempo stays.
    bool told = false;
    h.AnswerModalWith([&](pw::HWND) {
        told = true;
        h.AnswerModal(pw::IDOK);
    });
    type(tempo, "0");
    EXPECT_TRUE(told);
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 120.0);
    EXPECT_STREQ(tempo->text, "120.00");
    // Without tempo-pitch objects a typed tempo is taken without a question.
    type(tempo, "133.5");
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 133.5);
    EXPECT_STREQ(tempo->text, "133.50");
    type(measure, "7 8");
    EXPECT_EQ(v->pi_MeterNumerator, 7);
    EXPECT_EQ(v->pi_MeterDenominator, 8);
    EXPECT_STREQ(measure->text, "7 / 8");
    // The presets' menus: "90 BPM" and "6 / 8".
    h.AnswerModalWith([](pw::HWND) { qortest::PickTrackedMenuItem(1); });
    h.Click(centre(SctrlFindControl(GetTransportRoot(), kTransportTempoMenu, 0xffff, 0)));
    h.Pump();
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 90.0);
    EXPECT_STREQ(tempo->text, "90.00");
    h.AnswerModalWith([](pw::HWND) { qortest::PickTrackedMenuItem(3); });
    h.Click(centre(measure), 1);
    h.Pump();
    EXPECT_EQ(v->pi_MeterNumerator, 6);
    EXPECT_EQ(v->pi_MeterDenominator, 8);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, w, "transport-console-tempo", qortest::ShotCheck::Drawn));
}

TEST_F(MixerWindowTest, ANewTempoRescalesTempoPitchObjectsWhenTheUserAgrees) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_Tempo = 120.0;
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    PlayListEntry* o = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    while (o && o->ple_Kind != PLE_OBJECT) o = NextOf(o);
    ASSERT_NE(o, nullptr);
    // A tempo-pitch effect that changes the pitch only: the object plays at its own tempo.
    ASSERT_TRUE(SetObjectPitchFactor(o, 1.02f, kTpfCreate));
    float tempo = 0, pitch = 0;
    ASSERT_TRUE(GetObjectTempoPitch(o, &tempo, &pitch, 0));
    EXPECT_FLOAT_EQ(tempo, 1.0f);
    MarkerListEntry marker{};
    marker.mle_Start = 44100;
    marker.mle_End = -1;
    AddTail(&v->pi_MarkerLists[0], &marker.node, &v->pi_MarkerCounts[0]);
    v->pi_RangeInfo.ri_Left = 1000, v->pi_RangeInfo.ri_Right = 21000;
    // 120 -> 150 BPM, "Yes": positions scale by 120/150, the object plays faster.
    h.AnswerModal(pw::IDOK);
    EXPECT_EQ(SetProjectTempo(v, 150.0, nullptr), 1);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("Adapt all audio objects to new BPM value?"), std::string::npos);
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 150.0);
    EXPECT_EQ(marker.mle_Start, 35280);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 800);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 16800);
    EXPECT_NEAR(o->ple_Stretch, 1.25f, 1e-3);
    // "Cancel" changes nothing.
    h.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(SetProjectTempo(v, 100.0, nullptr), 0);
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 150.0);
    EXPECT_EQ(marker.mle_Start, 35280);
    // An object at 1.9 times its tempo cannot follow 150 -> 162.5 BPM: the question
    // quotes the tempos the objects could follow (the other object plays at 1.25 since
    // the adaption: 0.5 / 1.25 and 2 / 1.9 of 150 BPM), and "Yes" sets the tempo alone.
    ASSERT_TRUE(SetObjectTempoFactor(o, 1.9f, kTpfCreate));
    h.AnswerModal(pw::IDOK);
    EXPECT_EQ(SetProjectTempo(v, 162.5, nullptr), 1);
    EXPECT_NE(h.Modals().back().text.find("between\n 60.00 BPM and 157.89 BPM"), std::string::npos)
        << h.Modals().back().text;
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 162.5);
    EXPECT_EQ(marker.mle_Start, 35280);
    RemoveNode(&marker.node, &v->pi_MarkerCounts[0]);
}

// A project in CD mode: the console's three displays show the CD times (into the CD,
// into the CD track, left of the track) as the time display module gives them, and
// the wind buttons jump between the CD track markers instead of winding.
TEST_F(MixerWindowTest, InCdModeTheConsoleShowsCdTimesAndItsWindButtonsJumpBetweenCdTracks) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    MarkerListEntry tracks[2]{};
    const int32_t at[2] = {10000, 30000};
    for (int k = 0; k < 2; ++k) {
        tracks[k].mle_Start = at[k];
        tracks[k].mle_End = -1;
        tracks[k].mle_Flags = 0x200;  // a CD track marker
        AddTail(&v->pi_MarkerLists[0], &tracks[k].node, &v->pi_MarkerCounts[0]);
    }
    v->pi_Flags |= 0x8000u;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 15000;
    UpdateTransportDisplays();
    const struct {
        int32_t id, kind;
    } displays[] = {{kTransportStartDisplay, 18}, {kTransportLengthDisplay, 20}, {kTransportEndDisplay, 21}};
    for (const auto& d : displays) {
        char want[64] = "";
        FormatDisplayField(v, d.kind, want, sizeof want);
        EXPECT_NE(want[0], 0) << d.kind;
        EXPECT_STREQ(SctrlFindControl(GetTransportRoot(), d.id, 0xffff, 0)->text, want) << d.kind;
    }
    // The plain position of a normal project is not what the first display shows.
    char plain[64] = "";
    FormatTransportPosition(v, 15000, false, plain, sizeof plain);
    EXPECT_STRNE(SctrlFindControl(GetTransportRoot(), kTransportStartDisplay, 0xffff, 0)->text, plain);
    pw::HWND w = GetTransportWindow();
    auto click = [&](int32_t id) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, 0);
        ASSERT_NE(c, nullptr) << id;
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        h.Advance(500);
        h.Click(p);
        h.Pump();
    };
    const struct {
        int32_t button, cursor;
    } steps[] = {{kTransportFastForward, 30000}, {kTransportFastBackward, 10000}, {kTransportFastBackward, 10000}};
    for (const auto& s : steps) {
        ASSERT_NO_FATAL_FAILURE(click(s.button));
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, s.cursor) << s.button;
        EXPECT_EQ(v->pi_RangeInfo.ri_Right, s.cursor) << s.button;
    }
    v->pi_Flags &= ~0x8000u;
    for (auto& t : tracks) RemoveNode(&t.node, &v->pi_MarkerCounts[0]);
}

// The mouse resting on a console button shows its tooltip with the keyboard shortcuts
// of its commands: the first one's before the first line break, the second one's
// (the right click's) at the end.
TEST_F(MixerWindowTest, TheConsolesTooltipsNameTheShortcutsOfTheirCommands) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    CToolTip* tip = ProjectToolTip(v);
    ASSERT_NE(tip, nullptr);
    // The user has given record, its options and fast forward keys of their own.
    const std::vector<pw::ACCEL> before = AcceleratorsInUse();
    std::vector<pw::ACCEL> table = before;
    table.push_back(pw::ACCEL{pw::FVIRTKEY | pw::FCONTROL, 'R', 33217});
    table.push_back(pw::ACCEL{pw::FVIRTKEY | pw::FALT, 'O', 32903});
    table.push_back(pw::ACCEL{pw::FVIRTKEY | pw::FSHIFT, 'F', 33068});
    pw::HMENU menu = pw::GetMenu(GetMainFrame()->Handle());
    InstallAcceleratorTable(menu, table);
    const struct {
        int32_t id, column;
        std::string text;
        uint32_t first, second;
    } cases[] = {
        {kTransportPlay, 0, "Play Button\n\nright click shows playback options", 0, 32954},
        {kTransportFastForward, 0, "Fast Forward", 33068, 0},
        {kTransportRewind, 0, "Rewind", 32782, 0},
        {kTransportRecord, 0, "Record\n\nright click opens record dialog", 33217, 32903},
        {kTransportMarker, 2,
         "Set or Goto Marker\n\nleft click: goto stored marker (or store if empty)\nshift left click: store marker at "
         "current position",
         32855, 32845},
    };
    int withKeys = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string want = c.text, keys;
        if (c.first && GetShortcutText(keys, c.first) > 0) {
            const size_t lf = want.find('\n');
            want.insert(lf == std::string::npos ? want.size() : lf, " [" + keys + "]");
            ++withKeys;
        }
        if (c.second && GetShortcutText(keys, c.second) > 0) want += " [" + keys + "]", ++withKeys;
        SctrlControl* b = SctrlFindControl(GetTransportRoot(), c.id, 0xffff, c.column);
        ASSERT_NE(b, nullptr);
        pw::POINT p{(b->left + b->right) / 2, (b->top + b->bottom) / 2};
        pw::ClientToScreen(w, &p);
        std::string shown;
        for (int rest = 0; rest < 5 && shown != want; ++rest) {
            pw::POINT aside = p;
            aside.x += 1 + rest;
            h.MouseMove(aside);
            h.MouseMove(p);
            h.Advance(1000);
            h.Pump();
            char text[512] = "";
            pw::GetWindowText(tip->Handle(), text, sizeof text);
            shown = text;
        }
        EXPECT_EQ(shown, want);
    }
    EXPECT_GE(withKeys, 3);
    // As the user reads it.
    SctrlControl* record = SctrlFindControl(GetTransportRoot(), kTransportRecord, 0xffff, 0);
    EXPECT_EQ(TransportTooltipText(record), "Record [Ctrl+R]\n\nright click opens record dialog [Alt+O]");
    InstallAcceleratorTable(menu, before);
}

// A right click on a console time display opens the project's time format menu, whose
// choice (the console passes it to the main frame's commands) the displays then show;
// a double click edits a display: the time typed and
// confirmed moves the cursor (position display) or the range's end (end display).
TEST_F(MixerWindowTest, TheConsolesTimeDisplaysAreTypedAndTheirRightClickChoosesTheFormat) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_TimeFormat = 3;
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    auto centre = [&](int32_t id) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, 0);
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        return p;
    };
    bool offered = false;
    h.AnswerModalWith([&](pw::HWND) {
        const int at = qortest::PositionOfCommand(CurrentTrackedPopup(), TimeFormatCommand(1));
        offered = at >= 0;
        if (at < 0) {
            pw::EndMenu();
            return;
        }
        qortest::PickTrackedMenuItem(at);
    });
    h.Advance(1000);
    h.Click(centre(kTransportStartDisplay), 1);
    h.Pump();
    h.Advance(100);
    h.Pump();
    EXPECT_TRUE(offered);
    EXPECT_EQ(v->pi_TimeFormat, 1);
    SctrlControl* start = SctrlFindControl(GetTransportRoot(), kTransportStartDisplay, 0xffff, 0);
    char want[64];
    FormatTransportPosition(v, std::min(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right), false, want, sizeof want);
    EXPECT_STREQ(start->text, want);
    auto type = [&](int32_t id, const std::string& text) {
        h.Advance(1000);
        h.DoubleClick(centre(id));
        h.Pump();
        h.Key('A', plat::win::Harness::kCtrl);
        h.Text(text);
        h.Key(pw::VK_RETURN);
        h.Pump();
    };
    type(kTransportStartDisplay, "22050");
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 22050);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 22050);
    FormatTransportPosition(v, 22050, false, want, sizeof want);
    EXPECT_STREQ(start->text, want);
    // With a range, the end display moves its end.
    v->pi_RangeInfo.ri_Left = 4410, v->pi_RangeInfo.ri_Right = 8820;
    UpdateTransportDisplays();
    type(kTransportEndDisplay, "30000");
    EXPECT_EQ(std::min(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right), 4410);
    EXPECT_EQ(std::max(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right), 30000);
}

TEST_F(MixerWindowTest, TheConsolesMarkerPunchAndRangeButtonsStoreAndRecall) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    auto click = [&](int32_t id, int32_t column) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, column);
        ASSERT_NE(c, nullptr) << id << "/" << column;
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        h.Advance(500);
        h.Click(p);
        h.Pump();
    };
    auto lit = [&](int32_t id, int32_t column) {
        return SctrlFindControl(GetTransportRoot(), id, 0xffff, column)->stateValue == 1;
    };
    // Marker button 3 with no marker 3 stores one at the cursor; elsewhere it goes back there.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 22050;
    EXPECT_FALSE(lit(kTransportMarker, 2));
    click(kTransportMarker, 2);
    EXPECT_TRUE(lit(kTransportMarker, 2));
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 30000;
    click(kTransportMarker, 2);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 22050);
    EXPECT_FALSE(lit(kTransportMarker, 3));
    // "In" sets the punch-in marker.
    click(kTransportPunchIn, 0);
    EXPECT_TRUE(lit(kTransportPunchIn, 0));
    EXPECT_FALSE(lit(kTransportPunchOut, 0));
    // The buttons show the console's project: a refresh asked for another project
    // changes nothing, one for this project or for none shows its markers.
    MarkerListEntry* in = FindMarkerWithFlags(v, kPunchInFlag);
    ASSERT_NE(in, nullptr);
    in->mle_Flags &= ~kPunchInFlag;
    ProjektInfo other{};
    UpdateTransportMarkers(&other);
    EXPECT_TRUE(lit(kTransportPunchIn, 0));
    UpdateTransportMarkers(v);
    EXPECT_FALSE(lit(kTransportPunchIn, 0));
    in->mle_Flags |= kPunchInFlag;
    UpdateTransportMarkers();
    EXPECT_TRUE(lit(kTransportPunchIn, 0));
    EXPECT_TRUE(lit(kTransportMarker, 2));
    // The console's punch points are the recorder's: "PI" and "PO" stand in marker list
    // 1, where the punch decision of a recording finds them; a marker of the first list
    // that carries a punch flag is no punch point for either.
    const auto inList = [&](int32_t list, const MarkerListEntry* m) {
        for (MarkerListEntry* k = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[list]); k; k = NextOf(k))
            if (k == m) return true;
        return false;
    };
    EXPECT_TRUE(inList(1, in));
    EXPECT_STREQ(in->mle_Name ? in->mle_Name : in->mle_NameBuffer, "PI");
    EXPECT_EQ(in->mle_Start, 22050);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 40000;
    click(kTransportPunchOut, 0);
    EXPECT_TRUE(lit(kTransportPunchOut, 0));
    MarkerListEntry* out = FindMarkerWithFlags(v, kPunchOutFlag);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(inList(1, out));
    EXPECT_STREQ(out->mle_Name ? out->mle_Name : out->mle_NameBuffer, "PO");
    EXPECT_EQ(out->mle_Start, 40000);
    ASSERT_EQ(RemovePunchMarkers(v, 2), 1);
    UpdateTransportMarkers();
    EXPECT_FALSE(lit(kTransportPunchOut, 0));
    MarkerListEntry* stray = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
    ASSERT_NE(stray, nullptr);
    stray->mle_Flags |= kPunchOutFlag;
    UpdateTransportMarkers();
    EXPECT_FALSE(lit(kTransportPunchOut, 0));
    EXPECT_EQ(FindMarkerWithFlags(v, kPunchOutFlag), nullptr);
    stray->mle_Flags &= ~kPunchOutFlag;
    // "F2" stores the range, then recalls it; the displays show its end and length.
    v->pi_RangeInfo.ri_Left = 4410, v->pi_RangeInfo.ri_Right = 8820;
    click(kTransportStoredRange, 1);
    EXPECT_TRUE(lit(kTransportStoredRange, 1));
    EXPECT_FALSE(lit(kTransportStoredRange, 2));
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    click(kTransportStoredRange, 1);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 4410);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 8820);
    UpdateTransportDisplays();
    char end[64], length[64];
    FormatTransportPosition(v, 8820, false, end, sizeof end);
    FormatTransportPosition(v, 4410, true, length, sizeof length);
    EXPECT_STREQ(SctrlFindControl(GetTransportRoot(), kTransportEndDisplay, 0xffff, 0)->text, end);
    EXPECT_STREQ(SctrlFindControl(GetTransportRoot(), kTransportLengthDisplay, 0xffff, 0)->text, length);
    EXPECT_STRNE(end, "");
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, w, "transport-console-markers", qortest::ShotCheck::Drawn));
    // Right clicks: a marker button's menu deletes its marker, a punch button's menu
    // removes its punch marker, and a stored-range button deletes its range.
    auto rightPick = [&](int32_t id, int32_t column, uint32_t command) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, column);
        ASSERT_NE(c, nullptr);
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        bool offered = false;
        if (command)
            h.AnswerModalWith([&offered, command](pw::HWND) {
                const int at = qortest::PositionOfCommand(CurrentTrackedPopup(), command);
                offered = at >= 0;
                if (offered) qortest::PickTrackedMenuItem(at);
                else pw::EndMenu();
            });
        h.Advance(500);
        h.Click(p, 1);
        h.Pump();
        if (command) EXPECT_TRUE(offered) << id;
    };
    ASSERT_NO_FATAL_FAILURE(rightPick(kTransportMarker, 2, 39712));
    EXPECT_FALSE(lit(kTransportMarker, 2));
    EXPECT_EQ(FindNumberedCursor(v, 3, 0), nullptr);
    ASSERT_NO_FATAL_FAILURE(rightPick(kTransportPunchIn, 0, 39712));
    EXPECT_FALSE(lit(kTransportPunchIn, 0));
    ASSERT_NO_FATAL_FAILURE(rightPick(kTransportStoredRange, 1, 0));
    EXPECT_FALSE(lit(kTransportStoredRange, 1));
    EXPECT_EQ(FindRangeByName(v, "F2"), nullptr);
}

TEST_F(MixerWindowTest, MuteStateKeepsAndClearsTheMutesAndASecondClickBringsThemBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    auto muted = [&] {
        std::string s;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            if (t->si_TrackFlags & 0x1) s += std::to_string(i + 1);
        return s;
    };
    auto click = [&](SctrlControl* c) {
        h.Advance(1000);
        h.Click(Centre(c));
        h.Pump();
    };
    click(FindMixerControl(v, kMuteButton, 0, 0));
    click(FindMixerControl(v, kMuteButton, 2, 0));
    EXPECT_EQ(muted(), "13");
    SctrlControl* state = FindMixerControl(v, kMuteStateButton, 0xffff, 0);
    EXPECT_EQ(state->stateValue, 1);
    click(state);
    EXPECT_EQ(muted(), "");
    EXPECT_EQ(state->stateValue, 0);
    EXPECT_EQ(FindMixerControl(v, kMuteButton, 0, 0)->stateValue, 0);
    click(state);
    EXPECT_EQ(muted(), "13");
    EXPECT_EQ(FindMixerControl(v, kMuteButton, 2, 0)->stateValue, 1);
    EXPECT_EQ(state->stateValue, 1);
}

TEST_F(MixerWindowTest, TheConsolesWindLoopAndActivityLightsWork) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    auto centre = [&](int32_t id) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, 0);
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        return p;
    };
    // Fast forward held: one step on the press, growing steps while it repeats.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    h.MouseDown(centre(kTransportFastForward));
    h.Pump();
    const int32_t first = v->pi_RangeInfo.ri_Left;
    EXPECT_GT(first, 0);
    h.Advance(1000);
    h.Pump();
    const int32_t later = v->pi_RangeInfo.ri_Left;
    EXPECT_GT(later - first, first);
    EXPECT_LE(later, v->pi_Length);
    h.MouseUp(centre(kTransportFastForward));
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    // Fast backward goes back towards the start.
    h.Advance(500);
    h.Click(centre(kTransportFastBackward));
    h.Pump();
    EXPECT_LT(v->pi_RangeInfo.ri_Left, later);
    // Loop: on clears the project's "no loop" flag, off sets it.
    v->pi_PlayModeWord |= 0x8u;
    h.Advance(500);
    h.Click(centre(kTransportLoop));
    h.Pump();
    EXPECT_EQ(v->pi_PlayModeWord & 0x8u, 0u);
    h.Advance(500);
    h.Click(centre(kTransportLoop));
    h.Pump();
    EXPECT_EQ(v->pi_PlayModeWord & 0x8u, 0x8u);
    // A MIDI In flash lights its light for 200 ms of the console's timer.
    FlashTransportActivity(2);
    TransportActivityTick(10000);
    SctrlControl* light = SctrlFindControl(GetTransportRoot(), kTransportMidiIn, 0xffff, 0);
    EXPECT_EQ(light->stateValue, 1);
    TransportActivityTick(10150);
    EXPECT_EQ(light->stateValue, 1);
    TransportActivityTick(10250);
    EXPECT_EQ(light->stateValue, 0);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, w, "transport-console-full", qortest::ShotCheck::Drawn));
}

namespace {
// The screen centre of a console control.
pw::POINT ConsoleCentre(int32_t id, int32_t column = 0) {
    SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, column);
    pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
    pw::ClientToScreen(GetTransportWindow(), &p);
    return p;
}
}  // namespace

TEST_F(MixerWindowTest, TheRecordButtonBlinksWhileArmedForPunchAndTheCommandsReadIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(GetDocCommandHooks().transportRecordState(), -1);
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    // Armed for punch: punch mode, the punch key's arm bit and the flashing option's bit 1.
    const int32_t flashing = GetOptionValue(2);
    SetOptionValue(2, 2);
    GetEngineSettings().Flags |= 0x4u;
    PunchState |= 0x1u;
    v->pi_PlayModeWord &= ~0x8u;  // loop, so that playback lasts
    // Plain playback while armed (the console's Play would start a punch recording).
    ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(v, 0), 1);
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    SctrlControl* rec = SctrlFindControl(GetTransportRoot(), kTransportRecord, 0xffff, 0);
    std::string seen;
    for (int i = 0; i < 50; ++i) {
        h.Advance(100);
        h.Pump();
        seen += rec->stateValue ? '1' : '0';
        EXPECT_EQ(GetDocCommandHooks().transportRecordState(), static_cast<int32_t>(rec->stateValue));
    }
    // 1.5 s off, 0.5 s on, in steps of the console's 100 ms timer.
    std::vector<std::pair<char, int>> runs;
    for (char c : seen)
        if (!runs.empty() && runs.back().first == c) ++runs.back().second;
        else runs.push_back({c, 1});
    ASSERT_GE(runs.size(), 4u) << seen;
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_NEAR(runs[i].second, runs[i].first == '1' ? 5 : 15, 1) << seen;
    // Disarmed, the button stops blinking and shows the record state (off).
    PunchState &= ~0x1u;
    GetDocCommandHooks().updateTransportRecordState();
    for (int i = 0; i < 25; ++i) {
        h.Advance(100);
        h.Pump();
        EXPECT_EQ(rec->stateValue, 0) << i;
    }
    GetEngineSettings().Flags &= ~0x4u;
    SetOptionValue(2, flashing);
    StopPlay(0);
}

// Playing in punch mode with the flashing option, before the punch keys arm the
// recorder: the record button blinks (1.5 s off, 0.5 s on) with the punch-in button
// following it, until a record-state update or the stop ends it.
TEST_F(MixerWindowTest, PlayingInPunchModeBlinksTheRecordButtonBeforeThePunchKeysArm) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    const int32_t flashing = GetOptionValue(2);
    SetOptionValue(2, 2);
    GetEngineSettings().Flags |= 0x4u;
    PunchState &= ~0x1u;
    v->pi_PlayModeWord &= ~0x8u;
    ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(v, 0), 1);
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    SctrlControl* rec = SctrlFindControl(GetTransportRoot(), kTransportRecord, 0xffff, 0);
    SctrlControl* punchIn = SctrlFindControl(GetTransportRoot(), kTransportPunchIn, 0xffff, 0);
    ASSERT_TRUE(rec && punchIn);
    std::string seen;
    for (int i = 0; i < 50; ++i) {
        h.Advance(100);
        h.Pump();
        seen += rec->stateValue ? '1' : '0';
        EXPECT_EQ(punchIn->stateValue, rec->stateValue) << i;
    }
    std::vector<std::pair<char, int>> runs;
    for (char c : seen)
        if (!runs.empty() && runs.back().first == c) ++runs.back().second;
        else runs.push_back({c, 1});
    ASSERT_GE(runs.size(), 4u) << seen;
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_NEAR(runs[i].second, runs[i].first == '1' ? 5 : 15, 1) << seen;
    // Out of punch mode the next record-state update ends the blink.
    GetEngineSettings().Flags &= ~0x4u;
    GetDocCommandHooks().updateTransportRecordState();
    for (int i = 0; i < 25; ++i) {
        h.Advance(100);
        h.Pump();
        EXPECT_EQ(rec->stateValue, 0) << i;
    }
    SetOptionValue(2, flashing);
    StopPlay(0);
}

// With the new toolbar style the Playback/Punch bar's "Punch In Record" and "Set Punch
// In Marker" buttons blink with the console's record button, from the program's start
// on with the console never opened as well as while it is open.
TEST_F(MixerWindowTest, ThePunchToolbarBlinksWithTheConsolesRecordButton) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_FALSE(IsTransportConsoleOpen());
    const pw::HWND bar = GetControlBar(kPunchToolbarId);
    ASSERT_NE(bar, nullptr);
    const uint32_t flags2 = GetSettings().Flags2;
    const int32_t flashing = GetOptionValue(2);
    SetOptionValue(2, 2);
    GetEngineSettings().Flags |= 0x4u;
    PunchState &= ~0x1u;
    v->pi_PlayModeWord &= ~0x8u;
    const auto play = [&] {
        ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
        ASSERT_EQ(StartPlay(v, 0), 1);
        h.Pump();
        ASSERT_TRUE(PlaybackActive);
    };
    ASSERT_NO_FATAL_FAILURE(play());
    const auto checked = [&](uintptr_t command) {
        return (pw::SendMessage(bar, pw::TB_GETSTATE, command, 0) & pw::TBSTATE_CHECKED) != 0;
    };
    // Old style: the bar's buttons are left alone; new style: they follow. The console
    // opens with playback stopped (its record-state refresh would end the blink).
    const struct {
        bool consoleOpen, newStyle;
    } rows[] = {{false, true}, {true, false}, {true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.consoleOpen ? "console open" : "console never opened");
        if (row.consoleOpen && !IsTransportConsoleOpen()) {
            StopPlay(0);
            h.Pump();
            Command(kTransportCommand);
            ASSERT_TRUE(IsTransportConsoleOpen());
            ASSERT_NO_FATAL_FAILURE(play());
        }
        SctrlControl* rec = SctrlFindControl(GetTransportRoot(), kTransportRecord, 0xffff, 0);
        ASSERT_NE(rec, nullptr);
        GetSettings().Flags2 = row.newStyle ? (flags2 | 0x8u) : (flags2 & ~0x8u);
        int lit = 0, followed = 0, changes = 0;
        bool last = checked(33396);
        for (int i = 0; i < 40; ++i) {
            h.Advance(100);
            lit += rec->stateValue ? 1 : 0;
            followed += checked(33396) == (rec->stateValue != 0) && checked(33326) == (rec->stateValue != 0) ? 1 : 0;
            if (checked(33396) != last) ++changes, last = !last;
        }
        ASSERT_GT(lit, 0);
        if (row.newStyle) {
            EXPECT_EQ(followed, 40);
            EXPECT_GE(changes, 2);
        } else {
            EXPECT_LT(followed, 40);
        }
    }
    GetSettings().Flags2 = flags2;
    GetEngineSettings().Flags &= ~0x4u;
    SetOptionValue(2, flashing);
    StopPlay(0);
}

// The time displays' position update also turns the console's shuttle knob to the
// speed playback runs at, without waiting for the console's timer.
TEST_F(MixerWindowTest, ThePositionShownWhilePlayingTurnsTheShuttleToThePlaybackSpeed) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    v->pi_PlayModeWord &= ~0x8u;
    ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(v, 0), 1);
    for (int i = 0; i < 200 && GetPlayPosition(v) <= 0; ++i) {
        h.Advance(20);
        h.Pump();
    }
    ASSERT_TRUE(PlaybackActive);
    ASSERT_GT(GetPlayPosition(v), 0);
    SctrlControl* shuttle = SctrlFindControl(GetTransportRoot(), kTransportShuttle, 0xffff, 0);
    ASSERT_NE(shuttle, nullptr);
    const double shown = ShuttlePositionFromSpeed(GetPlaybackSpeed());
    ASSERT_NE(shown, 0.5);
    EXPECT_DOUBLE_EQ(shuttle->value, shown);
    // A knob left behind (at the centre, as when stopped) follows the next position shown.
    shuttle->value = 0.5;
    ShowPositionInTimeDisplays(v, GetPlayPosition(v), 0, 0);
    EXPECT_DOUBLE_EQ(shuttle->value, ShuttlePositionFromSpeed(GetPlaybackSpeed()));
    StopPlay(0);
}

TEST_F(MixerWindowTest, MachineControlPartnersAndTheConsoleReachTheTransportThroughTheirHooks) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    auto waitStopped = [&] {
        for (int i = 0; i < 200 && PlaybackActive; ++i) {
            h.Advance(20);
            h.Pump();
        }
    };
    // MMC Play starts the transport 200 ms later, MMC Pause stops it.
    GetEngineSettings().Flags3 |= OPT_FLAGS3_MMC_SLAVE;
    Sync().syncProject = v;
    const uint8_t play[6] = {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, pause[6] = {0xF0, 0x7F, 0x7F, 0x06, 0x09, 0xF7};
    HandleMmcMessage(play, 6);
    CheckMmcDeferredPlay(plat::os::GetTickCount() + 300);
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    EXPECT_EQ(GetPlayProject(), v);
    HandleMmcMessage(pause, 6);
    waitStopped();
    EXPECT_FALSE(PlaybackActive);
    // MMC Shuttle forward makes a keyboard scrub step, which synchronisation sees.
    const uint8_t shuttle[10] = {0xF0, 0x7F, 0x7F, 0x06, 0x47, 0x03, 0x01, 0x00, 0x00, 0xF7};
    HandleMmcMessage(shuttle, 10);
    EXPECT_TRUE(IsKeyboardScrubActive());
    EXPECT_TRUE(GetSyncHooks().keyboardScrubbing());
    StopKeyboardScrub(v);
    StopPlay(0);
    waitStopped();
    GetEngineSettings().Flags3 &= ~OPT_FLAGS3_MMC_SLAVE;
    ASSERT_FALSE(PlaybackActive);
    // A partner's forward shuttle key moves the cursor right; its track switches arm and solo.
    SetCursorPosition(v, 0, 0x02, -1);
    OnCmSyncMessage(120, 0);
    OnCmSyncMessage(121, 0);
    h.Pump();
    EXPECT_GT(v->pi_RangeInfo.ri_Left, 0);
    OnCmSyncMessage(201, (1 << 16) | 2);
    SampleInfo* t2 = TrackAt(v, 2);
    EXPECT_TRUE(t2->si_TrackFlags & 0x4);
    EXPECT_TRUE(GetAsioHooks().trackSilenced(TrackAt(v, 0)));  // a solo elsewhere silences track 0
    EXPECT_FALSE(GetAsioHooks().trackSilenced(t2));
    EXPECT_EQ(GetAsioHooks().mixerProject(), GetMixerProject());
    OnCmSyncMessage(201, (0 << 16) | 2);
    EXPECT_FALSE(t2->si_TrackFlags & 0x4);
    // The wind buttons held on the console.
    h.MouseDown(ConsoleCentre(kTransportFastForward));
    h.Pump();
    EXPECT_TRUE(GetSyncHooks().windButtonsHeld());
    h.MouseUp(ConsoleCentre(kTransportFastForward));
    h.Pump();
    EXPECT_FALSE(GetSyncHooks().windButtonsHeld());
    // A cursor the view sets for the console alone shows in its position display at once.
    RangeInfo next = v->pi_RangeInfo;
    next.ri_Left = next.ri_Right = 22050;
    SetMarkedRange(v, &v->pi_RangeInfo, next, 0);
    char expected[51];
    FormatTransportPosition(v, 22050, false, expected, sizeof expected);
    EXPECT_STREQ(SctrlFindControl(GetTransportRoot(), kTransportStartDisplay, 0xffff, 0)->text, expected);
    // The O-Tone switch shows on the loop control; the effect host's stop stops playback.
    v->pi_PlayModeWord &= ~0x8u;
    GetDocCommandHooks().updateOriginalToneControl();
    EXPECT_EQ(SctrlFindControl(GetTransportRoot(), kTransportLoop, 0xffff, 0)->stateValue, 1);
    h.Advance(200);  // past the last stop
    h.Click(ConsoleCentre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    GetEffectHostHooks().StopPlay();
    waitStopped();
    EXPECT_FALSE(PlaybackActive);
    // The scrub option of the transport flags; multi-output mixing marks the master bus.
    GetSettings().TransportFlags = 0x10;
    EXPECT_EQ(GetHeadHooks().transportOptions(), 0x10);
    GetSettings().TransportFlags = 0;
    GetHeadHooks().setOutputMode(v, 1);
    EXPECT_TRUE(ProjektMasterBus(v)->bus_Channel.mc_Flags & 0x10000u);
    GetHeadHooks().setOutputMode(v, 0);
    EXPECT_FALSE(ProjektMasterBus(v)->bus_Channel.mc_Flags & 0x10000u);
    // The end of an EDL import takes the length and the stored mute into the mixing state.
    TrackAt(v, 1)->si_TrackFlags |= 0x1;
    GetEdlImportHooks().finishProject(v, 3 * kFrames);
    EXPECT_EQ(v->pi_Length, 3 * kFrames);
    EXPECT_TRUE(TrackAt(v, 1)->si_MixChannel.mc_Flags & 0x2u);
    EXPECT_TRUE(GetAsioHooks().trackSilenced(TrackAt(v, 1)));
}

TEST_F(MixerWindowTest, LinkedStripsMoveTogetherAndSwitchAsAGroupFromTheHeads) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    // The link button of the pair's second strip links strips 2 and 3.
    SctrlControl* link = FindMixerControl(v, kTrackLinkButton, 3, 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(FindMixerControl(v, kTrackLinkButton, 2, 0), nullptr);
    h.Click(Centre(link));
    h.Pump();
    EXPECT_TRUE(TrackAt(v, 2)->si_MixChannel.mc_Flags & 0x1u);
    EXPECT_EQ(link->stateValue, 1);
    struct Case {
        int32_t id, strip, group, mode;
    } cases[] = {
        {kVolumeFader, 2, 2 * 64 + 13, 4}, {kVolumeFader, 3, 2 * 64 + 13, 4}, {kPanKnob, 2, 2 * 64 + 9, 4},
        {kPanKnob, 3, 2 * 64 + 9, 6},      {kMuteButton, 3, 2 * 64 + 11, 4},  {kSoloButton, 2, 2 * 64 + 10, 4},
        {kEqKnob, 3, 2 * 64 + 1, 4},       {kVolumeFader, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SctrlControl* k = FindMixerControl(v, c.id, c.strip, 0);
        ASSERT_NE(k, nullptr) << c.id << " " << c.strip;
        EXPECT_EQ(k->linkGroup, c.group) << c.id << " " << c.strip;
        EXPECT_EQ(k->linkFlags, c.mode) << c.id << " " << c.strip;
    }
    // A mute switched on the head of track 2 mutes its group.
    SetTrackMute(v, 2, false, 1);
    EXPECT_TRUE(TrackAt(v, 2)->si_TrackFlags & 0x1);
    EXPECT_TRUE(TrackAt(v, 3)->si_TrackFlags & 0x1);
    EXPECT_FALSE(TrackAt(v, 1)->si_TrackFlags & 0x1);
    // Unlinked, the group is gone.
    h.Advance(1000);
    h.Click(Centre(link));
    h.Pump();
    EXPECT_FALSE(TrackAt(v, 2)->si_MixChannel.mc_Flags & 0x1u);
    EXPECT_EQ(FindMixerControl(v, kPanKnob, 3, 0)->linkGroup, 0);
    SetTrackMute(v, 2, false, 0);
    EXPECT_FALSE(TrackAt(v, 2)->si_TrackFlags & 0x1);
    EXPECT_TRUE(TrackAt(v, 3)->si_TrackFlags & 0x1);
}

TEST_F(MixerWindowTest, ObjectSendsTakeTheAuxBusAfterTheirTrackOrAskForANewOne) {
    // Track 3 is an AUX bus.
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) { TrackAt(p, 3)->si_BusFlags |= ROUTE_AUX; }));
    PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(v, 0)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    const ObjectEditorHooks& e = GetObjectEditorHooks();
    int32_t target = -2;
    float level = -1;
    bool off = false;
    EXPECT_FALSE(e.getObjectSend(o, 0, &target, &level, &off));
    EXPECT_FALSE(e.setObjectSendLevel(v, o, 0, 0, 0.0f));  // no list for a level of 0
    EXPECT_EQ(o->ple_Sends, nullptr);
    ASSERT_TRUE(e.setObjectSendLevel(v, o, 0, 0, 0.5f));
    ASSERT_TRUE(e.getObjectSend(o, 0, &target, &level, &off));
    EXPECT_EQ(target, 3);
    EXPECT_NEAR(level, 0.5f, 1e-4);
    EXPECT_FALSE(off);
    EXPECT_EQ(o->ple_Sends->sl_Count, 4);
    // No free bus is left for the second send: the main frame makes a new one.
    const int32_t tracks = v->pi_Mode;
    EXPECT_FALSE(e.setObjectSendLevel(v, o, 0, 1, 0.25f));
    h.Pump();
    EXPECT_EQ(v->pi_Mode, tracks + 1);
    EXPECT_TRUE(TrackAt(v, tracks)->si_BusFlags & ROUTE_AUX);
    ASSERT_TRUE(e.setObjectSendLevel(v, o, 0, 1, 0.25f));
    ASSERT_TRUE(e.getObjectSend(o, 1, &target, &level, &off));
    EXPECT_EQ(target, tracks);
    // The object on the bus's own track cannot send to it: the target is cleared.
    o->ple_Sends->sl_Entries[0].se_Target = 0;
    ASSERT_TRUE(e.setObjectSendLevel(v, o, 0, 0, 0.5f));
    ASSERT_TRUE(e.getObjectSend(o, 0, &target, nullptr, nullptr));
    EXPECT_EQ(target, 3);
    e.resetObjectSends(o);
    EXPECT_EQ(o->ple_Sends, nullptr);
}

TEST_F(MixerWindowTest, TheConsolesMonitorButtonSwitchesInputMonitoringAndItsCaptionNamesTheTimeFormat) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    SctrlControl* monitor = SctrlFindControl(GetTransportRoot(), kTransportMonitor, 0xffff, 0);
    ASSERT_NE(monitor, nullptr);
    // The opened console shows the monitoring state as it is.
    EXPECT_EQ(monitor->stateValue, (RunFlags.load() & RUN_MONITOR_WANTED) ? 1 : 0);
    // Input monitoring switched on from the menu (the first switch of a run may leave it
    // off: it is asked again until it is on).
    for (int i = 0; i < 3 && !(RunFlags.load() & RUN_MONITOR_WANTED); ++i) Command(33289);
    ASSERT_TRUE(RunFlags.load() & RUN_MONITOR_WANTED);
    // The button switches it off and on again.
    for (bool on : {false, true}) {
        h.Advance(1000);
        h.Click(ConsoleCentre(kTransportMonitor));
        h.Pump();
        EXPECT_EQ((RunFlags.load() & RUN_MONITOR_WANTED) != 0, on);
        EXPECT_EQ(monitor->stateValue, on ? 1 : 0);
    }
    Command(33289);
    // Sync: with a synchronisation source the button switches synchronisation off and on.
    GetMidiLayerServices().SyncFlags |= SYF_MTC_IN;
    GetEngineSettings().Flags5 &= ~0x4000u;
    GetDocCommandHooks().updateTransportRecordState();
    SctrlControl* sync = SctrlFindControl(GetTransportRoot(), kTransportSync, 0xffff, 0);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->stateValue, 1);
    for (bool active : {false, true}) {
        h.Advance(1000);
        h.Click(ConsoleCentre(kTransportSync));
        h.Pump();
        EXPECT_EQ((GetEngineSettings().Flags5 & 0x4000u) == 0, active);
        EXPECT_EQ(sync->stateValue, active ? 1 : 0);
    }
    GetMidiLayerServices().SyncFlags &= ~SYF_MTC_IN;
    GetDocCommandHooks().updateTransportRecordState();
    EXPECT_EQ(sync->stateValue, 0);
    // The format caption follows the project's time format; formats 4 and 5 leave it.
    struct Case {
        int32_t format;
        const char* caption;
    } cases[] = {{1, "Samples"}, {2, "MilliSeconds"}, {4, "MilliSeconds"}, {13, "SMPTE 25"}, {19, "Sonic Meters"}};
    SctrlControl* caption = SctrlFindControl(GetTransportRoot(), kTransportTimeFormat, 0xffff, 0);
    ASSERT_NE(caption, nullptr);
    for (const Case& c : cases) {
        v->pi_TimeFormat = c.format;
        UpdateTransportDisplays();
        EXPECT_STREQ(caption->text, c.caption) << c.format;
    }
    const char *units = nullptr, *name = nullptr;
    ASSERT_TRUE(TransportTimeCaptions(3, &units, &name));
    EXPECT_STREQ(units, "  Hours :   Min  :   Sec  : Frames");
    EXPECT_FALSE(TransportTimeCaptions(5, &units, &name));
    EXPECT_FALSE(TransportTimeCaptions(20, &units, &name));
}

TEST_F(MixerWindowTest, TheMixersLiveViewIsSavedWithTheProjectAndRestoredWhenItOpensAgain) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // The 72-byte record round trips, its placement's normal rectangle at bytes 56 to 71.
    MixerViewSlot s;
    s.flags = 1, s.firstStrip = 2, s.shownPlusOne = 9, s.masterPlusOne = 2, s.hiddenFlags = 0x4002, s.mixerHeight = 580;
    s.zoomY = 0.6f;
    s.placement.rcNormalPosition = {30, 40, 711, 691};
    uint8_t bytes[kMixerViewSlotBytes];
    EncodeMixerViewSlot(s, bytes);
    EXPECT_EQ(bytes[28], 44);
    EXPECT_EQ(bytes[56] | bytes[57] << 8, 30);
    EXPECT_EQ(bytes[64] | bytes[65] << 8, 711);
    const MixerViewSlot back = DecodeMixerViewSlot(bytes);
    EXPECT_EQ(back.firstStrip, 2);
    EXPECT_EQ(back.hiddenFlags, 0x4002);
    EXPECT_FLOAT_EQ(back.zoomY, 0.6f);
    EXPECT_EQ(back.placement.rcNormalPosition.bottom, 691);
    EXPECT_EQ(GetMixerViewSlot(v, kMixerViewSlots), nullptr);
    EXPECT_EQ(GetMixerViewSlot(v, -1), nullptr);

    // Opened, moved and closed: slot 0 keeps the window's place.
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::RECT before;
    pw::GetWindowRect(GetMixerWindow(nullptr), &before);
    const int32_t w = before.right - before.left, hgt = before.bottom - before.top;
    pw::SetWindowPos(GetMixerWindow(nullptr), nullptr, 37, 45, w, hgt, pw::SWP_NOZORDER);
    Command(kMixerCommand);
    ASSERT_FALSE(IsMixerOpen());
    MixerViewSlot* live = GetMixerViewSlot(v, 0);
    ASSERT_TRUE(live->flags & 1);
    EXPECT_EQ(live->placement.rcNormalPosition.left, 37);
    EXPECT_EQ(live->placement.rcNormalPosition.top, 45);
    // Opened again, the window comes back at its place; moved off, it reopens there.
    live->placement.rcNormalPosition = {120, 80, 120 + w, 80 + hgt};
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::RECT after;
    pw::GetWindowRect(GetMixerWindow(nullptr), &after);
    EXPECT_EQ(after.left, 120);
    EXPECT_EQ(after.top, 80);
    // A placement stored under another skin height is dropped.
    Command(kMixerCommand);
    live->mixerHeight += 10;
    live->placement.rcNormalPosition = {300, 300, 300 + w, 300 + hgt};
    Command(kMixerCommand);
    pw::GetWindowRect(GetMixerWindow(nullptr), &after);
    EXPECT_NE(after.left, 300);
    Command(kMixerCommand);
    // Saved and loaded again, the project carries the five slots.
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\views.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    ProjektInfo* again = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    MixerViewSlot* read = GetMixerViewSlot(again, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->flags & 1);
    EXPECT_EQ(read->placement.rcNormalPosition.left, live->placement.rcNormalPosition.left);
    EXPECT_EQ(read->placement.rcNormalPosition.right, live->placement.rcNormalPosition.right);
    EXPECT_EQ(read->firstStrip, live->firstStrip);
    EXPECT_EQ(read->mixerHeight, live->mixerHeight);
    DeleteProjekt(again);
}

// A project opened from the File menu has its mixer before the window is opened, at
// its first strip; the window's place stored with the project is not taken over: the
// mixer opens at the corner it was closed at last.
TEST_F(MixerWindowTest, AnOpenedProjectHasItsMixerAndTheWindowOpensAtTheLastCorner) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_FALSE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->rf->firstVisible, 0);
    EXPECT_NE(FindMixerControl(v, kVolumeFader, 3, 0), nullptr);
    // Closed last at 37,20.
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::RECT before{};
    pw::GetWindowRect(GetMixerWindow(nullptr), &before);
    const int32_t w = before.right - before.left, hgt = before.bottom - before.top;
    pw::SetWindowPos(GetMixerWindow(nullptr), nullptr, 37, 20, w, hgt, pw::SWP_NOZORDER);
    Command(kMixerCommand);
    ASSERT_FALSE(IsMixerOpen());
    // Saved with another place in its live view, then opened again.
    MixerViewSlot* live = GetMixerViewSlot(v, 0);
    ASSERT_TRUE(live && (live->flags & 1));
    live->placement.rcNormalPosition = {220, 10, 220 + w, 10 + hgt};
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\placed.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    ProjektInfo* again = qortest::OpenFromFileMenu(h, path, true, qortest::OpenWindow::Newest);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, v);
    ASSERT_NE(GetProjectMixerWindow(again), nullptr);
    EXPECT_EQ(GetMixerViewSlot(again, 0)->placement.rcNormalPosition.right, 0);
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_EQ(GetMixerProject(), again);
    pw::RECT after{};
    pw::GetWindowRect(GetMixerWindow(nullptr), &after);
    // (Its top is the corner's as far as the screen's height lets the fitted window.)
    EXPECT_EQ(after.left, 37);
    EXPECT_NE(after.top, 10);
    Command(kMixerCommand);
}

// The mixer window sized by the user snaps to whole strip columns, shows an even number
// of strips (at most every strip), and its scroll buttons move by a pair; zoomed to 0.6
// it keeps its columns.
TEST_F(MixerWindowTest, ResizingSnapsToWholeColumnsAndTheScrollButtonsMovePairs) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND w = GetMixerWindow(nullptr);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t fixed = g.head_width + g.tail_width + g.master_width, strip = g.track_width / 2;
    auto resize = [&](int32_t clientWidth) {
        pw::RECT outer{}, client{};
        pw::GetWindowRect(w, &outer);
        pw::GetClientRect(w, &client);
        pw::SetWindowPos(w, nullptr, 0, 0, clientWidth + (outer.right - outer.left) - client.right,
                         outer.bottom - outer.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        h.Pump();
        pw::GetClientRect(w, &client);
        return client.right;
    };
    auto shown = [&] {
        std::string s;
        for (int32_t i = 0; i < 4; ++i)
            if (FindMixerControl(v, kVolumeFader, i, 0)->state & ST_SHOWN) s += std::to_string(i + 1);
        return s;
    };
    // A column and a half less a bit: one column, a pair of strips.
    EXPECT_EQ(resize(fixed + g.track_width * 14 / 10), fixed + 2 * strip);
    EXPECT_EQ(shown(), "12");
    SctrlControl* master = FindMixerControl(v, kMasterVolumeFader, 0xffff, 0);
    ASSERT_NE(master, nullptr);
    EXPECT_GE(master->left, g.head_width + 2 * strip);
    EXPECT_LT(master->left, g.head_width + 2 * strip + g.master_width);
    // The scroll buttons move by a pair and stop at the last pair.
    SctrlControl* right = FindMixerControl(v, kScrollRight, 0xffff, 0);
    ASSERT_NE(right, nullptr);
    h.Click(Centre(right));
    h.Pump();
    EXPECT_EQ(GetMixerFirstVisible(v), 2);
    EXPECT_EQ(shown(), "34");
    h.Click(Centre(right));
    h.Pump();
    EXPECT_EQ(GetMixerFirstVisible(v), 2);
    h.Click(Centre(FindMixerControl(v, kScrollLeft, 0xffff, 0)));
    h.Pump();
    EXPECT_EQ(GetMixerFirstVisible(v), 0);
    // Narrower than a column: no strips, and the tracks' hide switch shows it.
    SctrlControl* hideTracks = FindMixerControl(v, kHideTracksButton, 0xffff, 0);
    ASSERT_NE(hideTracks, nullptr);
    EXPECT_EQ(hideTracks->stateValue, 0);
    EXPECT_EQ(resize(fixed + g.track_width / 4), fixed);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(hideTracks->stateValue, 1);
    EXPECT_EQ(FindMixerControl(v, kHideMasterButton, 0xffff, 0)->stateValue, 0);
    // Wider than every strip: all four, the window no wider than they need.
    EXPECT_EQ(resize(fixed + 7 * g.track_width), fixed + 4 * strip);
    EXPECT_EQ(shown(), "1234");
    EXPECT_EQ(hideTracks->stateValue, 0);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, w, "mixer-four-strips", qortest::ShotCheck::Drawn));
    // Zoomed to 0.6 the mixer keeps its four strips, every control drawn smaller.
    SctrlSetZoom(GetProjectMixerWindow(v), 0.6, 0.6);
    h.Pump();
    EXPECT_EQ(shown(), "1234");
    pw::RECT client{};
    pw::GetClientRect(w, &client);
    EXPECT_NEAR(client.right, (fixed + 4 * strip) * 0.6, 2);
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, w, "mixer-zoom60", qortest::ShotCheck::Drawn));
}

// Solo clicks: apart they add tracks, two within the double-click time solo one track
// alone; Shift+Alt on a muted track's mute shows its third look (muted and inactive);
// Ctrl+Shift+Alt+M switches the skin edit mode on and off again; a fader's step area
// held steps once, again after 800 ms (the mixer is a zoomable window), then every 100 ms.
// The scroll controls are the mixer root's own, made "<<", bar, ">>": the built-in
// layout keeps them at the tail's foot wherever the tail moves.
TEST_F(MixerWindowTest, TheScrollControlsAreTheRootsAndFollowTheTail) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_TRUE(root && tail);
    std::vector<int32_t> order;
    for (SctrlControl* c = root->firstChild; c; c = c->next)
        if (c->groupId == kScrollLeft || c->groupId == kScrollBar || c->groupId == kScrollRight) order.push_back(c->groupId);
    EXPECT_EQ(order, (std::vector<int32_t>{kScrollLeft, kScrollBar, kScrollRight}));
    SctrlControl* left = FindMixerControl(v, kScrollLeft, 0xffff, 0);
    SctrlControl* bar = FindMixerControl(v, kScrollBar, 0xffff, 0);
    SctrlControl* right = FindMixerControl(v, kScrollRight, 0xffff, 0);
    ASSERT_TRUE(left && bar && right);
    for (SctrlControl* c : {left, bar, right}) {
        EXPECT_EQ(c->parent, root) << c->groupId;
        EXPECT_GE(c->left, tail->left) << c->groupId;
        EXPECT_LE(c->right, tail->right) << c->groupId;
        EXPECT_LE(c->bottom, tail->bottom) << c->groupId;
    }
    // Hiding the master moves the tail left, the scroll controls with it.
    const int32_t offset = left->left - tail->left, barOffset = bar->left - tail->left;
    h.Click(Centre(FindMixerControl(v, kHideMasterButton, 0xffff, 0)));
    h.Pump();
    ASSERT_EQ(GetMasterSectionShown(v), 0);
    EXPECT_EQ(left->left - tail->left, offset);
    EXPECT_EQ(bar->left - tail->left, barOffset);
    EXPECT_LE(right->right, tail->right);
}

TEST_F(MixerWindowTest, AllStripsShownGreyTheScrollControlsAndTheBarScrollsTheRest) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND w = GetMixerWindow(nullptr);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t fixed = g.head_width + g.tail_width + g.master_width;
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    SctrlControl* bar = FindMixerControl(v, kScrollBar, 0xffff, 0);
    SctrlControl* left = FindMixerControl(v, kScrollLeft, 0xffff, 0);
    SctrlControl* right = FindMixerControl(v, kScrollRight, 0xffff, 0);
    ASSERT_TRUE(bar && left && right);
    EXPECT_EQ(bar->kind, SK_SCROLLBAR);
    // Every strip shown: the scroll controls greyed and ">>" scrolls nothing.
    EXPECT_GE(root->rf->visibleStrips, 4);
    pw::RECT client{};
    pw::GetClientRect(w, &client);
    for (SctrlControl* c : {bar, left, right}) EXPECT_TRUE(c->style & SS_INACTIVE) << c->groupId;
    h.Click(Centre(right));
    h.Pump();
    EXPECT_EQ(GetMixerFirstVisible(v), 0);
    // Narrowed to one column (a pair): the controls take input again.
    pw::RECT outer{};
    pw::GetWindowRect(w, &outer);
    pw::SetWindowPos(w, nullptr, 0, 0, fixed + g.track_width * 14 / 10 + (outer.right - outer.left) - client.right,
                     outer.bottom - outer.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    h.Pump();
    ASSERT_EQ(root->rf->visibleStrips, 2);
    for (SctrlControl* c : {bar, left, right}) EXPECT_FALSE(c->style & SS_INACTIVE) << c->groupId;
    // The bar: a click right of its thumb pages by the shown strips, left of it back; the
    // thumb dragged by half the bar's width moves half the strips in all.
    struct Click {
        int32_t x;  // from the bar's left edge
        int32_t first;
    } clicks[] = {{bar->width - 3, 2}, {bar->width - 3, 2}, {3, 0}};
    for (const Click& c : clicks) {
        h.Click(Screen(bar->left + c.x, (bar->top + bar->bottom) / 2));
        h.Pump();
        EXPECT_EQ(GetMixerFirstVisible(v), c.first) << c.x;
        // The bar's value counts the first shown strip from 1.
        EXPECT_EQ(bar->value, c.first + 1) << c.x;
    }
    const int32_t y = (bar->top + bar->bottom) / 2, x0 = bar->left + bar->width / 8;
    h.MouseDown(Screen(x0, y));
    h.MouseMove(Screen(x0 + bar->width / 4, y));
    h.MouseMove(Screen(x0 + bar->width / 2, y));
    h.MouseUp(Screen(x0 + bar->width / 2, y));
    h.Pump();
    EXPECT_EQ(GetMixerFirstVisible(v), 2);
    EXPECT_EQ(bar->value, 3);
    h.Click(Centre(left));
    h.Pump();
    EXPECT_EQ(GetMixerFirstVisible(v), 0);
    EXPECT_EQ(bar->value, 1);
    // Wide again: all four shown, the controls greyed once more.
    pw::GetWindowRect(w, &outer);
    pw::GetClientRect(w, &client);
    pw::SetWindowPos(w, nullptr, 0, 0, fixed + 7 * g.track_width + (outer.right - outer.left) - client.right,
                     outer.bottom - outer.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    h.Pump();
    EXPECT_EQ(root->rf->visibleStrips, 4);
    EXPECT_EQ(GetMixerFirstVisible(v), 0);
    for (SctrlControl* c : {bar, left, right}) EXPECT_TRUE(c->style & SS_INACTIVE) << c->groupId;
}

TEST_F(MixerWindowTest, SwitchClicksEditKeysAndStepRepeatsFollowTheWindowsTiming) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    auto soloed = [&] {
        std::string s;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            if (t->si_TrackFlags & 0x4) s += std::to_string(i + 1);
        return s;
    };
    h.Click(Centre(FindMixerControl(v, kSoloButton, 0, 0)));
    h.Advance(1000);
    h.Click(Centre(FindMixerControl(v, kSoloButton, 1, 0)));
    h.Pump();
    EXPECT_EQ(soloed(), "12");
    h.Advance(1000);
    h.Click(Centre(FindMixerControl(v, kSoloButton, 2, 0)));
    h.Advance(100);
    h.Click(Centre(FindMixerControl(v, kSoloButton, 2, 0)));
    h.Pump();
    EXPECT_EQ(soloed(), "3");
    EXPECT_EQ(FindMixerControl(v, kSoloButton, 2, 0)->stateValue, 1);
    EXPECT_EQ(FindMixerControl(v, kSoloButton, 0, 0)->stateValue, 0);
    // Mute, then Shift+Alt on the same mute: muted and inactive.
    SctrlControl* mute = FindMixerControl(v, kMuteButton, 1, 0);
    h.Advance(1000);
    h.Click(Centre(mute));
    h.Advance(1000);
    h.Click(Centre(mute), 0, pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    EXPECT_TRUE(t1->si_TrackFlags & 0x1);
    EXPECT_TRUE(t1->si_TrackFlags & 0x80000000u);
    EXPECT_EQ(mute->stateValue, 3);
    // The edit mode keys, twice: off again.
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    pw::SetFocus(GetMixerWindow(nullptr));
    h.Key('M', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    EXPECT_TRUE(root->rf->viewFlags & VF_EDITMODE);
    h.Key('M', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    EXPECT_FALSE(root->rf->viewFlags & VF_EDITMODE);
    // The step area below the fader's handle, held: in the mixer, a zoomable window,
    // the first repeat waits 800 ms, then one comes every 100 ms.
    SctrlControl* f = FindMixerControl(v, kVolumeFader, 3, 0);
    ASSERT_NE(f, nullptr);
    const double start = f->value;
    const int32_t free = static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value));
    const pw::POINT below = Screen((f->left + f->right) / 2, f->top + f->geom[2] + free + 20);
    h.Advance(1000);
    h.MouseDown(below);
    h.Pump();
    const double first = f->value;
    EXPECT_LT(first, start);
    h.Advance(799);
    EXPECT_EQ(f->value, first);
    h.Advance(1);
    const double second = f->value;
    EXPECT_LT(second, first);
    h.Advance(99);
    EXPECT_EQ(f->value, second);
    h.Advance(1);
    const double third = f->value;
    EXPECT_LT(third, second);
    h.Advance(100);
    EXPECT_LT(f->value, third);
    h.MouseUp(below);
    h.Pump();
    const double released = f->value;
    h.Advance(500);
    EXPECT_EQ(f->value, released);
    // The step area above the handle waits 400 ms, also in the zoomable window. With
    // the no-repeat flag (the skin's "norepeat") the step area below the handle steps at
    // the press and once more after its first wait, then no more while it is held; the
    // area above repeats as before. Each is one step of the slider.
    for (const bool noRepeat : {false, true}) {
        if (noRepeat) f->sliderFlags |= SLF_NOREPEAT;
        for (const bool up : {false, true}) {
            if (!noRepeat && !up) continue;
            SCOPED_TRACE(std::to_string(noRepeat) + (up ? " up" : " down"));
            const int32_t room = static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value));
            const pw::POINT at =
                Screen((f->left + f->right) / 2, up ? f->top + room / 2 : f->top + f->geom[2] + room + 20);
            ASSERT_TRUE(up ? room > 4 : f->top + f->geom[2] + room + 20 < f->bottom);
            const double held = f->value;
            const double step = up ? f->step : -f->step;
            h.Advance(1000);
            h.MouseDown(at);
            h.Pump();
            const double pressed = f->value;
            EXPECT_NEAR(pressed - held, step, 1e-9);
            const uint32_t wait = up ? 400 : 800;
            h.Advance(wait - 1);
            EXPECT_EQ(f->value, pressed);
            h.Advance(1);
            const double once = f->value;
            EXPECT_NEAR(once - pressed, step, 1e-9);
            h.Advance(500);
            if (up) EXPECT_NEAR(f->value - once, 5 * step, 1e-9);
            else EXPECT_EQ(f->value, once);
            h.MouseUp(at);
            h.Pump();
        }
    }
    f->sliderFlags &= ~SLF_NOREPEAT;
    // Held again, a move within the fader keeps the repeat running; once the mouse
    // leaves the fader it stops, though the button is still down.
    {
        const int32_t room = static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value));
        const pw::POINT at = Screen((f->left + f->right) / 2, f->top + f->geom[2] + room + 20);
        h.Advance(1000);
        h.MouseDown(at);
        h.Pump();
        h.Advance(900);
        h.MouseMove(pw::POINT{at.x + 1, at.y});
        h.Pump();
        const double moved = f->value;
        h.Advance(100);
        EXPECT_LT(f->value, moved);
        const double stepping = f->value;
        h.MouseMove(Screen(f->right + 2, f->top + f->geom[2] + room + 20));
        h.Pump();
        h.Advance(300);
        EXPECT_EQ(f->value, stepping);
        h.MouseUp(Screen(f->right + 2, f->top + f->geom[2] + room + 20));
        h.Pump();
    }
}

// The Transport Console comes back at the next start when it was open at exit: a first
// start (no flags word stored) opens it; closed at exit it stays closed, opened again
// it is back after the restart.
using TransportConsoleStart = AppInstanceFixture;
TEST_F(TransportConsoleStart, ItReopensAtTheNextStartWhenItWasOpenAtExit) {
    if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "wb")) {
        std::fputs("[Tip]\r\nStartUp=1\r\n", f);
        std::fclose(f);
    }
    ASSERT_TRUE(InitInstance(options));
    EXPECT_TRUE(IsTransportConsoleOpen());
    Command(kTransportCommand);
    EXPECT_FALSE(IsTransportConsoleOpen());
    ExitInstance();
    ASSERT_TRUE(InitInstance(options));
    EXPECT_FALSE(IsTransportConsoleOpen());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    ExitInstance();
    ASSERT_TRUE(InitInstance(options));
    EXPECT_TRUE(IsTransportConsoleOpen());
}

// The strips' link groups and reference values survive the strips being torn down and
// built again, and the master's survive the mixer record being made again (a skin
// reload); a strip keeps at most 100 records, the list's end marked by id -1.
TEST_F(MixerWindowTest, ControlStatesSurviveRebuildingTheStripsAndTheMixer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 1, 0);
    ASSERT_NE(fader, nullptr);
    SctrlSetLinkGroup(fader, 4242, 4);
    fader->linkBase = 0.375;
    CloseMixerStrips(v);
    EXPECT_EQ(FindMixerControl(v, kVolumeFader, 1, 0), nullptr);
    const auto* kept = GetStripControlStates(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)));
    ASSERT_NE(kept, nullptr);
    ASSERT_FALSE(kept->empty());
    EXPECT_LE(kept->size(), static_cast<size_t>(kStripControlStates));
    EXPECT_EQ(kept->back().id, -1);
    BuildMixerStrips(v);
    fader = FindMixerControl(v, kVolumeFader, 1, 0);
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->linkGroup, 4242);
    EXPECT_EQ(fader->linkFlags, 4);
    EXPECT_EQ(fader->linkBase, 0.375);
    // The other strips' faders stay out of any group.
    EXPECT_EQ(FindMixerControl(v, kVolumeFader, 0, 0)->linkGroup, 0);
    // The master's fader keeps its group when the mixer record is made again.
    SctrlControl* master = FindMixerControl(v, kMasterVolumeFader, 0xffff, 1);
    ASSERT_NE(master, nullptr);
    SctrlSetLinkGroup(master, 777, 4);
    ReloadMixerSkins();
    ASSERT_TRUE(IsMixerOpen());
    master = FindMixerControl(v, kMasterVolumeFader, 0xffff, 1);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->linkGroup, 777);
    EXPECT_EQ(FindMixerControl(v, kVolumeFader, 1, 0)->linkGroup, 4242);
    const auto* global = GetMixerControlStates(v);
    ASSERT_NE(global, nullptr);
    EXPECT_LE(global->size(), static_cast<size_t>(kMixerControlStates));
    // A record whose control no longer exists is skipped; a full buffer ends the list.
    std::vector<ControlStateRecord> records(2);
    records[0].id = 9999, records[0].group = 5;
    records[1].id = -1;
    ApplyControlStates(GetProjectMixerWindow(v), records, 0xffff);
    std::vector<ControlStateRecord> few;
    CollectControlStates(GetProjectMixerWindow(v), &few, 3, true);
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(few[2].id, -1);
}

// A bounce from the menu opens its result in a wave window, where "Mixer" is greyed; once
// that window is closed the arrangement is the active window again, "Mixer" is enabled and opens the mixer on
// it, and the control bar's Mixer button does the same.
TEST_F(MixerWindowTest, AfterABouncesWaveWindowClosesTheMixerOpensOnTheArrangement) {
    ASSERT_NO_FATAL_FAILURE(Open());
    h.AnswerModalWith([&](pw::HWND dlg) {
        for (int id = 155; id <= 159; ++id) pw::CheckDlgButton(dlg, id, id == 157);
        pw::CheckDlgButton(dlg, 106, 0), pw::CheckDlgButton(dlg, 1168, 0), pw::CheckDlgButton(dlg, 1169, 0);
        pw::CheckDlgButton(dlg, 105, 1);
        pw::SendMessage(dlg, pw::WM_COMMAND, 105, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("bounce.wav")));
    Command(32960);
    ASSERT_EQ(h.UnansweredModals(), 0);
    ProjektInfo* wave = nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p->pi_Window) wave = p;
    ASSERT_NE(wave, nullptr);
    // While the wave window is active, the Window menu offers no mixer: its entry is greyed.
    EXPECT_FALSE(GetMainFrame()->IsCommandEnabled(kMixerCommand));
    h.AnswerModalKey(pw::VK_ESCAPE);
    h.Key('W', pw::Harness::kAlt);
    h.Pump();
    EXPECT_TRUE(pw::GetMenuState(pw::GetMenu(GetMainFrame()->Handle()), kMixerCommand, pw::MF_BYCOMMAND) & pw::MF_GRAYED);
    pw::SendMessage(static_cast<pw::HWND>(wave->pi_Window), pw::WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_TRUE(GetMainFrame()->IsCommandEnabled(kMixerCommand));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_EQ(GetMixerProject(), v);
    Command(kMixerCommand);
    EXPECT_FALSE(IsMixerOpen());
}

// The master equalizer's knobs (+12 dB at 1 kHz on its second band) are heard in the
// played project at the band's response: 100 Hz, 1 kHz and 10 kHz within 0.5 dB on
// both sides; the knob switched the equalizer on, and its centre on a flat band
// switches it off again.
TEST_F(MixerWindowTest, TheMasterEqualizersKnobsAreHeardAtTheBandsResponse) {
    constexpr int64_t kPart = kFrames / 3;
    const double tones[3] = {100.0, 1000.0, 10000.0};
    std::vector<int16_t> raw(static_cast<size_t>(2 * kFrames), 0);
    for (int64_t f = 0; f < 3 * kPart; ++f) {
        const double s = 0.25 * std::sin(2 * M_PI * tones[f / kPart] * static_cast<double>(f % kPart) / 44100.0);
        raw[2 * f] = raw[2 * f + 1] = static_cast<int16_t>(std::lround(s * 32767.0));
    }
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
    ASSERT_TRUE(qortest::Sox("-t s16 -r 44100 -c 2 " + qortest::Quote(dir.File("in.raw")) + " " +
                             qortest::Quote(dir.File("in.wav"))));
    ASSERT_NO_FATAL_FAILURE(Open(dir.File("in.wav")));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)));
    h.Pump();
    SctrlControl* gain = FindMixerControl(v, kMasterEqKnob, 0xffff, 1);
    SctrlControl* freq = FindMixerControl(v, kMasterEqFreqKnob, 0xffff, 1);
    SctrlControl* eqSwitch = FindMixerControl(v, kMasterEqButton, 0xffff, 0);
    ASSERT_TRUE(gain && freq && eqSwitch);
    const MixChannel& mc = v->pi_MasterBus->bus_Channel;
    // Turned by mouse off the centre, the knob switches the equalizer on.
    TurnKnob(gain, 0.6);
    EXPECT_NEAR(WordFloatOf(mc.mc_Eq[1].eb_Words[0]), (200.0 * gain->value - 100.0) * 0.2, 1e-4);
    EXPECT_FALSE(mc.mc_Flags & 0x400000);
    EXPECT_EQ(eqSwitch->stateValue, 1);
    // Back at the centre of a flat equalizer: off.
    SctrlSetControlValue(gain, 0.5, SV_CALLBACK);
    EXPECT_TRUE(mc.mc_Flags & 0x400000);
    EXPECT_EQ(eqSwitch->stateValue, 0);
    // +12 dB at 1 kHz, as typed values set them.
    SctrlSetControlValue(gain, 0.8, SV_CALLBACK);
    SctrlSetControlValue(freq, 2.0 / 3.4, SV_CALLBACK);
    ASSERT_FLOAT_EQ(WordFloatOf(mc.mc_Eq[1].eb_Words[0]), 12.0f);
    ASSERT_NEAR(WordFloatOf(mc.mc_Eq[1].eb_Words[1]), 1000.0f, 0.01f);
    ASSERT_FALSE(mc.mc_Flags & 0x400000);
    const double q = WordFloatOf(mc.mc_Eq[1].eb_Words[2]);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(v, folder + "meq.VIP", 1, 0), nullptr);
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("meq.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    ASSERT_GE(out.frames, 3 * kPart) << run.log;
    for (int part = 0; part < 3; ++part) {
        const double expected = 20.0 * std::log10(PeakBandGain(12.0, 1000.0, q, 44100.0, tones[part]));
        for (int c = 0; c < 2; ++c) {
            double sumOut = 0, sumIn = 0;
            for (int64_t f = part * kPart + kPart / 4; f < part * kPart + 3 * kPart / 4; ++f) {
                sumOut += out.At(f, c) * out.At(f, c);
                sumIn += in.At(f, c) * in.At(f, c);
            }
            EXPECT_NEAR(10.0 * std::log10(sumOut / sumIn), expected, 0.5) << tones[part] << " Hz, channel " << c;
        }
    }
}

// "Mono" clicked on the master section plays the mix folded to mono: both sides carry
// the mean of the two sides of the plain mix.
TEST_F(MixerWindowTest, TheMasterMonoSwitchPlaysTheMixFoldedToMono) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("lr.wav")) +
                             " synth 1 sine 440 sine 550 vol 0.4"));
    ASSERT_NO_FATAL_FAILURE(Open(dir.File("lr.wav")));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* mono = FindMixerControl(v, kMasterMonoButton, 0xffff, 0);
    ASSERT_NE(mono, nullptr);
    h.Click(Centre(mono));
    h.Pump();
    EXPECT_TRUE(v->pi_MasterBus->bus_Channel.mc_Flags & 0x10000000u);
    EXPECT_EQ(mono->stateValue, 1);
    const qortest::WavData a = qortest::ReadWav(dir.File("lr.wav")), c = qortest::ReadWav(dir.File("c.wav"));
    ExpectPlayed(*this, "mono.VIP", [&](int64_t f, int) {
        return (a.At(f, 0) + a.At(f, 1)) / 2 + (c.At(f, 0) + c.At(f, 1)) / 2;
    });
    // A second click plays stereo again.
    h.Click(Centre(mono));
    h.Pump();
    EXPECT_FALSE(v->pi_MasterBus->bus_Channel.mc_Flags & 0x10000000u);
}


// The layer buttons of the twelfth controller model bring their mixer section into
// view: the second layer the master section, the first the strips, each hidden before
// with its hide button; a shown section stays as it is.
TEST_F(MixerWindowTest, TheRemoteLayerButtonsShowTheirMixerSection) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const RemoteModel savedModel = GetRemoteModel();
    SetControllerModel(12);
    const auto hideButton = [&](int32_t kind) { return FindMixerControl(v, kind, 0xffff, 0); };
    ASSERT_TRUE(hideButton(kHideMasterButton) && hideButton(kHideTracksButton));
    h.Click(Centre(hideButton(kHideMasterButton)));
    h.Pump();
    h.Click(Centre(hideButton(kHideTracksButton)));
    h.Pump();
    ASSERT_EQ(GetMasterSectionShown(v), 0);
    ASSERT_EQ(hideButton(kHideTracksButton)->stateValue, 1);
    const int32_t strips = std::min<int32_t>(v->pi_Mode, 8);
    ASSERT_GT(strips, 0);
    // Second layer on: the master section comes back, the strips stay hidden.
    DispatchRemoteAction(162, 127, 0);
    h.Pump();
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    EXPECT_TRUE(FindMixerControl(v, kGroupMaster, 0xffff, 0)->state & ST_SHOWN);
    EXPECT_EQ(hideButton(kHideMasterButton)->stateValue, 0);
    EXPECT_EQ(hideButton(kHideTracksButton)->stateValue, 1);
    const auto shownFaders = [&] {
        int32_t n = 0;
        for (int32_t t = 0; t < strips; ++t)
            if (SctrlControl* fader = FindMixerControl(v, kVolumeFader, t, 0); fader && (fader->state & ST_SHOWN)) ++n;
        return n;
    };
    EXPECT_EQ(shownFaders(), 0);
    // First layer: the strips come back (every track's, at most 8).
    DispatchRemoteAction(161, 127, 0);
    h.Pump();
    EXPECT_EQ(hideButton(kHideTracksButton)->stateValue, 0);
    EXPECT_EQ(shownFaders(), strips);
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    // Pressed again with both shown: nothing changes.
    DispatchRemoteAction(162, 127, 0);
    h.Pump();
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    EXPECT_EQ(hideButton(kHideTracksButton)->stateValue, 0);
    GetRemoteModel() = savedModel;
}

// "Hide Master" takes the master section out of the window (the tail moves left by
// its width, the window narrows by it); the view kept when the window closes brings
// it back hidden, also from the saved project; a second click shows it again.
TEST_F(MixerWindowTest, HideMasterTakesTheMasterSectionOutAndTheViewKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const int32_t masterWidth = GetSkinMixerGeometry().master_width;
    SctrlControl* hide = FindMixerControl(v, kHideMasterButton, 0xffff, 0);
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    SctrlControl* master = FindMixerControl(v, kGroupMaster, 0xffff, 0);
    ASSERT_TRUE(hide && tail && master);
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    pw::RECT before{}, after{};
    pw::GetClientRect(GetMixerWindow(nullptr), &before);
    const int32_t tailLeft = tail->left;
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    EXPECT_EQ(IsMasterSectionShown(v), 0);
    EXPECT_FALSE(master->state & ST_SHOWN);
    EXPECT_EQ(hide->stateValue, 1);
    EXPECT_EQ(tail->left, tailLeft - masterWidth);
    pw::GetClientRect(GetMixerWindow(nullptr), &after);
    EXPECT_EQ(after.right, before.right - masterWidth);
    // Closed and opened again: still hidden; saved and loaded, the view says so.
    Command(kMixerCommand);
    ASSERT_FALSE(IsMixerOpen());
    EXPECT_EQ(GetMixerViewSlot(v, 0)->masterPlusOne, 1);
    Command(kMixerCommand);
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\hidden.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    // Shown again: the tail back at its place.
    hide = FindMixerControl(v, kHideMasterButton, 0xffff, 0);
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    EXPECT_TRUE(FindMixerControl(v, kGroupMaster, 0xffff, 0)->state & ST_SHOWN);
    EXPECT_EQ(FindMixerControl(v, kGroupTail, 0xffff, 0)->left, tailLeft);
    Command(kMixerCommand);
    EXPECT_EQ(GetMixerViewSlot(v, 0)->masterPlusOne, 2);
    // The saved project's live view says the section was hidden.
    ProjektInfo* again = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetMixerViewSlot(again, 0)->masterPlusOne, 1);
    DeleteProjekt(again);
}

// "Stereo Reset" and "Mono Reset" ask first (Cancel changes nothing); OK puts every
// track's levels back: only mute, solo and EQ bypass stay of its flags, volume and
// trim at 0 dB, the tracks of the reset's layout (mono tracks for the stereo reset,
// stereo tracks for the mono one) panned hard left and right by turns with the first
// of each pair linked, the others centred; the strip effects are reset (equalizers
// bypassed), the master is at 0 dB with its link on (stereo) or off (mono).
TEST_F(MixerWindowTest, TheStereoAndMonoResetsPutTheLevelsBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    std::vector<SampleInfo*> t;
    for (SampleInfo* s = HeadOf<SampleInfo>(&v->pi_TrackList); s; s = NextOf(s)) t.push_back(s);
    ASSERT_EQ(t.size(), 4u);
    // Tracks 0 and 1 of the stereo layout, 2 and 3 mono.
    for (size_t i = 0; i < t.size(); ++i) {
        if (i < 2) t[i]->si_Flags |= SF_STEREO;
        else t[i]->si_Flags &= ~SF_STEREO;
    }
    auto disturb = [&] {
        for (size_t i = 0; i < t.size(); ++i) {
            MixChannel& mc = t[i]->si_MixChannel;
            mc.mc_Flags = 0x2u | 0x200000u | 0x800000u | 0x100u | (i == 1 ? 0x400000u : 0u);
            SetTrackVolume(v, t[i], static_cast<int32_t>(i), 12000);
            SetTrackPan(v, t[i], static_cast<int32_t>(i), 9000);
            SetTrackTrim(v, t[i], TrimPositionToGain(0.8));
        }
        SetMasterVolume(v, 0, 0.5f);
        SetMasterVolume(v, 1, 0.25f);
        // Both pairs linked by hand before the reset.
        LinkStripControls(v, 0, 1, -1);
        LinkStripControls(v, 2, 3, -1);
        UpdateMixer(v);
    };
    auto check = [&](int32_t paired, bool masterLinked, const char* what) {
        for (size_t i = 0; i < t.size(); ++i) {
            const MixChannel& mc = t[i]->si_MixChannel;
            const int32_t layout = (t[i]->si_Flags & SF_STEREO) ? 2 : 1;
            const bool pairs = layout == paired;
            // The strip effects' reset leaves every equalizer bypassed.
            EXPECT_EQ(mc.mc_Flags & ~0x40u, 0x2u | 0x400000u | (pairs && !(i & 1) ? 0x1u : 0u))
                << what << " " << i;
            EXPECT_EQ(mc.mc_Volume, 32767) << what << " " << i;
            EXPECT_EQ(mc.mc_Pan, pairs ? ((i & 1) ? 32767 : -32768) : 0) << what << " " << i;
            EXPECT_EQ(mc.mc_Gain, TrimPositionToGain(0.5)) << what << " " << i;
            EXPECT_NEAR(FindMixerControl(v, kVolumeFader, static_cast<int32_t>(i), 0)->value, DbToFaderPosition(0, -70),
                        1e-9)
                << what << " " << i;
        }
        EXPECT_FLOAT_EQ(GetMasterVolume(v, 0), 1.0f) << what;
        EXPECT_FLOAT_EQ(GetMasterVolume(v, 1), 1.0f) << what;
        EXPECT_EQ((v->pi_MasterBus->bus_Channel.mc_Flags & 0x1u) != 0, masterLinked) << what;
        // A pair of the paired layout has its link switch on and its controls grouped
        // (group a x 64 + offset, mode 4; the second pan knob mirrored, mode 6); the
        // other pair is switched off and ungrouped.
        for (int32_t a : {0, 2}) {
            const bool linked = ((t[a + 1]->si_Flags & SF_STEREO) ? 2 : 1) == paired;
            EXPECT_EQ(FindMixerControl(v, kTrackLinkButton, a + 1, 0)->stateValue, linked ? 1 : 0) << what << " " << a;
            SctrlControl* fa = FindMixerControl(v, kVolumeFader, a, 0);
            SctrlControl* fb = FindMixerControl(v, kVolumeFader, a + 1, 0);
            SctrlControl* pb = FindMixerControl(v, kPanKnob, a + 1, 0);
            EXPECT_EQ(fa->linkGroup, linked ? a * 64 + 13 : 0) << what << " " << a;
            EXPECT_EQ(fb->linkGroup, linked ? a * 64 + 13 : 0) << what << " " << a;
            EXPECT_EQ(pb->linkGroup, linked ? a * 64 + 9 : 0) << what << " " << a;
            if (linked) EXPECT_EQ(pb->linkFlags & 0x2, 0x2) << what << " " << a;
        }
    };
    SctrlControl* stereo = FindMixerControl(v, kStereoResetButton, 0xffff, 0);
    SctrlControl* mono = FindMixerControl(v, kMonoResetButton, 0xffff, 0);
    ASSERT_TRUE(stereo && mono);
    disturb();
    h.AnswerModal(pw::IDCANCEL);
    h.Click(Centre(stereo));
    h.Pump();
    EXPECT_EQ(t[0]->si_MixChannel.mc_Volume, 12000);
    // The question's title and its confirm button carry the reset's name.
    std::vector<std::string> confirms, titles;
    const auto confirm = [&](pw::HWND dlg) {
        char text[80] = {};
        pw::GetWindowText(pw::GetDlgItem(dlg, pw::IDOK), text, sizeof text);
        confirms.push_back(text);
        pw::GetWindowText(dlg, text, sizeof text);
        titles.push_back(text);
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
    };
    // Each reset gives the engine the project's output mode: one output here (the
    // engine's state left from another project says several).
    v->pi_OutputMode = 1;
    MultiDeviceMode = 1;
    h.AnswerModalWith(confirm);
    h.Click(Centre(stereo));
    h.Pump();
    ASSERT_NO_FATAL_FAILURE(check(1, true, "stereo"));
    EXPECT_EQ(MultiDeviceMode, 0);
    // Dragging a fader of the linked pair moves its partner with it; the unlinked pair's
    // partner stays.
    DragFader(FindMixerControl(v, kVolumeFader, 2, 0), 40);
    EXPECT_LT(t[2]->si_MixChannel.mc_Volume, 32767);
    EXPECT_EQ(t[3]->si_MixChannel.mc_Volume, t[2]->si_MixChannel.mc_Volume);
    DragFader(FindMixerControl(v, kVolumeFader, 0, 0), 40);
    EXPECT_LT(t[0]->si_MixChannel.mc_Volume, 32767);
    EXPECT_EQ(t[1]->si_MixChannel.mc_Volume, 32767);
    disturb();
    // Several outputs this time.
    v->pi_OutputMode = 2;
    MultiDeviceMode = 0;
    h.AnswerModalWith(confirm);
    h.Click(Centre(mono));
    h.Pump();
    ASSERT_NO_FATAL_FAILURE(check(2, false, "mono"));
    EXPECT_EQ(MultiDeviceMode, 1);
    v->pi_OutputMode = 1;
    MultiDeviceMode = 0;
    EXPECT_EQ(confirms, (std::vector<std::string>{"Reset Stereo", "Reset Mono"}));
    EXPECT_EQ(titles, confirms);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The pan knob of a stereo-layout track whose pan curve is on keeps the curve's shape
// relative to the knob: every point becomes its absolute value (the point's value plus
// the pan it was set under) less the new pan. A mono track's curve is left alone.
TEST_F(MixerWindowTest, ThePanKnobOfAStereoTrackRescalesItsPanCurve) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* stereo = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* mono = NextOf(NextOf(stereo));
    stereo->si_Flags |= SF_STEREO;
    mono->si_Flags &= ~SF_STEREO;
    const int32_t values[] = {-20000, 5000, 25000};
    struct Before {
        SampleInfo* track;
        int32_t pan;
    } tracks[] = {{stereo, stereo->si_MixChannel.mc_Pan}, {mono, mono->si_MixChannel.mc_Pan}};
    for (const Before& b : tracks) {
        b.track->si_TrackFlags |= TF_PANCURVE;
        for (int32_t k = 0; k < 3; ++k) ASSERT_NE(AppendCurvePoint(b.track, 1000 * k, values[k], 0, kCurvePan, 1), nullptr);
    }
    for (const Before& b : tracks) {
        const int32_t strip = b.track == stereo ? 0 : 2;
        SctrlControl* knob = FindMixerControl(v, kPanKnob, strip, 0);
        ASSERT_NE(knob, nullptr);
        TurnKnob(knob, 0.7);
        const int32_t now = b.track->si_MixChannel.mc_Pan;
        EXPECT_EQ(now, PanOfKnobPosition(knob->value)) << strip;
        ASSERT_GT(now, b.pan + 5000) << strip;
        int32_t k = 0;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&b.track->si_Curves[kCurvePan].tc_Points); p; p = NextOf(p), ++k) {
            ASSERT_LT(k, 3);
            const double expected = b.track == stereo ? values[k] + b.pan - now : values[k];
            EXPECT_FLOAT_EQ(p->rle_Value, static_cast<float>(expected)) << strip << " point " << k;
        }
        EXPECT_EQ(k, 3) << strip;
    }
}

// A right click on a strip's pan knob opens that track's panner and changes no pan.
TEST_F(MixerWindowTest, ARightClickOnThePanKnobOpensTheTracksPanner) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    SctrlControl* knob = FindMixerControl(v, kPanKnob, 1, 0);
    ASSERT_NE(knob, nullptr);
    const int32_t pan = t1->si_MixChannel.mc_Pan;
    ASSERT_EQ(PannerOf(GetTrackSurroundPan(t1)), nullptr);
    h.Click(Centre(knob), 1);
    h.Pump();
    CPANSUR* panner = PannerOf(GetTrackSurroundPan(t1));
    ASSERT_NE(panner, nullptr);
    EXPECT_TRUE(pw::IsWindowVisible(panner->Handle()));
    EXPECT_EQ(PannerOf(GetTrackSurroundPan(HeadOf<SampleInfo>(&v->pi_TrackList))), nullptr);
    EXPECT_EQ(t1->si_MixChannel.mc_Pan, pan);
    ClosePannerOfTrack(v, t1, 1);
    h.Pump();
    EXPECT_EQ(PannerOf(GetTrackSurroundPan(t1)), nullptr);
}

// "Pan/Surround Editor..." of a track panned in stereo: from the Track menu the stereo
// panner of the track; from the menu of the track's AUX send (a right click on its
// send knob) the surround panner, which edits the track's surround record without
// the track's automation, two-channel switch or stereo pan.
TEST_F(MixerWindowTest, PanSurroundEditorFromAnAuxSendOpensTheSurroundPanner) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    // The send menu's kind stays the last pop-up's after it closed: the Track menu's
    // entry afterwards, whether the send menu chose the panner or closed without a
    // choice, opens the track's own panner.
    const struct {
        const char* from;
        bool auxMenu, pick, stereo;
    } cases[] = {{"Track menu", false, false, true},
                 {"AUX send menu", true, true, false},
                 {"Track menu after the send menu's panner", false, false, true},
                 {"AUX send menu closed without a choice", true, false, false},
                 {"Track menu after the closed send menu", false, false, true}};
    for (const auto& c : cases) {
        if (c.auxMenu) {
            SctrlControl* knob = FindMixerControl(v, kAuxKnob, 0, 0);
            ASSERT_NE(knob, nullptr);
            if (c.pick) {
                h.AnswerModalWith([](pw::HWND) {
                    qortest::PickTrackedMenuItem(qortest::PositionOfCommand(CurrentTrackedPopup(), 33536));
                });
            } else {
                h.AnswerModalWith([](pw::HWND) {
                    pw::input::Key(pw::VK_ESCAPE, true, false);
                    pw::input::Key(pw::VK_ESCAPE, false, false);
                });
            }
            h.Advance(600);
            h.Click(Centre(knob), 1);
        } else {
            SetCurrentTrack(v, 0, 0, 0);
            Command(33536);
        }
        h.Pump();
        CPANSUR* w = PannerOf(GetTrackSurroundPan(t0));
        if (c.auxMenu && !c.pick) {
            EXPECT_EQ(w, nullptr) << c.from;
            continue;
        }
        ASSERT_NE(w, nullptr) << c.from;
        EXPECT_EQ(w->IsStereoPanner(), c.stereo) << c.from;
        EXPECT_EQ(w->Track(), c.stereo ? t0 : nullptr) << c.from;
        const std::string title = pw::GetWindowString(w->Handle());
        EXPECT_EQ(title.rfind(c.stereo ? "Stereo - Track: 1" : "Surround Panning Module:", 0), 0u) << title;
        if (!c.stereo) {
            // "On" switches no track's automation; the two-channel switch is not shown.
            const uint32_t flags = t0->si_TrackFlags;
            h.Advance(600);
            h.Click(h.Centre(w->Item(kPannerAutomationOn)));
            h.Pump();
            EXPECT_EQ(t0->si_TrackFlags, flags);
            EXPECT_FALSE(pw::IsWindowVisible(w->Item(kPannerTwoChannel)));
        }
        ClosePannerOfTrack(v, t0, 1);
        h.Pump();
        EXPECT_EQ(PannerOf(GetTrackSurroundPan(t0)), nullptr) << c.from;
    }
}

// The strip refresh shows a track's state on its level controls: the trim knob of an
// inactive bus is disabled (it takes no mouse), the pan knob's mark changes colour
// while the track has stereo pan settings (here a width).
TEST_F(MixerWindowTest, TheTrimOfAnInactiveBusIsDisabledAndStereoPanSettingsMarkThePanKnob) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* trim = FindMixerControl(v, kGainFader, 0, 0);
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 0, 0);
    ASSERT_TRUE(trim && pan);
    const int32_t plain = pan->fillColor;
    EXPECT_EQ(trim->style & SS_INACTIVE, 0u);
    t->si_BusFlags |= 0x200u;
    t->si_MixChannel.mc_Width = 0.5f;
    UpdateMixer(v);
    EXPECT_NE(trim->style & SS_INACTIVE, 0u);
    EXPECT_NE(pan->fillColor, plain);
    // The disabled knob does not move under the mouse.
    const int32_t gain = t->si_MixChannel.mc_Gain;
    TurnKnob(trim, 0.2);
    EXPECT_EQ(t->si_MixChannel.mc_Gain, gain);
    t->si_BusFlags &= ~0x200u;
    t->si_MixChannel.mc_Width = 0.0f;
    UpdateMixer(v);
    EXPECT_EQ(trim->style & SS_INACTIVE, 0u);
    EXPECT_EQ(pan->fillColor, plain);
    TurnKnob(trim, 0.2);
    EXPECT_EQ(t->si_MixChannel.mc_Gain, TrimPositionToGain(trim->value));
    EXPECT_LT(t->si_MixChannel.mc_Gain, gain);
}

// The strip's input button arms its track as the head's record switch does: alone
// (a track on the same input is disarmed), and with the exclusive keys (Shift+Alt)
// every track, those recording from other inputs too; the same click disarms them all.
TEST_F(MixerWindowTest, TheInputButtonArmsItsTrackAndWithTheExclusiveKeysEveryTrack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    std::vector<SampleInfo*> t;
    for (SampleInfo* s = HeadOf<SampleInfo>(&v->pi_TrackList); s; s = NextOf(s)) t.push_back(s);
    ASSERT_EQ(t.size(), 4u);
    // Tracks 0 and 1 record from input 0, tracks 2 and 3 from inputs 1 and 2.
    const int32_t inputs[] = {0, 0, 1, 2};
    for (size_t i = 0; i < t.size(); ++i) {
        t[i]->si_InputDevice = inputs[i];
        t[i]->si_InputMode = 4;
        t[i]->si_TrackFlags &= ~(0x100u | 0x10000000u);
    }
    const auto armed = [&] {
        std::vector<int> a;
        for (SampleInfo* s : t) a.push_back((s->si_TrackFlags & 0x100u) ? 1 : 0);
        return a;
    };
    const auto click = [&](int32_t strip, uint32_t mods) {
        SctrlControl* b = FindMixerControl(v, kTrackInputButton, strip, 0);
        ASSERT_NE(b, nullptr);
        h.Click(Centre(b), 0, mods);
        h.Pump();
    };
    ASSERT_NO_FATAL_FAILURE(click(0, 0));
    EXPECT_EQ(armed(), (std::vector<int>{1, 0, 0, 0}));
    ASSERT_NO_FATAL_FAILURE(click(1, 0));
    EXPECT_EQ(armed(), (std::vector<int>{0, 1, 0, 0})) << "the track on the same input stays armed";
    ASSERT_NO_FATAL_FAILURE(click(1, 0));
    EXPECT_EQ(armed(), (std::vector<int>{0, 0, 0, 0}));
    ASSERT_NO_FATAL_FAILURE(click(2, pw::Harness::kShift | pw::Harness::kAlt));
    EXPECT_EQ(armed()[2], 1);
    EXPECT_EQ(armed()[3], 1) << "the exclusive keys did not arm the track on another input";
    EXPECT_EQ(FindMixerControl(v, kTrackInputButton, 3, 0)->stateValue != 0, true);
    ASSERT_NO_FATAL_FAILURE(click(2, pw::Harness::kShift | pw::Harness::kAlt));
    EXPECT_EQ(armed(), (std::vector<int>{0, 0, 0, 0}));
    // A MIDI track (recording MIDI from input 0): the button arms it for MIDI.
    SampleInfo* midi = t[1];
    midi->si_MidiSettings[kTrackMidiRecordMode] = 1;
    midi->si_MidiSettings[kTrackMidiIn] = 0;
    ASSERT_NO_FATAL_FAILURE(click(1, 0));
    EXPECT_TRUE(midi->si_TrackFlags & TF_MIDI_RECORD);
    ASSERT_NO_FATAL_FAILURE(click(1, 0));
    EXPECT_FALSE(midi->si_TrackFlags & TF_MIDI_RECORD);
}

// With a MIDI output to route to (loopback ports), the input button of a MIDI track
// arms it and its MIDI thru follows the arm, shown by the strip's monitoring switch;
// while "automatic MIDI thru" is switched off (Options command 34493) the thru stays
// as it is.
struct MixerMidiThruTest : MixerWindowTest {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::midi::ConfigurePorts(2, false);
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        MixerWindowTest::TearDown();
        plat::midi::ConfigurePorts(0, false);
    }
};
TEST_F(MixerMidiThruTest, TheInputButtonOfAMidiTrackSwitchesItsThruWithTheArm) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* midi = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    midi->si_TrackFlags &= ~(0x100u | 0x10000000u);
    midi->si_MidiSettings[kTrackMidiRecordMode] = 1;
    midi->si_MidiSettings[kTrackMidiIn] = 0;
    midi->si_MidiSettings[kTrackMidiOut] = 1;
    midi->si_MidiSettings[kTrackMidiFlags] = 0;
    const auto click = [&] {
        h.Click(Centre(FindMixerControl(v, kTrackInputButton, 1, 0)));
        h.Pump();
    };
    const auto thru = [&] { return (midi->si_MidiSettings[kTrackMidiFlags] & TMF_THRU) != 0; };
    const auto monitor = [&] { return FindMixerControl(v, kTrackMonitoringButton, 1, 0)->stateValue != 0; };
    struct Step {
        bool automaticOff;  // "automatic MIDI thru" switched off before the click
        bool armed, thru;
    };
    const Step steps[] = {{false, true, true}, {false, false, false}, {true, true, false}, {true, false, false}};
    bool off = false;
    for (const Step& s : steps) {
        if (s.automaticOff != off) Command(34493), off = s.automaticOff;
        ASSERT_NO_FATAL_FAILURE(click());
        EXPECT_EQ((midi->si_TrackFlags & TF_MIDI_RECORD) != 0, s.armed) << s.automaticOff;
        EXPECT_EQ(thru(), s.thru) << s.automaticOff << s.armed;
        EXPECT_EQ(monitor(), s.thru) << s.automaticOff << s.armed;
    }
    Command(34493);
}

// Window > Mixer opening and closing the mixer is told to the partner windows: the
// remote parameter 249 of page 10 with 3 (open) and 2 (closed), packed as
// value + ((249 + 10 x 256) << 16); the close box tells it as well.
TEST_F(MixerWindowTest, OpeningAndClosingTheMixerIsToldToThePartnerWindows) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<int32_t> told;
    SetPartnerSender([&told](int32_t, uint32_t kind, int32_t w, int32_t l, const std::string&) {
        if (kind == kCmSyncMessage && w == 213) told.push_back(l);
        return true;
    });
    ASSERT_EQ(OnCmOpenMessage(5, 4712), 1);
    const auto word = [](int32_t value) { return value + ((249 + 10 * 256) << 16); };
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    Command(kMixerCommand);
    ASSERT_FALSE(IsMixerOpen());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::SendMessage(GetMixerWindow(nullptr), pw::WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_FALSE(IsMixerOpen());
    EXPECT_EQ(told, (std::vector<int32_t>{word(3), word(2), word(3), word(2)}));
    OnCmCloseMessage(5, 4712);
    SetPartnerSender(nullptr);
}

// The tail's "Play/Stop": a click starts and stops the mixer's project, a right click
// opens and closes the Transport Console.
TEST_F(MixerWindowTest, PlayStopPlaysAndItsRightClickOpensAndClosesTheTransportConsole) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* play = FindMixerControl(v, kPlayButton, 0xffff, 0);
    ASSERT_NE(play, nullptr);
    EXPECT_STREQ(play->text, "Play/Stop");
    ASSERT_FALSE(IsTransportConsoleOpen());
    h.Click(Centre(play), 1);
    h.Pump();
    EXPECT_TRUE(IsTransportConsoleOpen());
    EXPECT_FALSE(PlaybackActive);
    // A second right click at once on the same spot would be a double click.
    pw::POINT aside = Centre(play);
    aside.x += 20;
    h.Click(aside, 1);
    h.Pump();
    EXPECT_FALSE(IsTransportConsoleOpen());
    h.Click(Centre(play));
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    h.Click(Centre(play));
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
}

// The mixer's own view (slot 0, as a project read while the mixer shows it recalls it)
// brings back the hidden sections and the master section as they were stored, through
// their switches (the strips' controls of a band go with it), not only the first strip;
// a "Views" button's recall leaves them as they are.
TEST_F(MixerWindowTest, ARecalledViewHidesAndShowsTheSectionsAsStored) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    const auto click = [&](int32_t id, int32_t column) {
        SctrlControl* b = FindMixerControl(v, id, 0xffff, column);
        ASSERT_NE(b, nullptr) << id;
        h.Click(Centre(b));
        h.Pump();
    };
    const auto flags = [&] { return root->rf->viewFlags & 0x3E00Fu; };
    const auto shown = [&](int32_t id) {
        SctrlControl* c = FindMixerControl(v, id, 0, 0);
        return c && (c->state & ST_SHOWN);
    };
    // Stored: AUX (with its second block) and EQ hidden, the master section hidden.
    ASSERT_NO_FATAL_FAILURE(click(kHideAuxButton, 0));
    ASSERT_NO_FATAL_FAILURE(click(kHideEqButton, 0));
    ASSERT_NO_FATAL_FAILURE(click(kHideMasterButton, 0));
    const uint32_t stored = flags();
    ASSERT_EQ(stored, 0x2u | 0x8000u | 0x2000u);
    ASSERT_EQ(GetMasterSectionShown(v), 0);
    ASSERT_NO_FATAL_FAILURE(click(kSnapshotScreen, 0));
    ASSERT_TRUE(GetMixerViewSlot(v, 1)->flags & 1);
    StoreMixerView(v, 0);
    const MixerViewSlot read = *GetMixerViewSlot(v, 0);
    // Changed: AUX and the master back, the inputs hidden.
    ASSERT_NO_FATAL_FAILURE(click(kHideAuxButton, 0));
    ASSERT_NO_FATAL_FAILURE(click(kHideInputButton, 0));
    ASSERT_NO_FATAL_FAILURE(click(kHideMasterButton, 0));
    ASSERT_EQ(flags(), 0x2000u | 0x4000u);
    ASSERT_EQ(GetMasterSectionShown(v), 1);
    ASSERT_TRUE(shown(kAuxKnob));
    // The "Views" button recalls the first strip only.
    ASSERT_NO_FATAL_FAILURE(click(kSnapshotScreen, 0));
    EXPECT_EQ(flags(), 0x2000u | 0x4000u);
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    // The mixer's own view read back (as a project's mixer view chunk is) and recalled.
    *GetMixerViewSlot(v, 0) = read;
    RecallMixerView(v, 0);
    h.Pump();
    EXPECT_EQ(flags(), stored);
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    EXPECT_FALSE(shown(kAuxKnob));
    EXPECT_FALSE(shown(kEqKnob));
    EXPECT_TRUE(shown(kTrackInputButton));
    for (const auto& [id, on] : {std::pair{kHideAuxButton, 1}, std::pair{kHideAux2Button, 1},
                                 std::pair{kHideEqButton, 1}, std::pair{kHideInputButton, 0},
                                 std::pair{kHideMasterButton, 1}})
        EXPECT_EQ(SctrlGetButtonState(root, id, 0xffff, 0), on) << id;
    // The strips laid out again (as every scroll does) keep what is hidden: the AUX and
    // EQ bands and the surround display of a track that is not surround-panned.
    const auto hidden = [&](int32_t id) {
        SctrlControl* c = FindMixerControl(v, id, 1, 0);
        return c && !(c->state & ST_SHOWN);
    };
    ScrollMixerStrips(v, 0, 0);
    EXPECT_TRUE(hidden(kAuxKnob));
    EXPECT_TRUE(hidden(kEqKnob));
    EXPECT_TRUE(hidden(kSurroundPanDisplay));
    EXPECT_FALSE(hidden(kPanKnob));
    EXPECT_FALSE(hidden(kVolumeFader));
    // Closed and opened again, the mixer shows the sections as they were.
    Command(kMixerCommand);
    ASSERT_FALSE(IsMixerOpen());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(flags(), stored);
    EXPECT_TRUE(hidden(kAuxKnob));
    EXPECT_EQ(GetMasterSectionShown(v), 0);
}

// Opened without a stored placement on a screen (768 high here) lower than the mixer
// and 25 more, the mixer hides the second effect block, the second AUX block, the
// inputs and the AUX controls in this order, each taking its height off, and stops as
// soon as it fits (the room is the screen less 25).
TEST_F(MixerWindowTest, OpenedOnALowScreenTheMixerHidesSectionsUntilItFits) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SkinMixerGeometry& g = GetSkinMixerGeometry();
    // The skin's values put back however the case ends.
    struct Restore {
        SkinMixerGeometry& g;
        const SkinMixerGeometry keep;
        ~Restore() { g = keep; }
    } restore{g, g};
    g.fx_height2 = 30, g.aux_height2 = 20, g.input_height = 40, g.aux_height = 95;
    struct Case {
        int32_t mixerHeight;
        uint32_t hidden;
    } cases[] = {{700, 0u}, {760, 0x10000u | 0x8000u}, {790, 0x10000u | 0x8000u | 0x4000u},
                 {900, 0x10000u | 0x8000u | 0x4000u | 0x2u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mixerHeight);
        g.mixer_height = c.mixerHeight;
        // No placement kept from an earlier opening, every section shown.
        if (MixerViewSlot* slot = GetMixerViewSlot(v, 0)) *slot = MixerViewSlot{};
        if (SctrlControl* root = GetProjectMixerWindow(v)) root->rf->viewFlags &= ~0x3E00Fu;
        Command(kMixerCommand);
        ASSERT_TRUE(IsMixerOpen());
        SctrlControl* root = GetProjectMixerWindow(v);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->rf->viewFlags & 0x3E00Fu, c.hidden);
        for (const auto& [button, flag] : {std::pair{kHideFx2Button, 0x10000u}, std::pair{kHideAux2Button, 0x8000u},
                                           std::pair{kHideInputButton, 0x4000u}, std::pair{kHideAuxButton, 0x2u}})
            EXPECT_EQ(SctrlGetButtonState(root, button, 0xffff, 0), (c.hidden & flag) ? 1 : 0) << button;
        for (int32_t button : {kHideAuxButton, kHideInputButton, kHideAux2Button, kHideFx2Button})
            SetMixerBandHidden(v, button, false);
        Command(kMixerCommand);
        ASSERT_FALSE(IsMixerOpen());
    }
}

// Every value the master section sets is kept by the saved project: set through the
// controls, saved, loaded again and compared.
TEST_F(MixerWindowTest, TheMasterSectionsValuesSurviveSavingAndLoading) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    auto set = [&](int32_t id, int32_t column, double value) {
        SctrlControl* c = FindMixerControl(v, id, 0xffff, column);
        ASSERT_NE(c, nullptr) << id;
        SctrlSetControlValue(c, value, SV_CALLBACK);
    };
    auto click = [&](int32_t id) {
        SctrlControl* c = FindMixerControl(v, id, 0xffff, 0);
        ASSERT_NE(c, nullptr) << id;
        h.Click(Centre(c));
        h.Pump();
    };
    for (int32_t band = 0; band < 4; ++band) {
        ASSERT_NO_FATAL_FAILURE(set(kMasterEqKnob, band, 0.3 + 0.1 * band));
        ASSERT_NO_FATAL_FAILURE(set(kMasterEqFreqKnob, band, 0.2 + 0.15 * band));
    }
    ASSERT_NO_FATAL_FAILURE(set(kMasterLimiterKnob, 0, 0.35));
    ASSERT_NO_FATAL_FAILURE(set(kMasterSteKnob, 0, 0.7));
    ASSERT_NO_FATAL_FAILURE(set(kMasterVolumeFader, 0, DbToFaderPosition(-6.0, -70)));
    for (int32_t id : {kMasterMonoButton, kMasterDistortionButton, kMasterFftButton, kMasterDehisserButton,
                       kMasterCompressorButton, kMasterAmpSimButton, kMasterVocoderButton, kMasterLinkButton})
        ASSERT_NO_FATAL_FAILURE(click(id));
    const MixChannel& mc = v->pi_MasterBus->bus_Channel;
    EXPECT_TRUE(mc.mc_Flags & 0x10000000u);
    EXPECT_TRUE(mc.mc_Flags & 0x8000000u);
    EXPECT_TRUE(mc.mc_Flags & 0x1u);
    const int32_t kinds[] = {4, 32, 35, 36, 37, 83, 84};
    for (int32_t kind : kinds) EXPECT_EQ(GetMasterEffectSlotState(v, kind, -2), 1) << kind;
    const float limiter = MasterLimiterParameter(v);
    EXPECT_NEAR(limiter, 4.5f, 1e-4f);
    const double enhancer = MasterEnhancerKnobPosition(v);
    EXPECT_NEAR(enhancer, 0.7, 1e-4);
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\master.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    ProjektInfo* again = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    const MixChannel& back = again->pi_MasterBus->bus_Channel;
    EXPECT_EQ(back.mc_Flags & 0x1C400801u, mc.mc_Flags & 0x1C400801u);
    for (int32_t band = 0; band < 4; ++band)
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(back.mc_Eq[band].eb_Words[w], mc.mc_Eq[band].eb_Words[w]) << band << " " << w;
    EXPECT_FLOAT_EQ(GetMasterVolume(again, 0), GetMasterVolume(v, 0));
    EXPECT_FLOAT_EQ(GetMasterVolume(again, 1), GetMasterVolume(v, 1));
    for (int32_t kind : kinds) EXPECT_EQ(GetMasterEffectSlotState(again, kind, -2), 1) << kind;
    EXPECT_FLOAT_EQ(MasterLimiterParameter(again), limiter);
    EXPECT_NEAR(MasterEnhancerKnobPosition(again), enhancer, 1e-6);
    DeleteProjekt(again);
}

// The master's limiter knob switches the limiter slot on and sets the limiter's
// parameter; the played project is the plain mix (loud enough to be limited) run
// through a limiter of the same settings on its own.
TEST_F(MixerWindowTest, TheMasterLimiterKnobIsHeardAsTheLimiterOverThePlainMix) {
    const struct Case {
        int32_t knob, button, kind, effect;
        double position;
    } cases[] = {
        {kMasterLimiterKnob, kMasterLimiterButton, 4, 236, 0.5},
    };
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("loud.wav")) +
                             " synth 1 sine 440 sine 550 vol 0.9"));
    ASSERT_NO_FATAL_FAILURE(Open(dir.File("loud.wav")));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const qortest::WavData a = qortest::ReadWav(dir.File("loud.wav")), c = qortest::ReadWav(dir.File("c.wav"));
    std::vector<float> mix(static_cast<size_t>(2 * kFrames));
    for (int64_t f = 0; f < kFrames; ++f)
        for (int ch = 0; ch < 2; ++ch) mix[static_cast<size_t>(2 * f + ch)] = a.At(f, ch) + c.At(f, ch);
    for (const Case& k : cases) {
        SctrlControl* knob = FindMixerControl(v, k.knob, 0xffff, 0);
        SctrlControl* button = FindMixerControl(v, k.button, 0xffff, 0);
        ASSERT_TRUE(knob && button) << k.effect;
        EXPECT_EQ(button->stateValue, 0) << k.effect;
        TurnKnob(knob, k.position);
        ASSERT_GT(knob->value, 0.2) << k.effect;
        EXPECT_EQ(GetMasterEffectSlotState(v, k.kind, -2), 1) << k.effect;
        EXPECT_EQ(button->stateValue, 1) << k.effect;
        if (k.effect == 236) EXPECT_NEAR(MasterLimiterParameter(v), 1.0 + 10.0 * knob->value, 1e-4);
        else EXPECT_NEAR(MasterEnhancerKnobPosition(v), knob->value, 1e-4);
        EffectSlotArray* slots = GetMasterEffectSlots(v, false);
        ASSERT_TRUE(slots && slots->es_Count > 0 && slots->es_Slots[0]);
        CAudioEffect* played = slots->es_Slots[0]->FindFirst(k.effect, 0);
        ASSERT_NE(played, nullptr) << k.effect;
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ASSERT_NE(SaveProjektFile(v, folder + "fx.VIP", 1, 0), nullptr);
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
        ASSERT_EQ(run.status, 0) << run.log;
        const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
        // The reference: an effect of the same settings pulling the sum of the two files.
        CAudioEffect* own = CreateEffect(k.effect, nullptr);
        ASSERT_NE(own, nullptr);
        for (int32_t i = 0; i < played->GetParameterCount(); ++i) {
            const int32_t id = played->GetParameterIdAt(i);
            own->SetParameterValue(id, played->GetParameterValue(id), false, false);
        }
        own->SwitchOn(true, true, false);
        EffectPlayInfo info = kDefaultPlayInfo;
        info.sampleRate = 44100;
        ASSERT_EQ(own->GlobalPlayStart(&info), 0);
        own->SetProperty(4, kFmtFloatStereo);
        own->SetProperty(5, kFmtFloatStereo);
        qortest::MixFillSource source{&mix};
        FillSourceDescriptor d{0, &source, 0, 0, nullptr};
        own->SetFillSource(&d, 0, qortest::FillFromMixSource);
        own->LocalPlayStart(0);
        std::vector<float> ref(static_cast<size_t>(2 * kFrames));
        for (int64_t f = 0; f < kFrames; f += 1024) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(1024, kFrames - f));
            ASSERT_GE(own->GetData(ref.data() + 2 * f, n * 8, &d, nullptr), 0);
        }
        own->LocalPlayStop();
        own->GlobalPlayStop();
        own->Release();
        ASSERT_GE(out.frames, kFrames - 4410);
        double maxDiff = 0, maxChange = 0;
        for (int64_t f = 4410; f < kFrames - 4410; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double o = out.At(f, ch);
                maxDiff = std::max(maxDiff, std::fabs(o - ref[static_cast<size_t>(2 * f + ch)]));
                maxChange = std::max(maxChange, std::fabs(o - mix[static_cast<size_t>(2 * f + ch)]));
            }
        EXPECT_GT(maxChange, 0.05) << k.effect;
        EXPECT_LT(maxDiff, 1e-5) << k.effect;
        // Off again for the next case.
        h.Click(Centre(button));
        h.Pump();
        EXPECT_EQ(GetMasterEffectSlotState(v, k.kind, -2), 0) << k.effect;
    }
}

// A snapshot keeps the master section: its volumes, equalizer, switches and whether
// the section is shown come back when the snapshot is recalled.
TEST_F(MixerWindowTest, ASnapshotKeepsTheMasterSection) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    MixChannel& mc = v->pi_MasterBus->bus_Channel;
    SctrlSetControlValue(FindMixerControl(v, kMasterEqKnob, 0xffff, 2), 0.7, SV_CALLBACK);
    SctrlSetControlValue(FindMixerControl(v, kMasterVolumeFader, 0xffff, 1), DbToFaderPosition(-9.0, -70), SV_CALLBACK);
    h.Click(Centre(FindMixerControl(v, kMasterMonoButton, 0xffff, 0)));
    h.Click(Centre(FindMixerControl(v, kHideMasterButton, 0xffff, 0)));
    h.Pump();
    ASSERT_EQ(GetMasterSectionShown(v), 0);
    const uint32_t flags = mc.mc_Flags;
    const uint32_t band = mc.mc_Eq[2].eb_Words[0];
    const float right = GetMasterVolume(v, 1);
    ASSERT_EQ(StoreRecallMixerSnapshot(v, 0, kSnapshotStore), 1);
    // Everything changed, then the snapshot recalled.
    h.Click(Centre(FindMixerControl(v, kHideMasterButton, 0xffff, 0)));
    h.Pump();
    h.Click(Centre(FindMixerControl(v, kMasterMonoButton, 0xffff, 0)));
    SctrlSetControlValue(FindMixerControl(v, kMasterEqKnob, 0xffff, 2), 0.5, SV_CALLBACK);
    SetMasterVolume(v, 1, 1.0f);
    ASSERT_EQ(GetMasterSectionShown(v), 1);
    // A started output unit is marked to pick up the recalled state; a stopped one not.
    AudioOutUnit* units = GetAudioOutUnits();
    const AudioOutUnit saved[2] = {units[0], units[1]};
    units[0].pu_State = 768, units[0].pu_Flags = 0;
    units[1].pu_State = 0, units[1].pu_Flags = 0;
    ASSERT_EQ(StoreRecallMixerSnapshot(v, 0, kSnapshotRecall), 1);
    EXPECT_EQ(units[0].pu_Flags & 0x10u, 0x10u);
    EXPECT_EQ(units[1].pu_Flags & 0x10u, 0u);
    units[0] = saved[0], units[1] = saved[1];
    UpdateMixer(v);
    EXPECT_EQ(mc.mc_Flags & 0x1C400801u, flags & 0x1C400801u);
    EXPECT_EQ(mc.mc_Eq[2].eb_Words[0], band);
    EXPECT_FLOAT_EQ(GetMasterVolume(v, 1), right);
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    EXPECT_EQ(FindMixerControl(v, kMasterMonoButton, 0xffff, 0)->stateValue, 1);
}

// The fader of a track whose fader sends MIDI volume writes the track's CC7 curve
// ((v + 32768) / 2 - 32768 of the fader's gain value) and leaves its audio volume;
// the fader shows the curve's level.
TEST_F(MixerWindowTest, TheFaderOfAMidiVolumeTrackWritesItsVolumeCurve) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    t->si_TrackFlags |= 0x400000u;  // the fader sends MIDI volume
    const int32_t audio = t->si_MixChannel.mc_Volume;
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 1, 0);
    ASSERT_NE(fader, nullptr);
    for (const double db : {-6.0, -20.0, 3.0}) {
        SctrlSetControlValue(fader, DbToFaderPosition(db, -70), SV_CALLBACK);
        const int32_t gain = static_cast<int32_t>(std::pow(10.0, FaderPositionToDb(fader->value, -70) / 20.0) * 65535.0) - 32768;
        int32_t slot = -1;
        for (int32_t s = 2; s <= 17; ++s)
            if (t->si_Curves[s].tc_Controller == 7) slot = s;
        ASSERT_GE(slot, 2) << db;
        EXPECT_EQ(t->si_Curves[slot].tc_FixedValue, (gain + 32768) / 2 - 32768) << db;
        EXPECT_EQ(t->si_MixChannel.mc_Volume, audio) << db;
        UpdateMixer(v);
        EXPECT_NEAR(FaderPositionToDb(fader->value, -70), db, 0.01) << db;
    }
}

// The strip's automation switch turned on shows the track's volume curve (a stereo
// track's pan curve too) with the head controls on, and draws the track with its pair
// partner; releasing its fader or pan knob while the curve shows draws both again.
// Every played buffer reaches the surround panners through the position hook.
TEST_F(MixerWindowTest, TheAutomationSwitchShowsTheCurvesAndReleasedLevelsRedrawTheTrackPair) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    TrackRoutineHooks& th = GetTrackRoutineHooks();
    const auto drawBefore = th.drawTrackInAllSections;
    std::vector<SampleInfo*> drawn;
    th.drawTrackInAllSections = [&](ProjektInfo* pi, SampleInfo* t) {
        drawn.push_back(t);
        if (drawBefore) drawBefore(pi, t);
    };
    // A stereo track: its partner is the other track of its pair.
    t1->si_Flags |= SF_STEREO;
    t1->si_Channels = 2;
    t1->si_TrackFlags &= ~(TF_VOLUMECURVE | TF_PANCURVE);
    t1->si_MixChannel.mc_Flags &= ~0x100;
    TrackHeadControls(t1)[kHeadVolumeCurve].flags &= ~HC_ON;
    UpdateMixer(v);
    h.Click(Centre(FindMixerControl(v, kAutoButton, 1, 0)));
    h.Pump();
    EXPECT_TRUE(t1->si_MixChannel.mc_Flags & 0x100);
    EXPECT_TRUE(t1->si_TrackFlags & TF_VOLUMECURVE);
    EXPECT_TRUE(TrackHeadControls(t1)[kHeadVolumeCurve].flags & HC_ON);
    EXPECT_TRUE(t1->si_TrackFlags & TF_PANCURVE);
    EXPECT_TRUE(TrackHeadControls(t1)[kHeadPanCurve].flags & HC_ON);
    // Index 1 is the second of its pair: track 0 is drawn with it.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), t1), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), t0), drawn.end());
    // The levels released with the automation switch off.
    const struct {
        int32_t control;
        uint32_t curve;
    } releases[] = {{kVolumeFader, TF_VOLUMECURVE}, {kPanKnob, TF_PANCURVE}};
    t1->si_MixChannel.mc_Flags &= ~0x100;
    UpdateMixer(v);
    for (const auto& r : releases) {
        SCOPED_TRACE(r.control);
        SctrlControl* c = FindMixerControl(v, r.control, 1, 0);
        ASSERT_NE(c, nullptr);
        t1->si_TrackFlags |= r.curve;
        drawn.clear();
        if (r.control == kVolumeFader) {
            // The handle pressed and dragged by 10 pixels, then let go.
            const int32_t y = c->top + static_cast<int32_t>((c->height - c->geom[2]) * (1 - c->value)) + c->geom[2] / 2;
            const int32_t x = (c->left + c->right) / 2;
            h.MouseDown(Screen(x, y));
            h.MouseMove(Screen(x, y + 10));
            h.MouseUp(Screen(x, y + 10));
        } else {
            TurnKnob(c, 0.6);
        }
        h.Pump();
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), t1), drawn.end());
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), t0), drawn.end());
    }
    th.drawTrackInAllSections = drawBefore;
    // The played buffer's hook: the mixer's automation pass, then the panners.
    const auto pannersBefore = th.surroundPanners;
    std::vector<int32_t> positions;
    th.surroundPanners = [&](ProjektInfo* pi, int32_t position) {
        if (pi == v) positions.push_back(position);
    };
    ASSERT_TRUE(static_cast<bool>(GetPlayServiceHooks().followMixerAutomation));
    GetPlayServiceHooks().followMixerAutomation(v, 4410);
    th.surroundPanners = pannersBefore;
    EXPECT_EQ(positions, std::vector<int32_t>{4410});
}

// The mixer's keys: "G" groups the selected controls in a new link group of their own
// (65000 to 70000), "U" takes them out; Space starts and stops playback of the mixer's
// project, and so does Space on the Transport Console, whose loop command toggles
// its loop button.
TEST_F(MixerWindowTest, TheMixerAndConsoleKeysGroupControlsAndPlay) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* a = FindMixerControl(v, kVolumeFader, 0, 0);
    SctrlControl* b = FindMixerControl(v, kVolumeFader, 2, 0);
    ASSERT_TRUE(a && b);
    SctrlSelect(a, true);
    SctrlSelect(b, true);
    pw::SetFocus(GetMixerWindow(nullptr));
    h.Key('G');
    h.Pump();
    EXPECT_GE(a->linkGroup, 65000);
    EXPECT_LE(a->linkGroup, 70000);
    EXPECT_EQ(b->linkGroup, a->linkGroup);
    EXPECT_EQ(FindMixerControl(v, kVolumeFader, 1, 0)->linkGroup, 0);
    h.Key('U');
    h.Pump();
    EXPECT_EQ(a->linkGroup, 0);
    EXPECT_EQ(b->linkGroup, 0);
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    // The console (a start right after a stop would be ignored).
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    h.Advance(200);
    EXPECT_EQ(TransportKeyHandler(pw::WM_KEYDOWN, pw::VK_SPACE), 1);
    EXPECT_TRUE(PlaybackActive);
    EXPECT_EQ(TransportKeyHandler(pw::WM_KEYDOWN, pw::VK_SPACE), 1);
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(TransportKeyHandler(pw::WM_KEYDOWN, 'X'), 0);
    const bool looped = !(v->pi_PlayModeWord & 0x8u);
    ToggleTransportLoop();
    EXPECT_EQ(!(v->pi_PlayModeWord & 0x8u), !looped);
    ToggleTransportLoop();
    EXPECT_EQ(!(v->pi_PlayModeWord & 0x8u), looped);
}

// A track with extra channels runs its advanced dynamics once per channel group: the
// multiband editor's groups, handed on with the edit, become the limiter's.
TEST_F(MixerWindowTest, ATracksLinkedLimiterTakesTheMultibandEditorsChannelGroups) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    ASSERT_EQ(SetTrackChannels(t, 6), 1);
    h.Pump();
    CAudioEffect* multiband = GetTrackEffectOfKind(v, t, 37, true);
    ASSERT_NE(multiband, nullptr);
    h.AnswerModalWith([](pw::HWND d) { pw::EndDialog(d, 2); });
    EditLinkedAdvancedDynamics(v, multiband);
    h.Pump();
    CAEChannelGrouperChain* grouper = GetTrackGrouper(v, t, 237, false);
    ASSERT_NE(grouper, nullptr);
    ChannelGroupLayout groups{};
    ASSERT_TRUE(grouper->GetGroupLayout(&groups));
    ASSERT_GE(groups.count, 2);
    // The editor's groups: every channel in the first one, the second soloed.
    for (int32_t k = 0; k < groups.count; ++k) groups.entries[k].group = 0;
    groups.entries[1].flags |= kGroupSolo;
    h.AnswerModalWith([](pw::HWND d) { pw::EndDialog(d, 2); });
    EditLinkedAdvancedDynamics(v, multiband, &groups);
    h.Pump();
    ChannelGroupLayout taken{};
    ASSERT_TRUE(grouper->GetGroupLayout(&taken));
    ASSERT_EQ(taken.count, groups.count);
    for (int32_t k = 0; k < groups.count; ++k) EXPECT_EQ(taken.entries[k].group, 0) << k;
    EXPECT_TRUE(taken.entries[1].flags & kGroupSolo);
}

// The master's multiband dynamics is linked to the master's limiter slot: switching
// the linked limiter from the multiband editor switches that slot (and its switch on
// the master section); the master wrappers' editor entry refuses a wave project.
TEST_F(MixerWindowTest, TheMasterMultibandsLinkedLimiterIsTheLimiterSlot) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    EffectSlotArray* slots = GetMasterEffectSlots(v, true);
    if (!slots || slots->es_Count <= 0 || !slots->es_Slots[0]) CreateMasterEffectChain(v);
    slots = GetMasterEffectSlots(v, false);
    ASSERT_TRUE(slots && slots->es_Slots[0]);
    CAudioEffect* multiband = slots->es_Slots[0]->FindFirst(234, 0);
    ASSERT_NE(multiband, nullptr);
    SctrlControl* limiterSwitch = FindMixerControl(v, kMasterLimiterButton, 0xffff, 0);
    for (const int32_t advanced : {0, 1}) {
        if (advanced) v->pi_Flags2 |= 0x40000000u;
        else v->pi_Flags2 &= ~0x40000000u;
        const int32_t kind = advanced ? 76 : 4;
        EXPECT_EQ(SwitchLinkedAdvancedDynamics(v, multiband, 1), 1) << kind;
        EXPECT_EQ(GetMasterEffectSlotState(v, kind, -2), 1) << kind;
        EXPECT_EQ(limiterSwitch->stateValue, 1) << kind;
        EXPECT_EQ(SwitchLinkedAdvancedDynamics(v, multiband, -2), 1) << kind;
        EXPECT_EQ(SwitchLinkedAdvancedDynamics(v, multiband, 0), 0) << kind;
        EXPECT_EQ(GetMasterEffectSlotState(v, kind, -2), 0) << kind;
        EXPECT_EQ(limiterSwitch->stateValue, 0) << kind;
    }
    ProjektInfo* wave = HeadOf<ProjektInfo>(&GI->gi_WaveProjects);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(ShowMasterSlotEditor(32, wave), -2);
}

// "Hide Tracks" takes the strips out (the master and tail move left by their width,
// the window narrows) and a second click brings the same strips back; "Group" and
// "Ungroup" group the selected controls as the keys do.
TEST_F(MixerWindowTest, HideTracksTakesTheStripsOutAndBringsThemBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* hide = FindMixerControl(v, kHideTracksButton, 0xffff, 0);
    SctrlControl* master = FindMixerControl(v, kGroupMaster, 0xffff, 0);
    SctrlControl* tracks = FindMixerControl(v, kGroupTracks, 0xffff, 0);
    ASSERT_TRUE(hide && master && tracks);
    const int32_t width = tracks->width, masterLeft = master->left;
    ASSERT_GT(width, 0);
    pw::RECT before{}, after{};
    pw::GetClientRect(GetMixerWindow(nullptr), &before);
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(tracks->width, 0);
    EXPECT_EQ(master->left, masterLeft - width);
    EXPECT_EQ(hide->stateValue, 1);
    pw::GetClientRect(GetMixerWindow(nullptr), &after);
    EXPECT_EQ(after.right, before.right - width);
    // Shown again: the strips that were shown, at most every track's.
    h.Click(Centre(FindMixerControl(v, kHideTracksButton, 0xffff, 0)));
    h.Pump();
    const int32_t shown = std::min(width, 4 * GetSkinMixerGeometry().track_width / 2);
    EXPECT_EQ(tracks->width, shown);
    EXPECT_EQ(master->left, masterLeft - width + shown);
    EXPECT_TRUE(FindMixerControl(v, kVolumeFader, 0, 0)->state & ST_SHOWN);
    EXPECT_TRUE(FindMixerControl(v, kVolumeFader, 3, 0)->state & ST_SHOWN);
    // The group buttons act on the selected controls; clicking them keeps the selection.
    SctrlControl* a = FindMixerControl(v, kMuteButton, 0, 0);
    SctrlControl* b = FindMixerControl(v, kMuteButton, 3, 0);
    SctrlSelect(a, true);
    SctrlSelect(b, true);
    h.Click(Centre(FindMixerControl(v, kGroupButton, 0xffff, 0)));
    h.Pump();
    EXPECT_GE(a->linkGroup, 65000);
    EXPECT_EQ(b->linkGroup, a->linkGroup);
    h.Click(Centre(FindMixerControl(v, kUngroupButton, 0xffff, 0)));
    h.Pump();
    EXPECT_EQ(a->linkGroup, 0);
}

// The master's "Bounce" opens Track Bouncing with the bounce in mono while the master
// plays mono, in stereo otherwise.
TEST_F(MixerWindowTest, TheMasterBounceButtonOpensTrackBouncingInTheMastersMode) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    for (const bool mono : {true, false}) {
        SctrlControl* monoButton = FindMixerControl(v, kMasterMonoButton, 0xffff, 0);
        if ((monoButton->stateValue != 0) != mono) h.Click(Centre(monoButton));
        h.Pump();
        GetEngineSettings().Flags3 |= 0x1000000u;
        std::string title;
        uint32_t flags3 = 0;
        h.AnswerModalWith([&](pw::HWND dlg) {
            char t[200] = "";
            pw::GetWindowText(dlg, t, sizeof t);
            title = t;
            flags3 = GetEngineSettings().Flags3;
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        h.Click(Centre(FindMixerControl(v, kMasterBouncing, 0xffff, 0)));
        h.Pump();
        EXPECT_EQ(title, "Trackbouncing") << mono;
        EXPECT_EQ(flags3 & 0x7800000u, mono ? 0x800000u : 0u) << mono;
    }
}

// The fader curve of the -70 dB skin computed here: s = 110 p through the points
// (0, -100), (0.5, -70), (62, -8), (90, 0), (110, +6); the gain value trunc(g x 65535)
// - 32768, snapped to unity within 32500..33000.
int32_t ExpectedFaderVolume(double p) {
    const double xs[] = {0, 0.5, 62, 90, 110}, ds[] = {-100, -70, -8, 0, 6};
    const double s = 110 * p;
    double db = s <= 0 ? ds[0] : ds[4];
    for (int i = 0; i < 4; ++i)
        if (s >= xs[i] && s <= xs[i + 1]) db = ds[i] + (s - xs[i]) / (xs[i + 1] - xs[i]) * (ds[i + 1] - ds[i]);
    int32_t v = static_cast<int32_t>(std::trunc(std::pow(10.0, db / 20) * 65535)) - 32768;
    return v > 32500 && v < 33000 ? 32767 : v;
}

// A surround master made in the mixer setup: the surround bus has extra channels,
// and the mixer gives it one strip per extra channel (its own strip keeps only its
// meters). Each extra-channel strip's fader, trim, mute and solo write that channel
// alone; an exclusive solo clears the other channels' solos; the strip columns count
// the extra-channel strips.
// With single strips the surround bus's first extra-channel strip carries "Channels"
// (HIDE_SUBCHANNELS): on, the strips of its further channels leave the mixer (the
// track's routing bit 21 set, fewer strip columns, the window narrower by their
// columns when they were shown); off, they come back.
TEST_F(MixerWindowTest, TheSurroundChannelsSwitchHidesTheFurtherChannelStrips) {
    struct SingleStrips {
        int32_t was = GetSkinMixerGeometry().tracks_single;
        SingleStrips() { GetSkinMixerGeometry().tracks_single = 1; }
        ~SingleStrips() { GetSkinMixerGeometry().tracks_single = was; }
    } single;
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    const int32_t extra = bus->si_ChannelCount;
    ASSERT_GE(extra, 3);
    SctrlControl* root = GetProjectMixerWindow(v);
    // The mixer opened with the columns of the project's first tracks; the user widens
    // it to show up to eight strips.
    {
        const int32_t more = std::min(8, root->rf->stripCount) - root->rf->visibleStrips;
        pw::HWND w = GetMixerWindow(nullptr);
        pw::RECT outer{}, client{};
        pw::GetWindowRect(w, &outer);
        pw::GetClientRect(w, &client);
        pw::SetWindowPos(w, nullptr, 0, 0, outer.right - outer.left + more * GetSkinMixerGeometry().track_width,
                         outer.bottom - outer.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        h.Pump();
    }
    const int32_t strips = root->rf->stripCount, width = root->width;
    ScrollMixerStrips(v, 0, 0);
    h.Pump();
    std::vector<SctrlControl*> subs;
    for (SctrlControl* c = GetSampleMixerControls(bus, 0)->firstChild; c; c = c->next)
        if (c->kind == SK_STRIP) subs.push_back(c);
    ASSERT_EQ(static_cast<int32_t>(subs.size()), extra);
    SctrlControl* button = SctrlFindControl(subs[0], 286, subs[0]->channel, 0);
    ASSERT_NE(button, nullptr);
    const int32_t column = GetSkinMixerGeometry().track_width, visible = root->rf->visibleStrips;
    ASSERT_EQ(visible, std::min(8, strips));
    auto clientWidth = [&] {
        pw::RECT r{};
        pw::GetClientRect(GetMixerWindow(nullptr), &r);
        return r.right;
    };
    h.Click(Centre(button));
    h.Pump();
    EXPECT_EQ(button->stateValue, 1);
    EXPECT_TRUE(bus->si_BusFlags & 0x200000u);
    EXPECT_TRUE(subs[0]->state & ST_SHOWN);
    for (size_t k = 1; k < subs.size(); ++k) EXPECT_FALSE(subs[k]->state & ST_SHOWN) << k;
    const int32_t fewer = strips - (extra - 1), narrower = std::min(visible, fewer);
    EXPECT_EQ(root->rf->stripCount, fewer);
    EXPECT_EQ(root->rf->visibleStrips, narrower);
    EXPECT_EQ(root->width, width - (visible - narrower) * column);
    EXPECT_EQ(clientWidth(), root->width);
    // The tail moved left with the tracks section's edge.
    SctrlControl* tail = SctrlFindControl(root, kGroupTail, -1, -1);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->right, root->width);
    h.Advance(1000);
    h.Click(Centre(button));
    h.Pump();
    EXPECT_EQ(button->stateValue, 0);
    EXPECT_FALSE(bus->si_BusFlags & 0x200000u);
    EXPECT_EQ(root->rf->stripCount, strips);
    const int32_t wider = std::min(narrower + extra - 1, strips);
    EXPECT_EQ(root->rf->visibleStrips, wider);
    EXPECT_EQ(root->width, width + (wider - visible) * column);
    EXPECT_EQ(clientWidth(), root->width);
    for (size_t k = 0; k < subs.size() && static_cast<int32_t>(k) < wider; ++k)
        EXPECT_TRUE(subs[k]->state & ST_SHOWN) << k;
}

// The strips' knobs are drawn from film strips of the bitmaps folder, 20 frames each:
// the frame of the knob's value, its ring lit from the left stop round to the value.
// The pan knob turned full left shows its ring dark at the right; turned full right,
// lit there.
TEST_F(MixerWindowTest, TheStripKnobsAreDrawnFromTheirFilmStrips) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_EQ(SctrlKnobFrameCount(), 20);
    struct Knob {
        int32_t id, column;
    };
    std::vector<int32_t> keys;
    for (const Knob k : {Knob{kPanKnob, 0}, Knob{kEqKnob, 0}, Knob{kEqFreqKnob, 0}, Knob{kAuxKnob, 0},
                         Knob{kDelayKnob, 0}}) {
        SCOPED_TRACE(k.id);
        SctrlControl* c = FindMixerControl(v, k.id, 0, 0 + k.column);
        ASSERT_NE(c, nullptr);
        const SkinBitmap* film = GetSharedBitmap(c->filmKey);
        ASSERT_NE(film, nullptr);
        EXPECT_TRUE(film->HasPixels());
        EXPECT_EQ(film->height, 20 * film->width);
        keys.push_back(c->filmKey);
    }
    // Each kind of knob has a film of its own.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 0, 0);
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root->rf->paintMode, 3);
    // A point of the ring at three o'clock, away from the value's marker line.
    const int32_t x = pan->left + pan->geom[0] + 14, y = pan->top + pan->geom[1];
    const pg::COLORREF lit = pg::RGB(0xFA, 0xC8, 0x3C);
    for (const auto& [target, on] : {std::pair{0.0, false}, std::pair{1.0, true}, std::pair{0.5, false}}) {
        SCOPED_TRACE(target);
        h.Advance(1000);  // no double click on the knob
        TurnKnob(pan, target);
        h.Pump();
        ASSERT_NEAR(pan->value, target, 0.02);
        EXPECT_EQ(h.Pixel(GetMixerWindow(nullptr), x, y) == lit, on);
    }
}

// An arrow key with nothing focused goes to the current track's first strip in the
// window: for a track with extra channels (its own strip stays hidden) the first of
// its extra channels' strips shown; a track scrolled out of the window gives none.
TEST_F(MixerWindowTest, AnArrowKeyFocusesTheFirstShownExtraChannelStripOfTheCurrentTrack) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    ScrollMixerStrips(v, busIndex, 0);
    h.Pump();
    ASSERT_LE(root->rf->firstVisible, busIndex);
    SetCurrentTrack(v, busIndex, 0, 0);
    const auto arrow = [&] {
        SctrlSetFocusControl(root, nullptr, 0);
        pw::SetFocus(GetMixerWindow(nullptr));
        h.Key(pw::VK_DOWN);
        h.Pump();
        return root->rf->focus;
    };
    SctrlControl* f = arrow();
    ASSERT_NE(f, nullptr);
    SctrlControl* strip = f->parent;
    while (strip && strip->kind != SK_STRIP) strip = strip->parent;
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->channel & 0xFFF, busIndex);
    EXPECT_NE((strip->channel >> 12) & 0xF, 0);
    SctrlControl* expected = nullptr;
    for (int32_t n = root->rf->firstVisible; !expected && n < root->rf->firstVisible + root->rf->visibleStrips; ++n) {
        SctrlControl* s = nullptr;
        if (FindShownStrip(v, n, &s) == bus) expected = s;
    }
    EXPECT_EQ(strip, expected);
    // The first track, scrolled out of the window: nothing is focused.
    SetCurrentTrack(v, 0, 0, 0);
    ScrollMixerStrips(v, root->rf->stripCount, 0);
    h.Pump();
    ASSERT_GT(root->rf->firstVisible, 0);
    EXPECT_EQ(arrow(), nullptr);
}

TEST_F(MixerWindowTest, ATrackWithExtraChannelsGetsAStripPerExtraChannel) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    int32_t tracks = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) ++tracks;
    const int32_t extra = bus->si_ChannelCount;
    ASSERT_GE(extra, 2);
    // The bus's own strip: meters and the clip light only, then its extra-channel strips.
    SctrlControl* own = GetSampleMixerControls(bus, 0);
    ASSERT_NE(own, nullptr);
    std::vector<SctrlControl*> subs;
    for (SctrlControl* c = own->firstChild; c; c = c->next) {
        if (c->kind == SK_STRIP) subs.push_back(c);
        else EXPECT_TRUE(c->groupId == kTrackPeakMeter || c->groupId == kClipButton) << c->groupId;
    }
    ASSERT_EQ(static_cast<int32_t>(subs.size()), extra);
    EXPECT_EQ(SctrlFindControl(own, kPanKnob, busIndex, 0), nullptr);
    // Every extra-channel strip has its number (bits 12 to 15 set) and its controls.
    std::vector<int32_t> keys;
    for (SctrlControl* sub : subs) {
        EXPECT_NE((sub->channel >> 12) & 0xF, 0);
        EXPECT_EQ(sub->channel & 0xFFF, busIndex);
        keys.push_back(sub->channel);
        for (int32_t id : {static_cast<int32_t>(kVolumeFader), static_cast<int32_t>(kGainFader),
                           static_cast<int32_t>(kMuteButton), static_cast<int32_t>(kSoloButton),
                           static_cast<int32_t>(kTrackPeakMeter), static_cast<int32_t>(kTrackInfo2Button)})
            EXPECT_NE(SctrlFindControl(sub, id, sub->channel, 0), nullptr) << id;
    }
    // The strip columns: one per track without extra channels, one per extra channel.
    EXPECT_EQ(GetProjectMixerWindow(v)->rf->stripCount, tracks - 1 + extra);
    // The strips counted over all tracks, wherever the window stands: from the bus's
    // place on, its extra channels' strips one by one; none beyond the last.
    ScrollMixerStrips(v, busIndex, 0);
    for (int32_t k = 0; k < extra; ++k) {
        SctrlControl* shown = nullptr;
        ASSERT_EQ(FindShownStrip(v, busIndex + k, &shown), bus) << k;
        EXPECT_EQ(shown, subs[static_cast<size_t>(k)]) << k;
    }
    SctrlControl* first = nullptr;
    EXPECT_EQ(FindShownStrip(v, 0, &first), HeadOf<SampleInfo>(&v->pi_TrackList));
    EXPECT_EQ(first, GetSampleMixerControls(HeadOf<SampleInfo>(&v->pi_TrackList), 0));
    EXPECT_EQ(FindShownStrip(v, busIndex + extra + (tracks - 1 - busIndex), nullptr), nullptr);
    h.Pump();

    // The second extra channel's fader dragged down: that channel's volume by the curve.
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, keys[1], 0);
    ASSERT_NE(fader, nullptr);
    ASSERT_TRUE(fader->state & ST_SHOWN);
    const int32_t ownVolume = bus->si_MixChannel.mc_Volume;
    // (The press on "Mixer Setup" opened its dialog, which took the release: the
    // fader still gets this press.)
    DragFader(fader, 40);
    MixChannel* c1 = GetTrackChannel(v, bus, 1);
    MixChannel* c2 = GetTrackChannel(v, bus, 2);
    EXPECT_LT(fader->value, 0.8);
    EXPECT_EQ(c2->mc_Volume, ExpectedFaderVolume(fader->value));
    EXPECT_LT(c2->mc_Volume, 32767);
    EXPECT_EQ(c1->mc_Volume, 32767);
    EXPECT_EQ(bus->si_MixChannel.mc_Volume, ownVolume);
    // Its trim: -12..+12 dB, never snapped.
    SctrlControl* trim = FindMixerControl(v, kGainFader, keys[1], 0);
    TurnKnob(trim, 0.3);
    EXPECT_EQ(c2->mc_Gain, static_cast<int32_t>(std::trunc(std::pow(10.0, (trim->value - 0.5) * 24 / 20) * 65535)) - 32768);
    EXPECT_EQ(c1->mc_Gain, 32767);
    // Mute and solo of the first extra channel: its bits only.
    h.Click(Centre(FindMixerControl(v, kMuteButton, keys[0], 0)));
    h.Pump();
    EXPECT_TRUE(c1->mc_Flags & 0x2);
    EXPECT_FALSE(c2->mc_Flags & 0x2);
    EXPECT_FALSE(bus->si_MixChannel.mc_Flags & 0x2);
    h.Click(Centre(FindMixerControl(v, kSoloButton, keys[1], 0)));
    h.Pump();
    EXPECT_TRUE(c2->mc_Flags & 0x4);
    EXPECT_EQ(FindMixerControl(v, kSoloButton, keys[1], 0)->stateValue, 1);
    // A second click on another channel's solo after the double-click time, with the
    // exclusive keys held: the other channel's solo goes off.
    h.Advance(1000);
    h.Click(Centre(FindMixerControl(v, kSoloButton, keys[0], 0)), 0, pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    EXPECT_TRUE(c1->mc_Flags & 0x4);
    EXPECT_FALSE(c2->mc_Flags & 0x4);
    EXPECT_EQ(FindMixerControl(v, kSoloButton, keys[1], 0)->stateValue, 0);
    // A full refresh shows every channel's own values.
    c1->mc_Volume = -32768;
    UpdateMixer(v);
    EXPECT_NEAR(FindMixerControl(v, kVolumeFader, keys[0], 0)->value, 0.0, 1e-9);
    EXPECT_NEAR(FindMixerControl(v, kVolumeFader, keys[1], 0)->value, GainToFaderPosition(c2->mc_Volume, -70), 1e-9);
}

// The console's scrub-section switch folds the shuttle, scrub buttons and MIDI lights
// away (the window narrows by the section's width) and brings them back; the scrub
// section collapsed from outside does the same once. "Loop Mode" switches the
// console's loop button and the project's loop, and its check mark follows. Escape
// in a display being typed into drops the text.
TEST_F(MixerWindowTest, TheConsolesScrubSectionFoldsAndLoopModeSwitchesItsLoop) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_Tempo = 120.0;
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    SctrlControl* section = SctrlFindControl(GetTransportRoot(), kTransportScrubWidth, 0xffff, 0);
    SctrlControl* scrub = SctrlFindControl(GetTransportRoot(), kTransportScrubSection, 0xffff, 0);
    ASSERT_TRUE(section && scrub);
    EXPECT_EQ(scrub->stateValue, 1);
    // The switch stands left of the section it folds.
    EXPECT_LE(scrub->right, section->left);
    auto width = [&] {
        pw::RECT r{};
        pw::GetClientRect(w, &r);
        return r.right - r.left;
    };
    const int32_t full = width(), rootWidth = GetTransportRoot()->width;
    h.Click(ConsoleCentre(kTransportScrubSection));
    h.Pump();
    EXPECT_EQ(scrub->stateValue, 0);
    EXPECT_EQ(width(), full - section->width);
    EXPECT_EQ(GetTransportRoot()->width, rootWidth - section->width);
    h.Advance(1000);
    h.Click(ConsoleCentre(kTransportScrubSection));
    h.Pump();
    EXPECT_EQ(scrub->stateValue, 1);
    EXPECT_EQ(width(), full);
    CollapseTransportScrub();
    h.Pump();
    EXPECT_EQ(width(), full - section->width);
    CollapseTransportScrub();
    EXPECT_EQ(width(), full - section->width);
    EXPECT_EQ(scrub->stateValue, 0);

    // "Loop Mode": the loop button and the project's "no loop" bit 0x8.
    SctrlControl* loop = SctrlFindControl(GetTransportRoot(), kTransportLoop, 0xffff, 0);
    v->pi_PlayModeWord |= 0x8u;
    loop->stateValue = 0;
    // The check mark as the project's menu shows it.
    auto checked = [&] {
        pw::HMENU menu = pw::CreatePopupMenu();
        pw::AppendMenu(menu, pw::MF_STRING, 39692, "Loop Mode");
        pw::CmdUI ui;
        ui.id = 39692, ui.menu = menu, ui.index = 0;
        EXPECT_TRUE(ViewCommand(v, 39692, pw::CN_UPDATE_COMMAND_UI, &ui));
        const int on = (pw::GetMenuState(menu, 0, pw::MF_BYPOSITION) & pw::MF_CHECKED) ? 1 : 0;
        pw::DestroyMenu(menu);
        return on;
    };
    EXPECT_EQ(checked(), 0);
    Command(39692);
    EXPECT_EQ(v->pi_PlayModeWord & 0x8u, 0u);
    EXPECT_EQ(loop->stateValue, 1);
    EXPECT_EQ(checked(), 1);
    Command(39692);
    EXPECT_EQ(v->pi_PlayModeWord & 0x8u, 0x8u);
    EXPECT_EQ(loop->stateValue, 0);
    EXPECT_EQ(checked(), 0);

    // Escape while typing a tempo: the text is dropped, the tempo stays. The edit
    // starts with the tempo in full, in a box 20 pixels wider than a text's.
    SctrlControl* tempo = SctrlFindControl(GetTransportRoot(), kTransportTempo, 0xffff, 0);
    v->pi_Tempo = 123.456789;
    UpdateTransportTempo(-1);
    EXPECT_STREQ(tempo->text, "123.46");
    h.Advance(1000);
    h.DoubleClick(ConsoleCentre(kTransportTempo));
    h.Pump();
    pw::HWND edit = GetTransportRoot()->rf->editHwnd;
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(pw::GetWindowString(edit), "123.456789");
    pw::RECT box{};
    pw::GetWindowRect(edit, &box);
    EXPECT_EQ(box.right - box.left, tempo->width + 15 + 20);
    h.Key('A', plat::win::Harness::kCtrl);
    h.Text("99");
    h.Key(pw::VK_ESCAPE);
    h.Pump();
    EXPECT_EQ(GetTransportRoot()->rf->edited, nullptr);
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 123.456789);
    EXPECT_STREQ(tempo->text, "123.46");
}

// "Solo State" keeps and clears the solos and brings them back; Shift+Alt on "Mute
// State" with muted tracks marks every track inactive and clears nothing; the
// automation switch with Shift+Alt is exclusive (the other tracks' switches go off).
TEST_F(MixerWindowTest, TheStateButtonsAndTheAutomationSwitchSetTheTracksSwitches) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    auto flagged = [&](bool track, uint32_t bit) {
        std::string s;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            if ((track ? t->si_TrackFlags : t->si_MixChannel.mc_Flags) & bit) s += std::to_string(i + 1);
        return s;
    };
    auto click = [&](SctrlControl* c, uint32_t mods = 0) {
        h.Advance(1000);
        h.Click(Centre(c), 0, mods);
        h.Pump();
    };
    const uint32_t exclusive = pw::Harness::kShift | pw::Harness::kAlt;
    click(FindMixerControl(v, kSoloButton, 1, 0));
    click(FindMixerControl(v, kSoloButton, 3, 0));
    EXPECT_EQ(flagged(true, 0x4), "24");
    SctrlControl* solos = FindMixerControl(v, kSoloStateButton, 0xffff, 0);
    EXPECT_EQ(solos->stateValue, 1);
    click(solos);
    EXPECT_EQ(flagged(true, 0x4), "");
    EXPECT_EQ(flagged(false, 0x4), "");
    EXPECT_EQ(solos->stateValue, 0);
    EXPECT_EQ(FindMixerControl(v, kSoloButton, 1, 0)->stateValue, 0);
    click(solos);
    EXPECT_EQ(flagged(true, 0x4), "24");
    EXPECT_EQ(flagged(false, 0x4), "24");
    EXPECT_EQ(FindMixerControl(v, kSoloButton, 3, 0)->stateValue, 1);
    // Muted tracks and the exclusive keys on "Mute State": every track inactive, the
    // mutes kept.
    click(FindMixerControl(v, kMuteButton, 0, 0));
    EXPECT_EQ(flagged(true, 0x1), "1");
    click(FindMixerControl(v, kMuteStateButton, 0xffff, 0), exclusive);
    EXPECT_EQ(flagged(true, 0x80000000u), "1234");
    EXPECT_EQ(flagged(true, 0x1), "1");
    // Automation on tracks 1 and 3, then exclusively on track 2.
    click(FindMixerControl(v, kAutoButton, 0, 0));
    click(FindMixerControl(v, kAutoButton, 2, 0));
    EXPECT_EQ(flagged(false, 0x100), "13");
    click(FindMixerControl(v, kAutoButton, 1, 0), exclusive);
    EXPECT_EQ(flagged(false, 0x100), "2");
    EXPECT_EQ(FindMixerControl(v, kAutoButton, 0, 0)->stateValue, 0);
    EXPECT_EQ(FindMixerControl(v, kAutoButton, 1, 0)->stateValue, 1);
}

// The master section's output button opens the master's output menu: the output
// devices, then its own entries "Inactive", "Dithering Options..." and "Visualisation";
// "Inactive" takes the master off every device.
TEST_F(MixerWindowTest, TheMasterOutputMenuOffersInactiveDitheringAndVisualisation) {
    pw::HMENU loaded = plat::res::LoadNamedMenuResource("POPUP_MIXMASTER");
    ASSERT_NE(loaded, nullptr);
    pw::HMENU master = pw::GetSubMenu(loaded, 0);
    ASSERT_NE(master, nullptr);
    const struct {
        uint32_t id;
        const char* text;
    } entries[] = {{33869, "Inactive"}, {33261, "Dithering Options..."}, {33868, "Visualisation"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pw::GetMenuItemID(master, i), entries[i].id) << i;
        EXPECT_EQ(pw::GetMenuString(master, static_cast<pw::UINT>(i), pw::MF_BYPOSITION), entries[i].text) << i;
    }
    pw::DestroyMenu(loaded);

    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    BusRecord* bus = ProjektMasterBus(v);
    ASSERT_NE(bus, nullptr);
    EXPECT_GE(bus->bus_Output, 0);
    SctrlControl* destination = FindMixerControl(v, kMasterDestination, 0xffff, 0);
    ASSERT_NE(destination, nullptr);
    std::vector<uint32_t> ids;
    h.AnswerModalWith([&ids](pw::HWND) {
        pw::HMENU m = CurrentTrackedPopup();
        for (int i = 0; m && i < pw::GetMenuItemCount(m); ++i) ids.push_back(pw::GetMenuItemID(m, i));
        qortest::PickTrackedMenuItem(qortest::PositionOfCommand(m, 33869));
    });
    h.Click(Centre(destination));
    h.Pump();
    EXPECT_EQ(bus->bus_Output, -2);
    // The master's entries close the menu, after the devices and a line.
    ASSERT_GE(ids.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(ids.end() - 3, ids.end()), (std::vector<uint32_t>{33869, 33261, 33868}));
    EXPECT_EQ(ids[ids.size() - 4], 0u);
    EXPECT_NE(ids[0], 33869u);
}

// Surround mixing takes the master section out of the mixer and its end brings it
// back, unless the user hid it; the master link switch follows the master bus's link
// bit when synchronised.
// The surround section's top rows: the plug-in switch of a channel group switches the
// plug-ins of its speakers' channels only; "Norm" brings each speaker's loudest
// level of the playback (its meter's hold) to just under full scale and, without
// levels, says so and changes nothing; the FFT switch shows the bus's FFT slot.
TEST_F(MixerWindowTest, TheSurroundSectionsPluginSwitchesAndNormActOnTheirSpeakers) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    GetSurroundSetup(v)->SurroundOn = 1;
    UpdateMasterSurroundButtons(v);
    ASSERT_TRUE(IsSurroundSectionShown(v));
    h.Click(Centre(FindMixerControl(v, kStaticEq, 0xffff, 0)));
    h.Pump();
    h.Advance(1000);
    for (int32_t id : {int32_t(kSurroundInfoButton), int32_t(kSurroundNormButton), int32_t(kSurroundFftButton)})
        EXPECT_NE(FindMixerControl(v, id, 0xffff, 0), nullptr) << id;
    // The front left+right switch: the channels of the left and right speakers'
    // columns.
    const int32_t front[2] = {1, 5};
    SctrlControl* dirx = FindMixerControl(v, kSurroundDirxButton, 0xffff, 0);
    ASSERT_NE(dirx, nullptr);
    ASSERT_NE(FindMixerControl(v, kSurroundDirxButton, 0xffff, 3), nullptr);
    // Their help names their group; the EQ knobs' name the speaker and the band.
    EXPECT_NE(BuildControlHelpText(v, dirx).find(" front left+right"), std::string::npos);
    EXPECT_NE(BuildControlHelpText(v, FindMixerControl(v, kSurroundDirxButton, 0xffff, 3)).find(" front center"),
              std::string::npos);
    EXPECT_NE(BuildControlHelpText(v, FindMixerControl(v, kSurroundEqKnob, 0xffff, 2 + 8)).find(" (FR MidLow)"),
              std::string::npos);
    h.Click(Centre(dirx));
    h.Pump();
    EXPECT_EQ(dirx->stateValue, 1);
    for (int32_t k = 0; k < kSurroundColumns; ++k)
        if (const MixChannel* mc = GetSurroundColumnChannel(v, k))
            EXPECT_EQ((mc->mc_Flags & 0x800u) != 0, k == front[0] || k == front[1]) << k;
    h.Click(Centre(dirx));
    h.Pump();
    for (int32_t k : front)
        if (const MixChannel* mc = GetSurroundColumnChannel(v, k)) EXPECT_FALSE(mc->mc_Flags & 0x800u) << k;
    // "Norm" without levels: the message, nothing changed.
    std::vector<int32_t> before;
    for (int32_t k = 0; k < kSurroundColumns; ++k) {
        const MixChannel* mc = GetSurroundColumnChannel(v, k);
        before.push_back(mc ? mc->mc_Volume : 0);
    }
    ResetAllMeters(v, 1);
    SctrlControl* norm = FindMixerControl(v, kSurroundNormButton, 0xffff, 0);
    h.AnswerModal(pw::IDOK);
    h.Click(Centre(norm));
    h.Pump();
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("without playback peak data"), std::string::npos);
    for (int32_t k = 0; k < kSurroundColumns; ++k)
        if (const MixChannel* mc = GetSurroundColumnChannel(v, k)) EXPECT_EQ(mc->mc_Volume, before[k]) << k;
    // The front pair played at about -6 and -12 dB; the others silent.
    MixerMeterInput(v, -2, 16384, 8192, 1000);
    double hold[kSurroundColumns];
    for (int32_t k = 0; k < kSurroundColumns; ++k) hold[k] = GetMasterMeterState(v, k)->peakHold;
    ASSERT_GT(hold[0], 0.0);
    ASSERT_GT(hold[2], 0.0);
    ASSERT_FALSE(bus->si_MixChannel.mc_Flags & 0x1u);  // not linked
    h.Advance(1000);
    h.Click(Centre(norm));
    h.Pump();
    for (int32_t k = 0; k < kSurroundColumns; ++k) {
        const MixChannel* mc = GetSurroundColumnChannel(v, k);
        if (!mc) continue;
        const double expected =
            hold[k] > 0 ? LinearOfGainValue(before[k]) * 32767.0 / hold[k] * 0.99 : LinearOfGainValue(before[k]);
        EXPECT_NEAR(LinearOfGainValue(mc->mc_Volume), expected, 2e-4) << k;
    }
    // The FFT switch shows the bus's FFT filter slot.
    SctrlControl* fft = FindMixerControl(v, kSurroundFftButton, 0xffff, 0);
    h.Click(Centre(fft));
    h.Pump();
    EXPECT_EQ(fft->stateValue, GetEffectSlotState(v, bus, 32, -2, 0) == 1 ? 1 : 0);
}

// The surround master left shown after surround mixing ended (its state not yet
// refreshed) goes when the user hides the master: its "5.1 Surround" switch goes off
// and the tail moves left by both sections' widths.
TEST_F(MixerWindowTest, HidingTheMasterHidesASurroundMasterStillShown) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    SctrlControl* master = FindMixerControl(v, kGroupMaster, 0xffff, 0);
    SctrlControl* surround = FindMixerControl(v, kGroupSurround, 0xffff, 0);
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_TRUE(root && master && surround && tail);
    // The skin's "5.1 Surround" switch in the tail.
    SctrlControl* sw = SctrlAddChild(tail, SK_BUTTON, tail->left + 2, tail->top + 2, 14, 14);
    SctrlSetIds(sw, kSurroundButton, 0xffff, 0);
    const int32_t width = root->width, tailLeft = tail->left;
    GetSurroundSetup(v)->SurroundOn = 1;
    UpdateMasterSurroundButtons(v);
    ASSERT_EQ(IsSurroundSectionShown(v), 1);
    EXPECT_EQ(sw->stateValue, 1);
    GetSurroundSetup(v)->SurroundOn = 0;
    SctrlControl* hide = FindMixerControl(v, kHideMasterButton, 0xffff, 0);
    ASSERT_NE(hide, nullptr);
    h.Click(Centre(hide));  // the master shown again beside the surround master
    h.Pump();
    ASSERT_EQ(GetMasterSectionShown(v), 1);
    ASSERT_EQ(IsSurroundSectionShown(v), 1);
    EXPECT_EQ(root->width, width + surround->width);
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    EXPECT_EQ(IsSurroundSectionShown(v), 0);
    EXPECT_FALSE(surround->state & ST_SHOWN);
    EXPECT_EQ(sw->stateValue, 0);
    EXPECT_EQ(tail->left, tailLeft - master->width);
    EXPECT_EQ(root->width, width - master->width);
    SctrlFreeControl(sw);
}

TEST_F(MixerWindowTest, SurroundMixingHidesTheMasterSectionAndTheLinkSwitchFollowsTheBus) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    SctrlControl* master = FindMixerControl(v, kGroupMaster, 0xffff, 0);
    ASSERT_TRUE(root && master);
    const int32_t width = root->width;
    ASSERT_EQ(GetMasterSectionShown(v), 1);
    SctrlControl* surround = FindMixerControl(v, kGroupSurround, 0xffff, 0);
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_TRUE(surround && tail);
    EXPECT_FALSE(surround->state & ST_SHOWN);
    EXPECT_EQ(IsSurroundSectionShown(v), 0);
    const int32_t masterLeft = master->left, tailLeft = tail->left;
    GetSurroundSetup(v)->SurroundOn = 1;
    UpdateMasterSurroundButtons(v);
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    EXPECT_FALSE(master->state & ST_SHOWN);
    // The surround section stands in the master's place: a column per speaker with
    // its name and meter; the tail follows it.
    EXPECT_EQ(IsSurroundSectionShown(v), 1);
    EXPECT_TRUE(surround->state & ST_SHOWN);
    EXPECT_EQ(surround->left, masterLeft);
    EXPECT_EQ(tail->left, tailLeft - master->width + surround->width);
    EXPECT_EQ(root->width, width - master->width + surround->width);
    // Column k holds the speaker on the device channel that feeds meter k: centre,
    // left, LFE, left surround, right surround, right in the 5.1 setup.
    const SurroundSetup* setup = GetSurroundSetup(v);
    const int kColumnSpeaker[kSurroundColumns] = {4, 0, 5, 2, 3, 1};
    for (int32_t k = 0; k < kSurroundColumns; ++k) {
        SctrlControl* label = FindMixerControl(v, kStaticSurTrack, 0xffff, k);
        SctrlControl* meter = FindMixerControl(v, kSurroundPeakMeter, 0xffff, k);
        ASSERT_TRUE(label && meter) << k;
        EXPECT_STREQ(label->text, setup->SpeakerName[kColumnSpeaker[k]]) << k;
        EXPECT_TRUE(meter->state & ST_SHOWN) << k;
    }
    // The three output pairs feed the six speaker meters.
    MixerMeterInput(v, -2, 32767, 16000, 1000);
    MixerMeterInput(v, -1, 8000, 4000, 1000);
    MixerMeterInput(v, -3, 2000, 1000, 1000);
    const int32_t fed[6] = {32767, 8000, 16000, 2000, 1000, 4000};
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(GetMasterMeterState(v, k)->level, fed[k]) << k;
    ResetAllMeters(v, 1);
    // The user's hide switch does nothing while surround mixes.
    SetMasterSectionHidden(v, 0);
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    GetSurroundSetup(v)->SurroundOn = 0;
    UpdateMasterSurroundButtons(v);
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    EXPECT_EQ(IsSurroundSectionShown(v), 0);
    EXPECT_FALSE(surround->state & ST_SHOWN);
    EXPECT_EQ(root->width, width);
    EXPECT_EQ(tail->left, tailLeft);
    // Hidden by the user, it stays hidden when surround mixing ends.
    SetMasterSectionHidden(v, 1);
    GetSurroundSetup(v)->SurroundOn = 1;
    UpdateMasterSurroundButtons(v);
    GetSurroundSetup(v)->SurroundOn = 0;
    UpdateMasterSurroundButtons(v);
    EXPECT_EQ(GetMasterSectionShown(v), 0);
    SetMasterSectionHidden(v, 0);
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    // Multi-output mixing marks the master bus (bits 0x600 cleared), stereo mixing
    // takes the mark off; the master section stays.
    BusRecord* bus = ProjektMasterBus(v);
    ASSERT_NE(bus, nullptr);
    bus->bus_Channel.mc_Flags |= 0x600u;
    ApplySurroundMixMode(v, 1);
    EXPECT_EQ(bus->bus_Channel.mc_Flags & 0x10600u, 0x10000u);
    EXPECT_EQ(GetMasterSectionShown(v), 1);
    ApplySurroundMixMode(v, 0);
    EXPECT_EQ(bus->bus_Channel.mc_Flags & 0x10000u, 0u);
    // The link switch from bit 0 of the master bus flags.
    SctrlControl* link = FindMixerControl(v, kMasterLinkButton, 0xffff, 0);
    ASSERT_TRUE(bus && link);
    for (const bool on : {false, true, false}) {
        bus->bus_Channel.mc_Flags = on ? (bus->bus_Channel.mc_Flags | 0x1u) : (bus->bus_Channel.mc_Flags & ~0x1u);
        SyncMixerMasterSwitch(v);
        EXPECT_EQ(link->stateValue, on ? 1 : 0);
    }
}

// A full refresh leaves the project's change counters as they were; a strip's refresh
// shows the track's distortion amount and switch, dynamics ratio and switch.
TEST_F(MixerWindowTest, AFullRefreshShowsTheTracksAndNeverMarksTheProjectChanged) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    const struct {
        int32_t amount;
        float ratio;
        uint32_t flags;
    } cases[] = {{-100, 1.0f, 0u}, {40, 4.0f, 0x8000000u | 0x200000u}, {100, 11.0f, 0x200000u}};
    for (const auto& c : cases) {
        t1->si_MixChannel.mc_Compressor.distortionAmount = c.amount;
        t1->si_MixChannel.mc_Compressor.ratio = c.ratio;
        t1->si_MixChannel.mc_Flags = (t1->si_MixChannel.mc_Flags & ~(0x8000000u | 0x200000u)) | c.flags;
        const int32_t changed = v->pi_Changed, count = v->pi_ChangeCount;
        UpdateMixer(v);
        EXPECT_EQ(v->pi_Changed, changed);
        EXPECT_EQ(v->pi_ChangeCount, count);
        EXPECT_NEAR(FindMixerControl(v, kDistKnob, 1, 0)->value, (c.amount + 100) * 0.005, 1e-9) << c.amount;
        EXPECT_EQ(FindMixerControl(v, kDistButton, 1, 0)->stateValue, (c.flags & 0x8000000u) ? 1 : 0) << c.amount;
        EXPECT_NEAR(FindMixerControl(v, kDynKnob, 1, 0)->value, (c.ratio - 1.0) / 10.0, 1e-6) << c.ratio;
        EXPECT_EQ(FindMixerControl(v, kDynButton, 1, 0)->stateValue, (c.flags & 0x200000u) ? 1 : 0) << c.ratio;
    }
    EXPECT_TRUE(IsStripShown(v, t1));
}

// "Peak Reset" clears every meter and its hold; "Rec. Auto" switched off gives every
// strip's pan and volume to its track again.
TEST_F(MixerWindowTest, PeakResetClearsTheMetersAndRecAutoOffGivesTheStripsLevelsBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    MixerMeterInput(v, 0, 32768, 16000, 1000);
    MixerMeterTick(v, 1000);
    SctrlControl* left = FindMixerControl(v, kTrackPeakMeter, 0, 0);
    ASSERT_NE(left, nullptr);
    EXPECT_GT(left->level, 0.5);
    SctrlControl* reset = FindMixerControl(v, kPeakResetButton, 0xffff, 0);
    ASSERT_NE(reset, nullptr);
    EXPECT_STREQ(reset->text, "Peak Reset");
    h.Click(Centre(reset));
    h.Pump();
    EXPECT_EQ(left->level, 0.0);
    EXPECT_EQ(left->peakHold, 0.0);
    EXPECT_EQ(left->stateValue, 0);
    // Levels that the strips no longer show (as a recording leaves them).
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 1, 0);
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 0, 0);
    SctrlSetControlValue(fader, 0.5, 0);
    SctrlSetControlValue(pan, 0.25, 0);
    SctrlControl* rec = FindMixerControl(v, kRecordAutoButton, 0xffff, 0);
    EXPECT_STREQ(rec->text, "Rec. Auto");
    h.Click(Centre(rec));
    h.Pump();
    EXPECT_EQ(rec->stateValue, 1);
    h.Advance(1000);
    h.Click(Centre(rec));
    h.Pump();
    EXPECT_EQ(rec->stateValue, 0);
    EXPECT_EQ(t1->si_MixChannel.mc_Volume, ExpectedFaderVolume(0.5));
    EXPECT_EQ(t0->si_MixChannel.mc_Pan, static_cast<int32_t>(std::trunc(65535 * 0.25 - 32768)));
}

// A right click on a strip's mute or solo opens that track's mute or solo menu: its
// "Mute" and "Solo" switch the track whose button was clicked.
// A button whose press opens a dialog loses the mouse to it (the dialog takes the
// release): the next right click on the mixer still reaches its control, here the
// mute's menu that switches the track.
TEST_F(MixerWindowTest, ARightClickAfterAPressThatOpenedADialogReachesItsControl) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.AnswerModal(pw::IDCANCEL);
    h.Click(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)));
    h.Pump();
    SampleInfo* t2 = NextOf(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)));
    ASSERT_FALSE(t2->si_TrackFlags & 0x1u);
    h.AnswerModalWith([](pw::HWND) { qortest::PickTrackedMenuItem(0); });
    h.Advance(1000);
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)), 1);
    h.Pump();
    EXPECT_TRUE(t2->si_TrackFlags & 0x1u);
    EXPECT_EQ(FindMixerControl(v, kMuteButton, 2, 0)->stateValue, 1);
}

TEST_F(MixerWindowTest, TheMuteAndSoloRightClickMenusSwitchTheirTrack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t2 = NextOf(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)));
    for (const int32_t id : {static_cast<int32_t>(kMuteButton), static_cast<int32_t>(kSoloButton)}) {
        const uint32_t bit = id == kMuteButton ? 0x1u : 0x4u;
        EXPECT_FALSE(t2->si_TrackFlags & bit);
        h.AnswerModalWith([](pw::HWND) { qortest::PickTrackedMenuItem(0); });
        h.Advance(1000);
        h.Click(Centre(FindMixerControl(v, id, 2, 0)), 1);
        h.Pump();
        EXPECT_TRUE(t2->si_TrackFlags & bit) << id;
        EXPECT_EQ(FindMixerControl(v, id, 2, 0)->stateValue, 1) << id;
        EXPECT_FALSE(HeadOf<SampleInfo>(&v->pi_TrackList)->si_TrackFlags & bit) << id;
    }
}

// The skin edit mode's save (Ctrl+Home) writes "mixer.ini" into the skin folder: a new
// file gets a header with the layout values, then the sections with the controls'
// rectangles, the strips' controls among them.
TEST_F(MixerWindowTest, TheSkinEditModesSaveWritesTheMixerSkin) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    pw::SetFocus(GetMixerWindow(nullptr));
    h.Key('M', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    ASSERT_TRUE(root->rf->viewFlags & VF_EDITMODE);
    const std::string folder = dir.File("skin");
    std::filesystem::create_directories(folder);
    SetSkinBitmapsFolder(folder);
    h.Key(pw::VK_HOME, pw::Harness::kCtrl);
    h.Pump();
    SetSkinBitmapsFolder("");
    h.Key('M', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    std::ifstream in(folder + "/mixer.ini", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = text.find("[END_OF_HEADER]");
    ASSERT_NE(header, std::string::npos);
    char width[64];
    std::snprintf(width, sizeof width, "track_width=%d", GetSkinMixerGeometry().track_width);
    EXPECT_LT(text.find(width), header);
    // The first strip's fader with its track and rectangle, the master's fader.
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    char box[96];
    std::snprintf(box, sizeof box, "[VOLUME_FADER]\r\ntrack=    0\r\nbbox= %4d,%4d,%4d,%4d", fader->relX, fader->relY,
                  fader->relX + fader->width, fader->relY + fader->height);
    EXPECT_NE(text.find(box, header), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("[MASTER_VOLUME_FADER]", header), std::string::npos);
    EXPECT_NE(text.find("[MUTESTATE_BUTTON]", header), std::string::npos);
    // The surround section's speaker meters, written with the other sections.
    EXPECT_NE(text.find("[SURROUND_PEAKMETER]", header), std::string::npos);
    // The master's slots and effect switches, the tail's band switches, input buttons
    // and snapshot names, and the scroll bar are written too.
    for (const char* name : {"[MASTER_PLUGINSLOT]", "[MASTER_LIMTER_BUTTON]", "[MASTER_DEHISSER_BUTTON]",
                             "[HIDETRACKS_BUTTON]", "[HIDEEQ_BUTTON]", "[INPUTDB_RADIOBUTTON]", "[SNAPSHOT_NAME]",
                             "[STEREORESET_BUTTON]", "[GAIN_FADER]", "[TRACK_PEAKMETER]"})
        EXPECT_NE(text.find(name, header), std::string::npos) << name;
    // Read back with the hide-tracks switch moved: the switch stands where the file says.
    SctrlControl* hide = FindMixerControl(v, kHideTracksButton, 0xffff, 0);
    ASSERT_NE(hide, nullptr);
    const size_t at = text.find("[HIDETRACKS_BUTTON]", header);
    const size_t bbox = text.find("bbox=", at);
    const size_t end = text.find("\r\n", bbox);
    ASSERT_TRUE(at != std::string::npos && bbox != std::string::npos && end != std::string::npos);
    const int32_t x = hide->relX + 3, y = hide->relY + 7;
    char moved[96];
    std::snprintf(moved, sizeof moved, "bbox= %4d,%4d,%4d,%4d", x, y, x + hide->width, y + hide->height);
    std::string edited = text;
    edited.replace(bbox, end - bbox, moved);
    std::ofstream(folder + "/mixer.ini", std::ios::binary) << edited;
    // The mixer reads its skin from its bitmap store's folder: pointed at the test's folder for the read.
    ASSERT_NE(root->rf->store, nullptr);
    const std::string storePath = root->rf->store->path;
    std::snprintf(root->rf->store->path, sizeof root->rf->store->path, "%s/", folder.c_str());
    ApplyMixerSkin(v, nullptr);
    std::snprintf(root->rf->store->path, sizeof root->rf->store->path, "%s", storePath.c_str());
    EXPECT_EQ(hide->relX, x);
    EXPECT_EQ(hide->relY, y);
}

TEST_F(MixerWindowTest, TheConsolesPositionSliderAndPlayButtonKeepTheCursorInViewAndStop) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    const int64_t len = v->pi_Length;
    TrackDisplay& d = v->pi_TrackDisplays[v->pi_CurrentDisplay];
    auto view = [&](int64_t start, int64_t width) {
        d.td_VisibleStart = static_cast<int32_t>(start);
        d.td_VisibleEnd = static_cast<int32_t>(start + width);
    };
    // The view the cursor must get: a twelfth into it beyond the end (or the view at the
    // project's end), a twelfth before its end when the cursor lies before it.
    auto expectedStart = [&](int64_t cursor, int64_t start, int64_t width) {
        if (cursor > start + width) return cursor + width * 11 / 12 <= len ? cursor - width / 12 : len - width;
        if (cursor < start) return std::max<int64_t>(0, cursor - width + width / 12);
        return start;
    };
    // The slider dragged from its left end to three quarters of its length.
    const int64_t w = len / 10;
    view(0, w);
    SctrlControl* pos = SctrlFindControl(GetTransportRoot(), kTransportPosition, 0xffff, 0);
    const int32_t y = (pos->top + pos->bottom) / 2;
    auto at = [&](int32_t x) {
        pw::POINT p{x, y};
        pw::ClientToScreen(GetTransportWindow(), &p);
        return p;
    };
    h.MouseDown(at(pos->left + 16));
    h.Pump();
    h.MouseMove(at(pos->left + (pos->right - pos->left) * 3 / 4));
    h.Pump();
    const double value = pos->value;
    h.MouseUp(at(pos->left + (pos->right - pos->left) * 3 / 4));
    h.Pump();
    const int64_t cursor = v->pi_RangeInfo.ri_Left;
    EXPECT_GT(value, 0.5);
    EXPECT_EQ(cursor, static_cast<int64_t>(static_cast<double>(len) * value));
    ASSERT_GT(cursor, w);
    EXPECT_EQ(d.td_VisibleStart, expectedStart(cursor, 0, w));
    EXPECT_EQ(d.td_VisibleEnd - d.td_VisibleStart, w);
    // The cases of a cursor put somewhere and kept in view.
    struct Case {
        int64_t cursor, start, width;
    };
    for (const Case& c : {Case{len - 10, 0, w}, Case{len / 2, 0, w}, Case{100, len / 2, w}, Case{len / 2, len / 4, len / 2},
                          Case{3 * w, w, w / 3}}) {
        view(c.start, c.width);
        SetCursorPosition(v, static_cast<int32_t>(c.cursor), 0x02, -1);
        KeepCursorVisible(v);
        EXPECT_EQ(d.td_VisibleStart, expectedStart(c.cursor, c.start, c.width)) << c.cursor << " " << c.start;
        EXPECT_EQ(d.td_VisibleEnd - d.td_VisibleStart, c.width) << c.cursor << " " << c.start;
        EXPECT_GE(d.td_VisibleStart, 0);
        EXPECT_LE(d.td_VisibleEnd, len);
    }
    // Play starts through the document's start from the cursor: a press within 200 ms
    // of the last stop is ignored (the button goes off again); a later one starts and
    // clears the master's peak memory. Play clicked while playing stops playback.
    SetCursorPosition(v, 0, 0x02, -1);
    v->pi_PlayModeWord &= ~0x8u;  // loop, so that playback lasts
    h.Click(ConsoleCentre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    StopTransport(v, true);
    h.Pump();
    ASSERT_FALSE(PlaybackActive);
    h.Advance(199);
    // The ignored start also forgets a record restart the stop left, no recording running.
    PunchState = 0x2u;
    h.Click(ConsoleCentre(kTransportPlay));
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(SctrlFindControl(GetTransportRoot(), kTransportPlay, 0xffff, 0)->stateValue, 0);
    EXPECT_EQ(PunchState, 0u);
    h.Advance(1);
    GetMasterPeakMemory().mp_Peak[0] = GetMasterPeakMemory().mp_Peak[1] = -3.0f;
    h.Click(ConsoleCentre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    EXPECT_EQ(GetMasterPeakMemory().mp_Peak[0], -100.0f);
    EXPECT_EQ(GetMasterPeakMemory().mp_Peak[1], -100.0f);
    EXPECT_EQ(SctrlFindControl(GetTransportRoot(), kTransportPlay, 0xffff, 0)->stateValue, 1);
    h.Advance(500);
    h.Click(ConsoleCentre(kTransportPlay));
    for (int i = 0; i < 100 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(SctrlFindControl(GetTransportRoot(), kTransportPlay, 0xffff, 0)->stateValue, 0);
    // The shuttle shows the centre while idle.
    EXPECT_DOUBLE_EQ(SctrlFindControl(GetTransportRoot(), kTransportShuttle, 0xffff, 0)->value, 0.5);
    // With the record options recording with playback (punch 0x4, live input 0x8) the
    // start is a synchronised record start of the project instead of a plain play.
    static std::vector<ProjektInfo*> recordStarts;
    PlayServiceHooks& ps = GetPlayServiceHooks();
    const auto savedStart = ps.startRecord;
    ps.startRecord = [](ProjektInfo* pi, int32_t) {
        recordStarts.push_back(pi);
        return 1;
    };
    const uint32_t flags = GetEngineSettings().Flags;
    for (const uint32_t mode : {0x4u, 0x8u}) {
        recordStarts.clear();
        GetEngineSettings().Flags = (flags & ~0xCu) | mode;
        h.Advance(500);
        h.Click(ConsoleCentre(kTransportPlay));
        h.Pump();
        EXPECT_EQ(recordStarts, std::vector<ProjektInfo*>{v}) << mode;
        EXPECT_FALSE(PlaybackActive) << mode;
    }
    GetEngineSettings().Flags = flags;
    ps.startRecord = savedStart;
}

TEST_F(MixerWindowTest, TheTransportOptionFoldsTheConsolesScrubSectionAway) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    SctrlControl* root = GetTransportRoot();
    SctrlControl* section = SctrlFindControl(root, kTransportScrubSection, 0xffff, 0);
    const SctrlControl* frame = SctrlFindControl(root, kTransportScrubWidth, 0xffff, 0);
    ASSERT_TRUE(section && frame);
    ASSERT_EQ(section->stateValue, 1);
    const int32_t width = root->width;
    pw::RECT before{};
    pw::GetWindowRect(GetTransportWindow(), &before);
    const int32_t flags = GetSettings().TransportFlags;
    // Without the option nothing folds.
    GetSettings().TransportFlags = flags & ~0x1;
    GetSctrlOwnerHooks().collapseTransportScrubByOption();
    EXPECT_EQ(section->stateValue, 1);
    EXPECT_EQ(root->width, width);
    // With it the section's switch goes off and the console narrows by the section.
    GetSettings().TransportFlags = flags | 0x1;
    GetSctrlOwnerHooks().collapseTransportScrubByOption();
    h.Pump();
    EXPECT_EQ(section->stateValue, 0);
    EXPECT_EQ(root->width, width - frame->width);
    pw::RECT after{};
    pw::GetWindowRect(GetTransportWindow(), &after);
    EXPECT_EQ((before.right - before.left) - (after.right - after.left), frame->width);
    GetSettings().TransportFlags = flags;
}

TEST_F(MixerWindowTest, TheTrackMuteAndSoloCommandsSwitchTheMixersButtons) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    auto flags = [&](uint32_t bit) {
        std::string s;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            if (t->si_TrackFlags & bit) s += std::to_string(i + 1);
        return s;
    };
    auto buttons = [&](int32_t id) {
        std::string s;
        for (int32_t i = 0; i < 4; ++i)
            if (FindMixerControl(v, id, i, 0)->stateValue) s += std::to_string(i + 1);
        return s;
    };
    // "Mute" of the current track, for tracks 1 and 3: the track heads' commands.
    SetCurrentTrack(v, 0, 0, 0);
    Command(33819);
    SetCurrentTrack(v, 2, 0, 0);
    Command(33819);
    EXPECT_EQ(flags(0x1), "13");
    EXPECT_EQ(buttons(kMuteButton), "13");
    Command(33819);
    EXPECT_EQ(flags(0x1), "1");
    EXPECT_EQ(buttons(kMuteButton), "1");
    // "Solo" for track 2 and 4, then "Solo-exklusiv" for track 3 leaves it alone soloed.
    SetCurrentTrack(v, 1, 0, 0);
    Command(33820);
    SetCurrentTrack(v, 3, 0, 0);
    Command(33820);
    EXPECT_EQ(flags(0x4), "24");
    EXPECT_EQ(buttons(kSoloButton), "24");
    EXPECT_EQ(FindMixerControl(v, kSoloStateButton, 0xffff, 0)->stateValue, 1);
    SetCurrentTrack(v, 2, 0, 0);
    Command(33827);
    EXPECT_EQ(flags(0x4), "3");
    EXPECT_EQ(buttons(kSoloButton), "3");
    // The mixer's working bits follow the stored ones.
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i) {
        EXPECT_EQ((t->si_MixChannel.mc_Flags & 0x2u) != 0, i == 0) << i;
        EXPECT_EQ((t->si_MixChannel.mc_Flags & 0x4u) != 0, i == 2) << i;
    }
}

TEST_F(MixerWindowTest, AConsoleMovedOffTheDesktopComesBackByItsCaption) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const int32_t sw = pw::GetSystemMetrics(pw::SM_CXSCREEN), sh = pw::GetSystemMetrics(pw::SM_CYSCREEN);
    // The caption strip against the desktop, as the rule reads.
    struct Case {
        pw::RECT window;
        int32_t expected;
    };
    for (const Case& c : {Case{{100, 100, 500, 200}, 0}, Case{{100, -500, 500, -400}, 2}, Case{{100, sh + 10, 500, sh + 110}, 2},
                          Case{{sw + 10, 100, sw + 410, 200}, 3}, Case{{-600, 100, -200, 200}, 3},
                          Case{{-410, 100, -10, 200}, 3}, Case{{-100, -500, 300, -400}, 2}})
        EXPECT_EQ(TestCaptionOnScreen(c.window), c.expected) << c.window.left << "," << c.window.top;
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    // Dragged above the desktop: back to the top edge, the left kept.
    pw::SetWindowPos(w, nullptr, 120, -300, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    h.Pump();
    pw::RECT r{};
    pw::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 0);
    // Off at the right: back to the top left corner.
    pw::SetWindowPos(w, nullptr, sw + 40, 200, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    h.Pump();
    pw::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // On the desktop it stays where it was put.
    pw::SetWindowPos(w, nullptr, 200, 150, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    h.Pump();
    pw::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 150);
}

TEST_F(MixerWindowTest, ATrackOutputChosenFromTheMenuSetsTheMixModeByTheSharedDevice) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    BusRecord* master = ProjektMasterBus(v);
    ASSERT_NE(master, nullptr);
    auto multi = [&] { return (master->bus_Channel.mc_Flags & 0x10000u) != 0; };
    // Multi-output mixing switched on; every track plays to device 0.
    GetHeadHooks().setOutputMode(v, 1);
    ASSERT_TRUE(multi());
    // Device 0 chosen for track 2 from its output menu: all tracks share it, so the
    // project mixes in stereo again.
    SetCurrentTrack(v, 1, 0, 0);
    Command(34000);
    EXPECT_EQ(TrackAt(v, 1)->si_OutputDevice, 0);
    EXPECT_FALSE(multi());
    EXPECT_EQ(GetCommonTrackOutput(v), 0);
    // Tracks on two devices switch it to multi-output mixing; a track routed to a bus
    // does not count; surround mixing gives device 0 and changes nothing.
    TrackAt(v, 2)->si_OutputDevice = 1;
    EXPECT_EQ(GetCommonTrackOutput(v), -1);
    EXPECT_TRUE(multi());
    TrackAt(v, 2)->si_BusFlags |= 0x1u;
    EXPECT_EQ(GetCommonTrackOutput(v), 0);
    EXPECT_FALSE(multi());
    TrackAt(v, 2)->si_BusFlags &= ~0x1u;
    GetSurroundSetup(v)->SurroundOn = 1;
    EXPECT_EQ(GetCommonTrackOutput(v), 0);
    EXPECT_FALSE(multi());
    GetSurroundSetup(v)->SurroundOn = 0;
    TrackAt(v, 2)->si_OutputDevice = 0;
}

// Tracks on two devices make the project play through several output units (the
// project's output mode 2, the master marked multi-output); the playback device mode
// commands set the mode, the master's mark and the mixer's multi-output switch alike.
struct MixerTwoDevicesTest : MixerWindowTest {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        ASSERT_TRUE(InitInstance(options));
        SetMixerImageFolder(plat::os::ToWindowsPath(dir.Path()));
    }
};

TEST_F(MixerTwoDevicesTest, TracksOnTwoDevicesPlayThroughSeveralOutputsAndTheModeCommandsAgreeWithTheMixer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(GetNumOutputDevices(), 2);
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    BusRecord* master = ProjektMasterBus(v);
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_TRUE(master && tail);
    // The skin's multi-output switch in the tail.
    SctrlControl* multiSwitch = SctrlAddChild(tail, SK_BUTTON, tail->left + 2, tail->top + 2, 14, 14);
    SctrlSetIds(multiSwitch, kMultiCardButton, 0xffff, 0);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) t->si_OutputDevice = 0;
    Command(33290);
    ASSERT_EQ(v->pi_OutputMode, 1);
    TrackAt(v, 2)->si_OutputDevice = 1;
    ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
    EXPECT_EQ(v->pi_OutputMode, 2);
    EXPECT_EQ(MultiDeviceMode, 1);
    EXPECT_NE(master->bus_Channel.mc_Flags & 0x10000u, 0u);
    EXPECT_EQ(multiSwitch->stateValue, 1);
    StopPlay(0);
    const struct {
        unsigned command;
        int32_t mode;
        bool multi;
    } commands[] = {{33290, 1, false}, {33291, 2, true}, {33290, 1, false}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        Command(c.command);
        EXPECT_EQ(v->pi_OutputMode, c.mode);
        EXPECT_EQ((master->bus_Channel.mc_Flags & 0x10000u) != 0, c.multi);
        EXPECT_EQ(multiSwitch->stateValue, c.multi ? 1 : 0);
    }
    TrackAt(v, 2)->si_OutputDevice = 0;
}

TEST_F(MixerWindowTest, TheOutputButtonShowsTheDeviceLookWhereTheSkinDrawsItAndOffersVisualisation) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* out = FindMixerControl(v, kTrackOutputButton, 2, 0);
    ASSERT_NE(out, nullptr);
    // A track on a device other than the master's: its number, in look 2 where the skin
    // has that picture and in the plain look where it has not (never the bus look 1).
    TrackAt(v, 2)->si_OutputDevice = ProjektMasterBus(v)->bus_Output + 1;
    struct Case {
        bool devicePicture;
        int32_t look;
    } cases[] = {{false, 0}, {true, 2}};
    for (const Case& c : cases) {
        if (c.devicePicture) SctrlLoadImage(out, 3, "mixer_name_on.bmp");
        UpdateMixer(v);
        char expected[16];
        std::snprintf(expected, sizeof expected, "  %2d", ProjektMasterBus(v)->bus_Output + 2);
        EXPECT_STREQ(out->text, expected) << c.devicePicture;
        EXPECT_EQ(out->stateValue, c.look) << c.devicePicture;
    }
    // Its right click opens the output menu: "Visualisation", a separator, the devices.
    std::vector<std::string> items;
    std::vector<uint32_t> ids;
    h.AnswerModalWith([&](pw::HWND) {
        pw::HMENU m = CurrentTrackedPopup();
        for (int i = 0; m && i < pw::GetMenuItemCount(m); ++i) {
            items.push_back(pw::GetMenuString(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION));
            ids.push_back(pw::GetMenuItemID(m, i));
        }
        pw::EndMenu();
    });
    h.Click(Centre(out), 1);
    h.Pump();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], "Visualisation");
    EXPECT_EQ(ids[0], 39713u);
    EXPECT_EQ(items[1], "");
    // Routed to a bus: the bus look.
    TrackAt(v, 2)->si_BusFlags |= 0x1u;
    TrackAt(v, 2)->si_OutputTarget = 3;
    UpdateMixer(v);
    EXPECT_EQ(out->stateValue, 1);
    TrackAt(v, 2)->si_BusFlags &= ~0x1u;
    TrackAt(v, 2)->si_OutputDevice = 0;
}

TEST_F(MixerWindowTest, TheInputButtonOfATrackArmedForMidiTakesTheMidiLookWhereTheSkinDrawsIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* in = FindMixerControl(v, kTrackInputButton, 1, 0);
    ASSERT_NE(in, nullptr);
    struct Case {
        uint32_t armed;
        bool midiPicture;
        int32_t look;
    } cases[] = {{0, false, 0}, {0x100, false, 1}, {0x10000000, false, 1}, {0x10000000, true, 2}, {0x100, true, 1}};
    for (const Case& c : cases) {
        if (c.midiPicture && !in->image[3]) SctrlLoadImage(in, 3, "mixer_rec_on.bmp");
        TrackAt(v, 1)->si_TrackFlags = (TrackAt(v, 1)->si_TrackFlags & ~0x10000100u) | c.armed;
        UpdateMixerButtons(v);
        EXPECT_EQ(in->stateValue, c.look) << c.armed << " " << c.midiPicture;
    }
    TrackAt(v, 1)->si_TrackFlags &= ~0x10000100u;
}

TEST_F(MixerWindowTest, TheSetupButtonsSaveTheMixerToAFileAndLoadItBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    const int32_t stored = t0->si_MixChannel.mc_Volume;
    // "Save Setup": the name without its extension gets ".mix".
    const std::string file = dir.File("setup.mix");
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("setup")));
    h.Click(Centre(FindMixerControl(v, kSaveSetupButton, 0xffff, 0)));
    h.Pump();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    // The level changed, then "Load Setup" of that file: the stored level comes back,
    // the fader shows it and the project is marked changed.
    t0->si_MixChannel.mc_Volume = stored / 4;
    UpdateMixer(v);
    v->pi_Changed = 0;
    h.AnswerFileDialog(plat::os::ToWindowsPath(file));
    h.Click(Centre(FindMixerControl(v, kLoadSetupButton, 0xffff, 0)));
    h.Pump();
    t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, stored);
    EXPECT_NEAR(FindMixerControl(v, kVolumeFader, 0, 0)->value, GainToFaderPosition(stored, -70), 1e-6);
    EXPECT_NE(v->pi_Changed, 0);
    // A file that is no mixer file: a message names it, the mixer stays as it is.
    const std::string bad = dir.File("bad.mix");
    qortest::WriteTextFile(bad, "not a mixer\n");
    t0->si_MixChannel.mc_Volume = stored / 2;
    const size_t modals = h.Modals().size();
    h.AnswerModal(pw::IDOK);
    h.AnswerFileDialog(plat::os::ToWindowsPath(bad));
    h.Click(Centre(FindMixerControl(v, kLoadSetupButton, 0xffff, 0)));
    h.Pump();
    // The file dialog, then the message.
    ASSERT_GT(h.Modals().size(), modals);
    EXPECT_NE(h.Modals().back().text.find("bad.mix"), std::string::npos) << h.Modals().back().text;
    EXPECT_NE(h.Modals().back().text.find("is not a mixer file"), std::string::npos) << h.Modals().back().text;
    EXPECT_EQ(HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Volume, stored / 2);
}

// "Save Mixer with Snapshots..." from a snapshot's menu writes the mixer with its
// snapshots, "Save Mixer to file..." without them; loading the first asks once and,
// answered "Yes", brings the stored snapshot back.
TEST_F(MixerWindowTest, SaveMixerWithSnapshotsKeepsTheSnapshotsThatLoadingBringsBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* snap = FindMixerControl(v, kSnapshotButton, 0xffff, 2);
    ASSERT_NE(snap, nullptr);
    h.Click(Centre(snap));
    h.Pump();
    ASSERT_TRUE(v->pi_Snapshots[2].ms_Flags & 0x1);
    const uint32_t imageBytes = v->pi_Snapshots[2].ms_CompressedSize;
    auto pickFromSnapshotMenu = [&](uint32_t command, const std::string& file) {
        h.Advance(1000);
        h.AnswerModalWith([command](pw::HWND) {
            qortest::PickTrackedMenuItem(qortest::PositionOfCommand(CurrentTrackedPopup(), command));
        });
        h.AnswerFileDialog(plat::os::ToWindowsPath(file));
        h.Click(Centre(FindMixerControl(v, kSnapshotButton, 0xffff, 2)), 1);
        h.Pump();
    };
    pickFromSnapshotMenu(39793, dir.File("withsnaps"));
    pickFromSnapshotMenu(39792, dir.File("plain"));
    const std::string with = qortest::ReadWholeFile(dir.File("withsnaps.mix"));
    const std::string plain = qortest::ReadWholeFile(dir.File("plain.mix"));
    ASSERT_FALSE(with.empty());
    ASSERT_FALSE(plain.empty());
    // The top-level chunks of the file: the snapshots are "mix0" chunks.
    auto snapshotChunks = [](const std::string& f) {
        int count = 0;
        for (size_t o = 12; o + 8 <= f.size();) {
            const uint32_t size = static_cast<uint8_t>(f[o + 4]) | static_cast<uint8_t>(f[o + 5]) << 8 |
                                  static_cast<uint8_t>(f[o + 6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(f[o + 7])) << 24;
            if (f.compare(o, 4, "mix0") == 0) ++count;
            o += 8 + size + (size & 1);
        }
        return count;
    };
    EXPECT_EQ(snapshotChunks(with), 1);
    EXPECT_EQ(snapshotChunks(plain), 0);
    EXPECT_GT(with.size(), plain.size() + imageBytes);
    // The snapshot deleted, then the file with snapshots loaded: "Yes" to the question.
    h.Advance(1000);
    h.AnswerModalWith([](pw::HWND) {
        qortest::PickTrackedMenuItem(qortest::PositionOfCommand(CurrentTrackedPopup(), 39712));
    });
    h.Click(Centre(FindMixerControl(v, kSnapshotButton, 0xffff, 2)), 1);
    h.Pump();
    ASSERT_FALSE(v->pi_Snapshots[2].ms_Flags & 0x1);
    const size_t modals = h.Modals().size();
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("withsnaps.mix")));
    h.AnswerModal(pw::IDYES);
    h.Click(Centre(FindMixerControl(v, kLoadSetupButton, 0xffff, 0)));
    h.Pump();
    ASSERT_GT(h.Modals().size(), modals);
    EXPECT_NE(h.Modals().back().text.find("overwrite all Snapshots"), std::string::npos) << h.Modals().back().text;
    EXPECT_TRUE(v->pi_Snapshots[2].ms_Flags & 0x1);
    EXPECT_STREQ(v->pi_Snapshots[2].ms_Name, "Snap 3");
    EXPECT_EQ(v->pi_Snapshots[2].ms_CompressedSize, imageBytes);
}

// With single strips, "Hide Mixer Track" takes the current track's strip out of the
// mixer: it no longer counts as shown, the next track's strip takes its column, and
// the command again brings it back.
TEST_F(MixerWindowTest, HideMixerTrackTakesTheStripOutOfTheShownColumns) {
    struct SingleStrips {
        int32_t was = GetSkinMixerGeometry().tracks_single;
        SingleStrips() { GetSkinMixerGeometry().tracks_single = 1; }
        ~SingleStrips() { GetSkinMixerGeometry().tracks_single = was; }
    } single;
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    SampleInfo* t2 = NextOf(t1);
    SctrlControl* root = GetProjectMixerWindow(v);
    const int32_t strips = root->rf->stripCount;
    ASSERT_TRUE(IsStripShown(v, t1));
    SctrlControl* s1 = GetSampleMixerControls(t1, 0);
    SctrlControl* s2 = GetSampleMixerControls(t2, 0);
    const int32_t column1 = s1->left;
    SetCurrentTrack(v, 1, 0, 0);
    Command(34407);
    EXPECT_TRUE(t1->si_TrackFlags & 0x100000u);
    s1 = GetSampleMixerControls(t1, 0);
    s2 = GetSampleMixerControls(t2, 0);
    EXPECT_FALSE(IsStripShown(v, t1));
    EXPECT_EQ(GetProjectMixerWindow(v)->rf->stripCount, strips - 1);
    EXPECT_EQ(s2->left, column1);
    Command(34407);
    EXPECT_FALSE(t1->si_TrackFlags & 0x100000u);
    EXPECT_TRUE(IsStripShown(v, t1));
    EXPECT_EQ(GetProjectMixerWindow(v)->rf->stripCount, strips);
    EXPECT_EQ(GetSampleMixerControls(t1, 0)->left, column1);
}

// The console's snap switch snaps to the bar grid (snap mode 3) in steps of one beat at
// the project's tempo and switches the project's grid on; switched off, snapping ends
// and the grid switch is as it was before (off or on).
TEST_F(MixerWindowTest, TheConsolesSnapSwitchSnapsToBeatsAndGivesTheGridSwitchBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_Tempo = 96.0;
    SnapSettings& snap = ProjectSnap(v);
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    SctrlControl* button = SctrlFindControl(GetTransportRoot(), kTransportSnap, 0xffff, 0);
    ASSERT_NE(button, nullptr);
    pw::POINT p{(button->left + button->right) / 2, (button->top + button->bottom) / 2};
    pw::ClientToScreen(GetTransportWindow(), &p);
    for (const bool gridBefore : {false, true}) {
        snap.flags = 0;
        snap.mode = 2;
        ProjectGridSwitch(v) = gridBefore;
        h.Advance(1000);
        h.Click(p);
        h.Pump();
        EXPECT_TRUE(snap.flags & 1u) << gridBefore;
        EXPECT_EQ(snap.mode, 3) << gridBefore;
        EXPECT_DOUBLE_EQ(snap.step, v->pi_SampleRate * 60.0 / 96.0) << gridBefore;
        EXPECT_TRUE(ProjectGridSwitch(v)) << gridBefore;
        EXPECT_EQ(button->stateValue, 1) << gridBefore;
        h.Advance(1000);
        h.Click(p);
        h.Pump();
        EXPECT_FALSE(snap.flags & 1u) << gridBefore;
        EXPECT_EQ(ProjectGridSwitch(v), gridBefore);
        EXPECT_EQ(button->stateValue, 0) << gridBefore;
    }
    // Snapping switched on elsewhere: the console's displays show it.
    snap.flags |= 1u;
    UpdateTransportDisplays();
    EXPECT_EQ(button->stateValue, 1);
    snap.flags = 0;
    ProjectGridSwitch(v) = false;
}

TEST_F(MixerWindowTest, TheOsziButtonOpensAndClosesTheOutputAnalysis) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* osci = FindMixerControl(v, kOsciButton, 0xffff, 0);
    ASSERT_NE(osci, nullptr);
    EXPECT_STREQ(osci->text, "Oszi");
    ASSERT_TRUE(VisualisationWindows(true).empty());
    h.Click(Centre(osci));
    h.Pump();
    EXPECT_EQ(VisualisationWindows(true).size(), 1u);
    h.Advance(1000);
    h.Click(Centre(FindMixerControl(v, kOsciButton, 0xffff, 0)));
    h.Pump();
    EXPECT_TRUE(VisualisationWindows(true).empty());
}

// With the skin's `showoscistate` the "Oszi" switch shows whether an output analysis
// window is open, however it was opened or closed: by the switch, by Window >
// Visualization, by the window's own close.
TEST_F(MixerWindowTest, TheOsziSwitchFollowsTheOutputAnalysisWindows) {
    struct OsciState {
        int32_t was = GetSkinMixerGeometry().showoscistate;
        OsciState() { GetSkinMixerGeometry().showoscistate = 1; }
        ~OsciState() { GetSkinMixerGeometry().showoscistate = was; }
    } state;
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const auto osci = [&] { return FindMixerControl(v, kOsciButton, 0xffff, 0); };
    ASSERT_NE(osci(), nullptr);
    EXPECT_EQ(osci()->stateValue, 0);
    h.Click(Centre(osci()));
    h.Pump();
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    EXPECT_EQ(osci()->stateValue, 1);
    Command(33275);  // Window > Visualization closes it
    h.Pump();
    ASSERT_TRUE(VisualisationWindows(true).empty());
    EXPECT_EQ(osci()->stateValue, 0);
    Command(33275);  // and opens it again
    h.Pump();
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    EXPECT_EQ(osci()->stateValue, 1);
    // The window's own close.
    VisuDisplay* d = VisualisationWindows(true).front();
    ASSERT_NE(d->dialog, nullptr);
    pw::SendMessage(d->dialog->Handle(), pw::WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_TRUE(VisualisationWindows(true).empty());
    EXPECT_EQ(osci()->stateValue, 0);
    h.Click(Centre(osci()));
    h.Pump();
    EXPECT_EQ(VisualisationWindows(true).size(), 1u);
    EXPECT_EQ(osci()->stateValue, 1);
    Command(33275);
    h.Pump();
}

// The strips of a track's extra channels carry the channel's own EQ, delay and AUX
// sends and the track's link; every control writes that channel's record only.
TEST_F(MixerWindowTest, ExtraChannelStripsSetTheirChannelsEqDelaySendsAndLink) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    h.Advance(1000);
    ASSERT_GE(bus->si_ChannelCount, 2);
    // A new AUX bus after it (the track menu's "New AUX Bus" on the current track).
    SetCurrentTrack(v, busIndex, 0, 0);
    Command(33833);
    int32_t tracks = 0, auxIndex = -1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++tracks)
        if (t->si_BusFlags & ROUTE_AUX) auxIndex = tracks;
    ASSERT_GT(auxIndex, busIndex);
    UpdateMixer(v);
    ScrollMixerStrips(v, busIndex, 0);
    h.Pump();
    const int32_t k1 = GetExtraStripNumber(v, busIndex, 1), k2 = GetExtraStripNumber(v, busIndex, 2);
    MixChannel* c1 = GetTrackChannel(v, bus, 1);
    MixChannel* c2 = GetTrackChannel(v, bus, 2);
    ASSERT_TRUE(c1 && c2);
    const MixChannel own = bus->si_MixChannel;
    for (int32_t id : {int32_t(kEqKnob), int32_t(kEqFreqKnob), int32_t(kDelayKnob), int32_t(kEqButton),
                       int32_t(kDelayButton)}) {
        SctrlControl* c = FindMixerControl(v, id, k2, 0);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_TRUE(c->state & ST_SHOWN) << id;
    }

    // The output buttons show each speaker's device output: a device pair and its side,
    // or "StMast" on the master's device.
    SurroundSetup* setup = GetSurroundSetup(v);
    ASSERT_NE(setup, nullptr);
    v->pi_MasterBus->bus_Output = 1;
    const int32_t master = 1;
    setup->SpeakerDevice[0] = 2 * (master + 2) + 1;
    setup->SpeakerDevice[1] = 2 * (master + 2);
    UpdateMixer(v);
    char expected[32];
    std::snprintf(expected, sizeof expected, "  %2d-R", master + 3);
    EXPECT_STREQ(FindMixerControl(v, kTrackOutputButton, k1, 0)->text, expected);
    std::snprintf(expected, sizeof expected, "  %2d-L", master + 3);
    EXPECT_STREQ(FindMixerControl(v, kTrackOutputButton, k2, 0)->text, expected);
    setup->SpeakerDevice[1] = 2 * master + 1;
    UpdateMixer(v);
    EXPECT_STREQ(FindMixerControl(v, kTrackOutputButton, k2, 0)->text, "StMast");
    // The number labels show the speakers' names shortened: the first letter, those
    // after a blank, capitals and digits, at most 20.
    auto shortened = [](const std::string& name) {
        std::string out;
        for (size_t i = 0; i < name.size() && out.size() < 20; ++i) {
            const char c = name[i];
            if (c != ' ' && (i == 0 || name[i - 1] == ' ' || std::isupper(static_cast<unsigned char>(c)) ||
                             std::isdigit(static_cast<unsigned char>(c))))
                out += c;
        }
        return out;
    };
    const char* names[2] = {"Low Freq. Effect", "a b c d e f g h i j k l m n o p q r s t u v w"};
    for (int k = 0; k < 2; ++k)
        std::snprintf(setup->SpeakerName[k], sizeof setup->SpeakerName[k], "%s", names[k]);
    UpdateMixer(v);
    EXPECT_STREQ(FindMixerControl(v, kTrackInfo2Button, k1, 0)->text, shortened(setup->SpeakerName[0]).c_str());
    EXPECT_STREQ(FindMixerControl(v, kTrackInfo2Button, k1, 0)->text, "LFE");
    EXPECT_STREQ(FindMixerControl(v, kTrackInfo2Button, k2, 0)->text, shortened(setup->SpeakerName[1]).c_str());
    EXPECT_EQ(std::strlen(FindMixerControl(v, kTrackInfo2Button, k2, 0)->text), 20u);

    // An EQ gain knob: (200 p - 100) x 0.2 dB into the second channel's band, whose EQ
    // switches on; the first channel and the track's own channel keep theirs.
    SctrlControl* gain = FindMixerControl(v, kEqKnob, k2, 0);
    TurnKnob(gain, 0.75);
    EXPECT_NEAR(WordFloatOf(c2->mc_Eq[0].eb_Words[0]), (200.0 * gain->value - 100.0) * 0.2, 1e-4);
    EXPECT_GT(WordFloatOf(c2->mc_Eq[0].eb_Words[0]), 5.0);
    EXPECT_FALSE(c2->mc_Flags & 0x400000u);
    EXPECT_EQ(FindMixerControl(v, kEqButton, k2, 0)->stateValue, 1);
    EXPECT_EQ(c1->mc_Eq[0].eb_Words[0], own.mc_Eq[0].eb_Words[0]);
    EXPECT_TRUE(c1->mc_Flags & 0x400000u);
    EXPECT_EQ(bus->si_MixChannel.mc_Eq[0].eb_Words[0], own.mc_Eq[0].eb_Words[0]);
    // The frequency knob at its top on a 44.1 kHz project: half the rate less 1 Hz.
    TurnKnob(FindMixerControl(v, kEqFreqKnob, k2, 1), 1.0);
    EXPECT_FLOAT_EQ(WordFloatOf(c2->mc_Eq[1].eb_Words[1]),
                    std::min(std::pow(10.0, 3.4 * FindMixerControl(v, kEqFreqKnob, k2, 1)->value + 1.0), 22049.0));
    // The EQ switch clicked off bypasses that channel's EQ.
    h.Click(Centre(FindMixerControl(v, kEqButton, k2, 0)));
    h.Pump();
    EXPECT_TRUE(c2->mc_Flags & 0x400000u);
    // A refresh shows each channel's bands.
    c1->mc_Eq[2].eb_Words[0] = 0x40c00000u;  // 6 dB
    UpdateMixer(v);
    EXPECT_NEAR(FindMixerControl(v, kEqKnob, k1, 2)->value, 26.0 / 40.0, 1e-6);
    EXPECT_NEAR(FindMixerControl(v, kEqKnob, k2, 2)->value, 0.5, 1e-6);

    // The delay knob: level trunc(32767 p) and the channel's delay on, its switch lit.
    SctrlControl* delay = FindMixerControl(v, kDelayKnob, k1, 0);
    TurnKnob(delay, 0.6);
    EXPECT_EQ(c1->mc_Delay.dr_Level1, static_cast<int32_t>(32767.0 * delay->value));
    EXPECT_TRUE(c1->mc_Flags & 0x800000u);
    EXPECT_EQ(FindMixerControl(v, kDelayButton, k1, 0)->stateValue, 1);
    EXPECT_FALSE(c2->mc_Flags & 0x800000u);
    EXPECT_EQ(bus->si_MixChannel.mc_Delay.dr_Level1, own.mc_Delay.dr_Level1);
    // With the second channel in the first one's channel group, the first delay knob
    // gives the second channel the same levels and on state, and its knob shows them.
    ChannelGroupLayout* groups = GetTrackSurroundChannels(bus, 1);
    ASSERT_NE(groups, nullptr);
    groups->entries[1].group = 0;
    TurnKnob(delay, 0.3);
    EXPECT_EQ(c1->mc_Delay.dr_Level1, static_cast<int32_t>(32767.0 * delay->value));
    EXPECT_EQ(c2->mc_Delay.dr_Level1, c1->mc_Delay.dr_Level1);
    EXPECT_EQ(c2->mc_Delay.dr_Level2, c1->mc_Delay.dr_Level2);
    EXPECT_TRUE(c2->mc_Flags & 0x800000u);
    EXPECT_NEAR(FindMixerControl(v, kDelayKnob, k2, 0)->value, c1->mc_Delay.dr_Level1 / 32767.0, 1e-6);
    EXPECT_EQ(FindMixerControl(v, kDelayButton, k2, 0)->stateValue, 1);
    EXPECT_EQ(bus->si_MixChannel.mc_Delay.dr_Level1, own.mc_Delay.dr_Level1);
    groups->entries[1].group = 1;

    // The right click on the second channel's delay knob: the echo dialog for that
    // channel; OK writes its delay record, the first channel keeps its own.
    const DelayRecord firstDelay = c1->mc_Delay;
    h.Advance(600);
    // The dialog's channel row shows as bypassed the channels whose delay is off.
    std::vector<bool> bypassRow, delayOff;
    h.AnswerModalWith([&](pw::HWND dlg) {
        if (const ChannelGroupLayout* row = GetTrackSurroundChannels(bus, 0))
            for (int32_t i = 0; i < std::min(row->count, bus->si_ChannelCount); ++i) {
                bypassRow.push_back((row->entries[i].flags & kGroupBypass) != 0);
                delayOff.push_back(!(GetTrackChannel(v, bus, i + 1)->mc_Flags & 0x800000u));
            }
        pw::HWND edit = pw::GetDlgItem(dlg, 4025);
        ASSERT_NE(edit, nullptr);
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text("120");
        h.Key(pw::VK_TAB);
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
        h.Pump();
    });
    h.Click(Centre(FindMixerControl(v, kDelayKnob, k2, 0)), 1);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(c2->mc_Delay.dr_Delay, 120.0f);
    EXPECT_EQ(bypassRow, delayOff);
    EXPECT_NE(std::count(delayOff.begin(), delayOff.end(), true), 0);
    EXPECT_NE(std::count(delayOff.begin(), delayOff.end(), false), 0);
    EXPECT_EQ(std::memcmp(&firstDelay, &c1->mc_Delay, sizeof firstDelay), 0);
    EXPECT_NE(bus->si_MixChannel.mc_Delay.dr_Delay, 120.0f);
    // The right click on its EQ knob: the parametric EQ on that channel's bands; a typed
    // gain and OK land in the second channel only.
    const uint32_t firstBand = c1->mc_Eq[1].eb_Words[0], ownBand = bus->si_MixChannel.mc_Eq[1].eb_Words[0];
    h.Advance(600);
    h.Click(Centre(FindMixerControl(v, kEqKnob, k2, 1)), 1);
    h.Pump();
    ASSERT_NE(ModelessParaEqDialog(), nullptr);
    {
        pw::HWND eq = ModelessParaEqDialog()->Handle();
        pw::HWND edit = pw::GetDlgItem(eq, 1005);
        ASSERT_NE(edit, nullptr);
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text("-7");
        h.Key(pw::VK_TAB);
        h.Pump();
        h.Click(h.Centre(pw::GetDlgItem(eq, pw::IDOK)));
        h.Pump();
    }
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    EXPECT_FLOAT_EQ(WordFloatOf(c2->mc_Eq[1].eb_Words[0]), -7.0f);
    EXPECT_FALSE(c2->mc_Flags & 0x400000u);
    EXPECT_EQ(c1->mc_Eq[1].eb_Words[0], firstBand);
    EXPECT_EQ(bus->si_MixChannel.mc_Eq[1].eb_Words[0], ownBand);
    EXPECT_NEAR(FindMixerControl(v, kEqKnob, k2, 1)->value, 13.0 / 40.0, 1e-6);

    // The AUX sends are on the first extra channel's strip of a track that is not the
    // surround master (the master's channels go to the speakers): the first track given
    // extra channels. A send of its first channel takes the AUX bus after the track at
    // twice the position.
    const int32_t senderIndex = 1;  // an odd track: its first extra strip has the link
    SampleInfo* sender = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    ASSERT_TRUE(sender && sender != bus);
    ASSERT_EQ(SetTrackChannels(sender, 2), 1);
    BuildMixerStrips(v);
    ScrollMixerStrips(v, senderIndex, 0);
    h.Pump();
    const int32_t sk1 = GetExtraStripNumber(v, senderIndex, 1), sk2 = GetExtraStripNumber(v, senderIndex, 2);
    MixChannel* s1 = GetTrackChannel(v, sender, 1);
    MixChannel* s2 = GetTrackChannel(v, sender, 2);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(FindMixerControl(v, kAuxKnob, k1, 0), nullptr);
    SctrlControl* send = FindMixerControl(v, kAuxKnob, sk1, 0);
    ASSERT_NE(send, nullptr);
    TurnKnob(send, 0.4);
    ASSERT_NE(s1->mc_Sends, nullptr);
    EXPECT_EQ(s1->mc_Sends->sl_Entries[0].se_Target, auxIndex);
    EXPECT_NEAR(SendEntryLevel(s1->mc_Sends->sl_Entries[0]), 2.0 * send->value, 1e-4);
    EXPECT_EQ(sender->si_MixChannel.mc_Sends, nullptr);
    EXPECT_EQ(s2->mc_Sends, nullptr);
    EXPECT_EQ(FindMixerControl(v, kAuxDestButton, sk1, 0)->stateValue, 1);
    EXPECT_EQ(GetEffectSlotState(v, sender, 73, -3, 1), 1);
    // The send knob's units are dB of its level 2p: a step in those units and a typed
    // value both go through them (a level below 0.01 is the knob's bottom).
    const struct {
        double p, db;
    } units[] = {{0.5, 0.0}, {0.25, 20 * std::log10(0.5)}, {1.0, 20 * std::log10(2.0)}, {0.004, -40.0}, {0.0, -40.0}};
    for (const auto& u : units) EXPECT_NEAR(send->toOwner(send, u.p), u.db, 1e-9) << u.p;
    EXPECT_NEAR(send->fromOwner(send, -6.0), std::pow(10.0, -6.0 / 20.0) / 2, 1e-12);
    EXPECT_EQ(send->fromOwner(send, -41.0), 0.0);
    EXPECT_EQ(send->fromOwner(send, 12.0), 1.0);
    const double stepped = SctrlStepValue(send, SV_OWNERUNITS | SV_STEPUP);
    EXPECT_NEAR(20 * std::log10(2 * stepped), 20 * std::log10(2 * send->value) + 0.1, 1e-9);
    SctrlBeginEdit(send);
    h.Text("-6");
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_NEAR(send->value, std::pow(10.0, -6.0 / 20.0) / 2, 1e-6);
    EXPECT_NEAR(SendEntryLevel(s1->mc_Sends->sl_Entries[0]), 2.0 * send->value, 1e-4);
    // The dynamics of a track with extra channels is an effect of its chain: with none
    // there, the slot reads off and switching it on makes nothing.
    EXPECT_EQ(GetEffectSlotState(v, sender, 4, 1, 0), 0);
    EXPECT_FALSE(sender->si_MixChannel.mc_Flags & 0x200000u);
    // A list of free entries only has no active send.
    ASSERT_TRUE(ResizeSendList(&s2->mc_Sends, 4));
    EXPECT_EQ(GetEffectSlotState(v, sender, 73, -3, 2), 0);
    // Its second send finds no further bus: the knob goes back to 0 and, for a track
    // with extra channels, no bus is made.
    TurnKnob(FindMixerControl(v, kAuxKnob, sk1, 1), 0.4);
    h.Pump();
    EXPECT_EQ(FindMixerControl(v, kAuxKnob, sk1, 1)->value, 0.0);
    int32_t after = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) ++after;
    EXPECT_EQ(after, tracks);
    // The link, on the first extra channel's strip of an odd track and never on a big
    // strip (so none on the surround master's, an even track with pair strips): the
    // track's own link bit, and its channels' faders grouped under the track's index to
    // move together.
    if (GetSkinMixerGeometry().tracks_single == 0 && !(busIndex & 1))
        EXPECT_EQ(FindMixerControl(v, kTrackLinkButton, k1, 0), nullptr);
    SctrlControl* link = FindMixerControl(v, kTrackLinkButton, sk1, 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(FindMixerControl(v, kTrackLinkButton, sk2, 0), nullptr);
    h.Click(Centre(link));
    h.Pump();
    EXPECT_TRUE(sender->si_MixChannel.mc_Flags & 0x1u);
    EXPECT_EQ(link->stateValue, 1);
    for (int32_t k = 1; k <= sender->si_ChannelCount; ++k) {
        SctrlControl* f = FindMixerControl(v, kVolumeFader, GetExtraStripNumber(v, senderIndex, k), 0);
        EXPECT_EQ(f->linkGroup, senderIndex * 64 + 13) << k;
    }
    DragFader(FindMixerControl(v, kVolumeFader, sk1, 0), 40);
    EXPECT_LT(s1->mc_Volume, 32767);
    EXPECT_EQ(s2->mc_Volume, s1->mc_Volume);
    // Unlinked, the faders move alone again.
    h.Advance(1000);
    h.Click(Centre(link));
    h.Pump();
    EXPECT_FALSE(sender->si_MixChannel.mc_Flags & 0x1u);
    EXPECT_EQ(FindMixerControl(v, kVolumeFader, sk2, 0)->linkGroup, 0);
    const int32_t before = s2->mc_Volume;
    DragFader(FindMixerControl(v, kVolumeFader, sk1, 0), 20);
    EXPECT_LT(s1->mc_Volume, before);
    EXPECT_EQ(s2->mc_Volume, before);
    ASSERT_EQ(SetTrackChannels(sender, 0), 1);
    BuildMixerStrips(v);
    ScrollMixerStrips(v, busIndex, 0);
    h.Pump();

    // An effect dialog's channel switches written back: the EQ bypass from each entry's
    // effect-off bit, the delay from that bit inverted, solo from the solo bit; the
    // strips' switches follow.
    ChannelGroupLayout layout{};
    layout.count = bus->si_ChannelCount;
    layout.entries[0].flags = kGroupBypass | kGroupSolo;
    layout.entries[1].flags = 0;
    const struct {
        uint32_t mask, bit;
        bool first, second;
        int32_t button;
    } writes[] = {{0x400000u, 0x400000u, true, false, int32_t(kEqButton)},
                  {0x800000u, 0x800000u, false, true, int32_t(kDelayButton)},
                  {0x4u, 0x4u, true, false, int32_t(kSoloButton)}};
    for (const auto& w : writes) {
        GetEffectHostHooks().SetTrackChannelFlags(v, bus, &layout, w.mask);
        EXPECT_EQ((c1->mc_Flags & w.bit) != 0, w.first) << w.mask;
        EXPECT_EQ((c2->mc_Flags & w.bit) != 0, w.second) << w.mask;
        const int32_t shown1 = FindMixerControl(v, w.button, k1, 0)->stateValue;
        const int32_t shown2 = FindMixerControl(v, w.button, k2, 0)->stateValue;
        // The EQ switch is lit while the EQ is not bypassed.
        EXPECT_EQ(shown1, w.mask == 0x400000u ? !w.first : w.first) << w.mask;
        EXPECT_EQ(shown2, w.mask == 0x400000u ? !w.second : w.second) << w.mask;
    }
    // Read back for a dialog: each entry's solo bit from the channel's solo, its
    // effect-off bit from the EQ bypass or from the delay being off; the entries' other
    // bits stay. A layout of another channel count is left as it is.
    const struct {
        uint32_t mask, entryBit;
        bool first, second;
    } reads[] = {{0x4u, kGroupSolo, true, false},
                 {0x400000u, kGroupBypass, true, false},
                 {0x800000u, kGroupBypass, true, false}};
    for (const auto& r : reads) {
        ChannelGroupLayout back{};
        back.count = bus->si_ChannelCount;
        back.entries[0].flags = kGroupSelected | (r.first ? 0u : r.entryBit);
        back.entries[1].flags = kGroupSelected | (r.second ? 0u : r.entryBit);
        ASSERT_TRUE(GetEffectHostHooks().GetTrackChannelFlags(v, bus, &back, r.mask)) << r.mask;
        EXPECT_EQ(back.entries[0].flags, kGroupSelected | (r.first ? r.entryBit : 0u)) << r.mask;
        EXPECT_EQ(back.entries[1].flags, kGroupSelected | (r.second ? r.entryBit : 0u)) << r.mask;
        ChannelGroupLayout other{};
        other.count = bus->si_ChannelCount + 1;
        EXPECT_FALSE(GetEffectHostHooks().GetTrackChannelFlags(v, bus, &other, r.mask)) << r.mask;
        EXPECT_EQ(other.entries[0].flags, 0u) << r.mask;
    }
}

// The input matrix in the skin edit mode: Ctrl+Home writes its layout to "matrix.ini".
TEST_F(MixerWindowTest, TheInputMatrixsSkinSaveWritesMatrixIni) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.Click(Centre(FindMixerControl(v, kMixerSetupButton, 0xffff, 0)), 0, pw::Harness::kShift);
    h.Pump();
    int32_t key = 0;
    for (int32_t k = kFirstMatrixKey; k <= kLastMatrixKey && !key; ++k)
        if (GetMatrixWindowHandle(k)) key = k;
    ASSERT_NE(key, 0);
    SctrlControl* root = GetMatrixWindowRoot(key);
    pw::SetFocus(GetMatrixWindowHandle(key));
    h.Key('M', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    ASSERT_TRUE(root->rf->viewFlags & VF_EDITMODE);
    const std::string folder = dir.File("skin");
    std::filesystem::create_directories(folder);
    SetSkinBitmapsFolder(folder);
    h.Key(pw::VK_HOME, pw::Harness::kCtrl);
    h.Pump();
    SetSkinBitmapsFolder("");
    h.Key('M', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    h.Pump();
    EXPECT_FALSE(root->rf->viewFlags & VF_EDITMODE);
    std::ifstream in(folder + "/matrix.ini", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SctrlControl* cell = SctrlFindControl(root, kMatrixCell, 0, 0);
    ASSERT_NE(cell, nullptr);
    char box[96];
    std::snprintf(box, sizeof box, "[RECORD_BUTTON]\r\ntrack=    0\r\ncolumn=    0\r\nbbox= %4d,%4d,%4d,%4d", cell->relX, cell->relY,
                  cell->relX + cell->width, cell->relY + cell->height);
    EXPECT_NE(text.find(box), std::string::npos) << text.substr(0, 1500);
    EXPECT_NE(text.find("[CLOSE_BUTTON]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder + "/mixer.ini"));
    DestroyMatrixWindow(key);
}

// The name label opens the track's information dialog, the number label's right click
// the mixer's track menu, and the AUX routing button the track's AUX sends dialog.
TEST_F(MixerWindowTest, ASkinChangeRebuildsEveryProjectsMixerAndWithoutASkinFileTheStripsFootIsReachable) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("two.VIP", 2, kFrames, 44100, folder.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(SaveProjektFile(p, folder + "two.VIP", 1, 0), nullptr);
    DeleteProjekt(p);
    ProjektInfo* v2 = qortest::OpenFromFileMenu(h, folder + "two.VIP", true, qortest::OpenWindow::Newest);
    ASSERT_NE(v2, nullptr);
    h.Pump();
    ASSERT_EQ(GetMixerProject(), v2);
    ASSERT_NE(GetProjectMixerWindow(v), nullptr);
    // A view stored under the second view button of the shown project.
    h.Click(Centre(FindMixerControl(v2, kSnapshotScreen, 0xffff, 1)));
    h.Pump();
    ASSERT_TRUE(GetMixerViewSlot(v2, 2) && (GetMixerViewSlot(v2, 2)->flags & 1));
    // A skin of narrower strips: both projects' mixers are made anew with its strips.
    std::filesystem::create_directories(dir.File("narrow"));
    std::ofstream(dir.File("narrow") + "/mixer.ini") << "[Dialog]\r\ntrack_width=100\r\n[END_OF_HEADER]\r\n";
    SetSkinBitmapsFolder(dir.File("narrow") + "/");
    // The pictures missing from these folders are reported once.
    h.AnswerModalKey(pw::VK_RETURN);
    ReloadMixerSkins();
    h.Pump();
    ASSERT_TRUE(IsMixerOpen());
    for (ProjektInfo* q : {v, v2}) {
        SctrlControl* root = GetProjectMixerWindow(q);
        ASSERT_NE(root, nullptr);
        SctrlControl* tracks = FindMixerControl(q, kGroupTracks, 0xffff, 0);
        ASSERT_NE(tracks, nullptr);
        EXPECT_EQ(tracks->width, root->rf->visibleStrips * 50) << q->pi_Name;
    }
    // The rebuilt view buttons are lit by the stored slots.
    EXPECT_EQ(FindMixerControl(v2, kSnapshotScreen, 0xffff, 1)->stateValue, 1);
    EXPECT_EQ(FindMixerControl(v2, kSnapshotScreen, 0xffff, 0)->stateValue, 0);
    // A skin folder without "mixer.ini": the built-in layout, its foot inside the window.
    std::filesystem::create_directories(dir.File("bare"));
    SetSkinBitmapsFolder(dir.File("bare") + "/");
    ReloadMixerSkins();
    h.Pump();
    ASSERT_TRUE(IsMixerOpen());
    for (ProjektInfo* q : {v, v2}) {
        SctrlControl* root = GetProjectMixerWindow(q);
        ASSERT_NE(root, nullptr);
        SctrlControl* out = FindMixerControl(q, kTrackOutputButton, 1, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_LE(out->bottom, root->height) << q->pi_Name;
    }
    EXPECT_EQ(GetProjectMixerWindow(v)->height, GetProjectMixerWindow(v2)->height);
    // The name button at the strip's foot answers a click with the track's dialog.
    std::string title;
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[128] = "";
        pw::GetWindowText(dlg, text, sizeof text);
        title = text;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    h.Click(Centre(FindMixerControl(v2, kTrackInfoButton, 1, 0)));
    h.Pump();
    EXPECT_EQ(title.rfind("Track Info", 0), 0u) << title;
    EXPECT_EQ(h.UnansweredModals(), 0);
    int reports = 0;
    for (const auto& m : h.Modals()) reports += m.text == "Could not open mixer_bg.bmp!";
    EXPECT_EQ(reports, 1);
    SetSkinBitmapsFolder("");
    ReloadMixerSkins();
    h.Pump();
}

// A skin with the switch "transport" lays out the transport's controls in the tail:
// their help comes from the transport's descriptions, which the mixer's do not hold.
// The effects' reset puts the strips' delay and EQ knobs and their EQ, dynamics and
// delay switches, and the master's EQ switch, at 0 on screen; the refresh that follows
// shows the reset values (the EQ gains at their centre).
TEST_F(MixerWindowTest, ResettingTheEffectsZeroesTheStripsEffectControlsUntilTheRefresh) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    MixChannel& mc = t1->si_MixChannel;
    mc.mc_Flags = (mc.mc_Flags | 0x200000u | 0x800000u) & ~0x400000u;
    mc.mc_Delay.dr_Level1 = 16000;
    v->pi_MasterBus->bus_Channel.mc_Flags &= ~0x400000u;
    UpdateMixer(v);
    struct Shown {
        int32_t id, column;
    } const knobs[] = {{kDelayKnob, 0}, {kEqKnob, 0}, {kEqKnob, 3}}, switches[] = {{kEqButton, 0}, {kDynButton, 0}, {kDelayButton, 0}};
    for (const Shown& k : knobs) {
        SctrlControl* c = FindMixerControl(v, k.id, 1, k.column);
        ASSERT_NE(c, nullptr) << k.id;
        EXPECT_GT(c->value, 0.0) << k.id;
    }
    for (const Shown& b : switches) ASSERT_EQ(FindMixerControl(v, b.id, 1, 0)->stateValue, 1) << b.id;
    SctrlControl* masterEq = FindMixerControl(v, kMasterEqButton, 0xffff, 0);
    ASSERT_NE(masterEq, nullptr);
    ASSERT_EQ(masterEq->stateValue, 1);
    ResetMixerEffects(v);
    for (const Shown& k : knobs) EXPECT_EQ(FindMixerControl(v, k.id, 1, k.column)->value, 0.0) << k.id;
    for (const Shown& b : switches) EXPECT_EQ(FindMixerControl(v, b.id, 1, 0)->stateValue, 0) << b.id;
    EXPECT_EQ(masterEq->stateValue, 0);
    UpdateMixer(v);
    EXPECT_EQ(FindMixerControl(v, kEqKnob, 1, 0)->value, 0.5);
    EXPECT_EQ(FindMixerControl(v, kDelayKnob, 1, 0)->value, 0.0);
    EXPECT_EQ(masterEq->stateValue, 0);
}

TEST_F(MixerWindowTest, TheHelpOfATransportControlInTheMixerComesFromTheTransportsRow) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_NE(tail, nullptr);
    SctrlControl* loop = SctrlAddChild(tail, SK_BUTTON, tail->left + 2, tail->top + 2, 14, 14);
    SctrlSetIds(loop, kTransportLoop, 0xffff, 0);
    SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t before = g.transport;
    g.transport = 0;
    EXPECT_EQ(BuildControlHelpText(v, loop), "Button");
    g.transport = 1;
    EXPECT_NE(BuildControlHelpText(v, loop).find("Loop mode"), std::string::npos) << BuildControlHelpText(v, loop);
    // The mixer's own controls keep their rows.
    EXPECT_NE(BuildControlHelpText(v, FindMixerControl(v, kFxResetButton, 0xffff, 0)).find("FX Reset"), std::string::npos);
    g.transport = before;
    SctrlFreeControl(loop);
}

TEST_F(MixerWindowTest, TheControlsHelpNamesTheirRowAndTheLabelsShowTheTracksOwnText) {
    // The second track without a name.
    ASSERT_NO_FATAL_FAILURE(Open("", [](ProjektInfo* p) { NextOf(HeadOf<SampleInfo>(&p->pi_TrackList))->si_TrackName[0] = 0; }));
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    // A control's help, where its help string is not in the string table, names its row
    // by its display name (a tooltip with "%s" puts the value after it); a slider's value
    // is followed by its unit.
    struct Row {
        int32_t id, channel;
        const char* name;
    } rows[] = {
        {kMasterVolumeFader, 0xffff, "Master Volume"}, {kFxMuteButton, 0xffff, "FX Mute"},
        {kFxResetButton, 0xffff, "FX Reset"},          {kEqResetButton, 0xffff, "EQ Reset"},
        {kAuxResetButton, 0xffff, "AUX Reset"},        {kMixerSetupButton, 0xffff, "Mixer Setup"},
        {kEqKnob, 0, "Equalizer"},                     {kEqFreqKnob, 0, "Equalizer"},
        {kDelayKnob, 0, "Delay"},                      {kDynKnob, 0, "Dynamics"},
        {kDistKnob, 0, "Distortion"},
    };
    for (const Row& r : rows) {
        SctrlControl* c = FindMixerControl(v, r.id, r.channel, 0);
        if (!c) continue;  // a control this layout does not build
        std::string help = BuildControlHelpText(v, c);
        if (!help.empty() && help.back() == ')') help.erase(help.rfind(" ("));  // the column's suffix
        EXPECT_NE(help.find(r.name), std::string::npos) << r.id << ": " << help;
    }
    SctrlControl* delay = FindMixerControl(v, kDelayKnob, 0, 0);
    ASSERT_NE(delay, nullptr);
    EXPECT_NE(BuildControlHelpText(v, delay).find(" %"), std::string::npos) << BuildControlHelpText(v, delay);
    // The link switch reads "Link"; a track without a name has an empty name label.
    SctrlControl* link = FindMixerControl(v, kTrackLinkButton, 1, 0);
    SctrlControl* unnamed = FindMixerControl(v, kTrackInfoButton, 1, 0);
    SctrlControl* named = FindMixerControl(v, kTrackInfoButton, 2, 0);
    ASSERT_TRUE(link && unnamed && named);
    EXPECT_STREQ(link->text, "Link");
    EXPECT_STREQ(unnamed->text, "");
    const std::string third = NextOf(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)))->si_TrackName;
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(named->text, third.substr(0, 7));
}

TEST_F(MixerWindowTest, TheNameLabelsTrackMenuTakesAChoiceMadeWithTheRightButton) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t2 = NextOf(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)));
    h.AnswerModalWith([&](pw::HWND) {
        pw::RECT r{};
        ASSERT_TRUE(pw::GetTrackedMenuItemRect(qortest::PositionOfCommand(CurrentTrackedPopup(), 34407), &r));
        const pw::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        pw::input::MouseMove(p);
        pw::input::MouseButton(p, 1, true);
        pw::input::MouseButton(p, 1, false);
    });
    h.Click(Centre(FindMixerControl(v, kTrackInfoButton, 2, 0)), 1);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);  // the right button's choice closed the menu
    EXPECT_TRUE(t2->si_TrackFlags & TS_STRIP_HIDDEN);
}

TEST_F(MixerWindowTest, TheNameLabelsAndTheAuxRoutingButtonOpenTheTracksDialogsAndMenu) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    std::string title;
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[128] = "";
        pw::GetWindowText(dlg, text, sizeof text);
        title = text;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    h.Click(Centre(FindMixerControl(v, kTrackInfoButton, 1, 0)));
    h.Pump();
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(GetCurrentTrackIndex(v), 1);
    // The track menu holds the track commands; "Hide Mixer Track" hides the strip.
    SampleInfo* t2 = NextOf(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)));
    std::vector<int> positions;
    h.AnswerModalWith([&](pw::HWND) {
        pw::HMENU m = CurrentTrackedPopup();
        for (uint32_t id : {33352u, 33536u, 33881u, 34407u, 34408u, 33882u, 33883u, 33887u, 39798u, 39799u})
            positions.push_back(qortest::PositionOfCommand(m, id));
        qortest::PickTrackedMenuItem(qortest::PositionOfCommand(m, 34407));
    });
    h.Advance(1000);
    h.Click(Centre(FindMixerControl(v, kTrackInfo2Button, 2, 0)), 1);
    h.Pump();
    ASSERT_EQ(positions.size(), 10u);
    for (int p : positions) EXPECT_GE(p, 0);
    EXPECT_EQ(GetCurrentTrackIndex(v), 2);
    EXPECT_TRUE(t2->si_TrackFlags & TS_STRIP_HIDDEN);
    // The AUX routing button of track 1: its AUX sends dialog for that track.
    title.clear();
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[128] = "";
        pw::GetWindowText(dlg, text, sizeof text);
        title = text;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    h.Advance(1000);
    h.Click(Centre(FindMixerControl(v, kAuxRoutingButton, 0, 0)));
    h.Pump();
    EXPECT_EQ(GetCurrentTrackIndex(v), 0);
    // The input menu button beside the record button: a click and a right click both
    // make its track current and open the track's input menu; it lights with the arm.
    for (int button : {1, 0}) {
        int items = -1;
        h.AnswerModalWith([&](pw::HWND) {
            items = pw::GetMenuItemCount(CurrentTrackedPopup());
            pw::EndMenu();
        });
        h.Advance(1000);
        SctrlControl* menuButton = FindMixerControl(v, kTrackInput2Button, 1, 0);
        ASSERT_NE(menuButton, nullptr);
        EXPECT_TRUE(menuButton->state & ST_SHOWN);
        h.Click(Centre(menuButton), button);
        h.Pump();
        EXPECT_GT(items, 0) << button;
        EXPECT_EQ(GetCurrentTrackIndex(v), 1) << button;
        SetCurrentTrack(v, 0, 0, 0);
    }
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    t1->si_TrackFlags |= 0x100u;  // armed for recording
    UpdateStripInputLabel(v, t1, -1);
    EXPECT_EQ(FindMixerControl(v, kTrackInput2Button, 1, 0)->stateValue, 1);
    t1->si_TrackFlags &= ~0x100u;
    UpdateStripInputLabel(v, t1, -1);
    EXPECT_EQ(FindMixerControl(v, kTrackInput2Button, 1, 0)->stateValue, 0);
    EXPECT_NE(title.find("AUX"), std::string::npos) << title;
}

// The help of the mute, solo and record buttons names the track and its device: the
// help strings' placeholders are filled, never shown.
TEST_F(MixerWindowTest, TheMuteSoloAndRecordHelpNameTheTrackAndItsDevice) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    char device[128] = "";
    const char* out = GetAudioOutDeviceName(t1->si_OutputDevice, device, sizeof device, 0);
    const std::string outName = out ? out : device;
    const struct {
        int32_t id;
        std::string starts, contains, absent;
    } cases[] = {
        {kMuteButton, "Track 2 ", "Mute Track 2  ->  PlayDevice: " + outName, "%"},
        {kSoloButton, "Track 2 ", "Solo Track 2", "%"},
        {kTrackInputButton, "Track 2 ", "Record Track 2  <-   RecordDevice: ", "Arms the track"},
    };
    for (const auto& c : cases) {
        SctrlControl* control = FindMixerControl(v, c.id, 1, 0);
        ASSERT_NE(control, nullptr) << c.id;
        const std::string help = BuildControlHelpText(v, control);
        EXPECT_EQ(help.rfind(c.starts, 0), 0u) << help;
        EXPECT_NE(help.find(c.contains), std::string::npos) << help;
        EXPECT_EQ(help.find(c.absent), std::string::npos) << help;
    }
}

// Playing through the surround master, the strips of the surround bus's extra
// channels show what their channels carry: their meters rise with the sines panned
// into the bus.
TEST_F(MixerWindowTest, TheExtraChannelStripsMetersFollowPlayback) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    ASSERT_GE(bus->si_ChannelCount, 2);
    // The sines' tracks play as stereo tracks, each routing itself to the bus.
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        if (t != bus) t->si_Flags = (t->si_Flags & ~(SF_LEFT | SF_RIGHT)) | SF_STEREO;
    ResetAllMeters(v, 1);
    v->pi_PlayModeWord &= ~0x8u;  // loop, so that playback lasts
    ASSERT_NE(PreLoadPlay(v, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(v, 0), 1);
    int32_t loudest = 0;
    EXPECT_TRUE(RunUntil([&] {
        for (int32_t n = 1; n <= bus->si_ChannelCount; ++n)
            loudest = std::max(loudest, GetExtraMeterState(v, bus, GetExtraStripNumber(v, busIndex, n), 0)->level);
        return loudest > 1000 || GetPlayPosition(v) > 30000;
    }));
    StopPlay(0);
    for (int i = 0; i < 200 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
    EXPECT_GT(loudest, 1000);
}

// The EQ of a surround bus's extra channels runs in the bus's effect order: a band
// set by a channel's strip knobs shapes that channel's block by the band's response,
// a channel with its EQ bypassed passes its block unchanged.
TEST_F(MixerWindowTest, TheExtraChannelsEqShapesTheirBlocksAtTheBandsResponse) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    ASSERT_GE(bus->si_ChannelCount, 2);
    // +12 dB at 1 kHz on the first extra channel, as typed values set its knobs.
    const int32_t strip = GetExtraStripNumber(v, busIndex, 1);
    SctrlSetControlValue(FindMixerControl(v, kEqKnob, strip, 1), 0.8, SV_CALLBACK);
    SctrlSetControlValue(FindMixerControl(v, kEqFreqKnob, strip, 1), 2.0 / 3.4, SV_CALLBACK);
    const MixChannel* c1 = GetTrackChannel(v, bus, 1);
    ASSERT_FLOAT_EQ(WordFloatOf(c1->mc_Eq[1].eb_Words[0]), 12.0f);
    ASSERT_FALSE(c1->mc_Flags & 0x400000u);
    ASSERT_TRUE(GetTrackChannel(v, bus, 2)->mc_Flags & 0x400000u);
    // One block of the bus: every extra channel holds a 440 Hz sine at a quarter of full scale.
    constexpr int32_t kBlock = 4096;
    TrackRenderState* rs = GetTrackRenderState(bus, 1);
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(MakeTrackExtraChannels(rs));
    if (rs->tr_BusBufferBytes < kBlock * 8) rs->tr_BusBufferBytes = kBlock * 8;
    PrepareTrackBusBuffers(bus, kBlock, 0);
    std::vector<float> sine(kBlock);
    for (int32_t f = 0; f < kBlock; ++f) sine[f] = static_cast<float>(0.25 * std::sin(2 * M_PI * 440.0 * f / 44100.0));
    for (int32_t k = 0; k < bus->si_ChannelCount; ++k) {
        ASSERT_NE(rs->tr_Channels[k].Buffer, nullptr) << k;
        std::copy(sine.begin(), sine.end(), rs->tr_Channels[k].Buffer);
    }
    std::vector<float> own(2 * kBlock, 0.0f);
    ProcessTrackBlock(v, busIndex, bus, own.data(), kBlock);
    // The second half, past the filter's start.
    double in = 0, first = 0;
    for (int32_t f = kBlock / 2; f < kBlock; ++f) {
        in += sine[f] * sine[f];
        first += rs->tr_Channels[0].Buffer[f] * rs->tr_Channels[0].Buffer[f];
    }
    const double q = WordFloatOf(c1->mc_Eq[1].eb_Words[2]);
    const double expected =
        20.0 * std::log10(PeakBandGain(12.0, WordFloatOf(c1->mc_Eq[1].eb_Words[1]), q, 44100.0, 440.0));
    ASSERT_GT(expected, 1.0);
    EXPECT_NEAR(10.0 * std::log10(first / in), expected, 0.3);
    for (int32_t f = 0; f < kBlock; ++f) ASSERT_EQ(rs->tr_Channels[1].Buffer[f], sine[f]) << f;
}

// The EQ editor of an extra channel shows the channel strip over it: choosing another
// channel there edits that channel (its bands in the dialog, its equalizer switched
// on); what is typed and OK land in that channel only.
TEST_F(MixerWindowTest, TheEqEditorsChannelStripSwitchesTheEditedChannel) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    ASSERT_GE(bus->si_ChannelCount, 2);
    // Channel k's second band: k dB, its equalizer off.
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    for (int32_t k = 1; k <= bus->si_ChannelCount; ++k) {
        MixChannel* mc = GetTrackChannel(v, bus, k);
        mc->mc_Eq[1].eb_Words[0] = bits(static_cast<float>(k));
        mc->mc_Flags |= 0x400000u;
    }
    ScrollMixerStrips(v, busIndex, 0);
    h.Pump();
    h.Advance(1000);
    SctrlControl* knob = FindMixerControl(v, kEqKnob, GetExtraStripNumber(v, busIndex, 1), 1);
    ASSERT_NE(knob, nullptr);
    // (A first click into the mixer after Mixer Setup's dialog: the harness loses a
    // right click that follows the click that opened a dialog.)
    h.Click(Centre(FindMixerControl(v, kStaticEq, 0xffff, 0)));
    h.Pump();
    h.Advance(1000);
    h.Click(Centre(knob), 1);
    h.Pump();
    CParaEQ* dlg = ModelessParaEqDialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(dlg->channelNumber, 1);
    pw::HWND eq = dlg->Handle();
    EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(eq, 1005)).substr(0, 1), "1");
    pw::HWND form = nullptr;
    for (pw::HWND c = pw::GetWindow(eq, pw::GW_CHILD); c && !form; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
        if (pw::GetDlgItem(c, kSfTopFirst)) form = c;
    ASSERT_NE(form, nullptr);
    // The strip's bypass row shows the channels' equalizers off but the edited one's,
    // which the editor switched on.
    ChannelGroupLayout* table = GetTrackSurroundChannels(bus, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(GetTrackChannel(v, bus, 1)->mc_Flags & 0x400000u);
    for (int32_t i = 0; i < std::min(table->count, bus->si_ChannelCount); ++i)
        EXPECT_EQ((table->entries[i].flags & kGroupBypass) != 0, i != 0) << i;
    // Another channel chosen on the strip.
    h.Click(h.Centre(pw::GetDlgItem(form, kSfTopFirst + 1)));
    h.Pump();
    const int32_t chosen = GetFirstSelectedChannel(table) + 1;
    ASSERT_NE(chosen, 1);
    ASSERT_EQ(ModelessParaEqDialog(), dlg);
    EXPECT_EQ(dlg->channelNumber, chosen);
    EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(eq, 1005)).substr(0, 1), std::to_string(chosen));
    EXPECT_FALSE(GetTrackChannel(v, bus, chosen)->mc_Flags & 0x400000u);
    EXPECT_EQ(pw::IsDlgButtonChecked(eq, 310), 0u);
    // A typed gain and OK: the chosen channel only.
    pw::HWND edit = pw::GetDlgItem(eq, 1005);
    h.Click(h.Centre(edit));
    h.Pump();
    pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
    h.Text("-3");
    h.Key(pw::VK_TAB);
    h.Pump();
    h.Click(h.Centre(pw::GetDlgItem(eq, pw::IDOK)));
    h.Pump();
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    for (int32_t k = 1; k <= bus->si_ChannelCount; ++k)
        EXPECT_FLOAT_EQ(WordFloatOf(GetTrackChannel(v, bus, k)->mc_Eq[1].eb_Words[0]),
                        k == chosen ? -3.0f : static_cast<float>(k))
            << k;
}

// The delay knob of an extra channel is heard on that channel: a click comes back
// after the echo's 250 ms at the wet level times the feedback; a channel whose delay
// is off passes its block unchanged.
TEST_F(MixerWindowTest, TheExtraChannelsDelayEchoesTheirBlocks) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    ASSERT_GE(bus->si_ChannelCount, 2);
    SctrlSetControlValue(FindMixerControl(v, kDelayKnob, GetExtraStripNumber(v, busIndex, 1), 0), 0.5, SV_CALLBACK);
    const MixChannel* c1 = GetTrackChannel(v, bus, 1);
    ASSERT_TRUE(c1->mc_Flags & 0x800000u);
    ASSERT_FALSE(GetTrackChannel(v, bus, 2)->mc_Flags & 0x800000u);
    const DelayRecord& d = c1->mc_Delay;
    ASSERT_EQ(d.dr_Level1, 16383);
    ASSERT_EQ(d.dr_Delay, 250.0f);
    ASSERT_EQ(d.dr_Mode, 1);
    // Four blocks: a click of 0.5 at frame 100 of the first, silence after.
    constexpr int32_t kBlock = 4096, kBlocks = 4, kAt = 100;
    TrackRenderState* rs = GetTrackRenderState(bus, 1);
    ASSERT_NE(rs, nullptr);
    ASSERT_TRUE(MakeTrackExtraChannels(rs));
    if (rs->tr_BusBufferBytes < kBlock * 8) rs->tr_BusBufferBytes = kBlock * 8;
    PrepareTrackBusBuffers(bus, kBlock, 0);
    std::vector<float> out1, out2, own(2 * kBlock);
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t k = 0; k < 2; ++k) {
            ASSERT_NE(rs->tr_Channels[k].Buffer, nullptr);
            std::fill(rs->tr_Channels[k].Buffer, rs->tr_Channels[k].Buffer + kBlock, 0.0f);
            if (b == 0) rs->tr_Channels[k].Buffer[kAt] = 0.5f;
        }
        std::fill(own.begin(), own.end(), 0.0f);
        ProcessTrackBlock(v, busIndex, bus, own.data(), kBlock);
        out1.insert(out1.end(), rs->tr_Channels[0].Buffer, rs->tr_Channels[0].Buffer + kBlock);
        out2.insert(out2.end(), rs->tr_Channels[1].Buffer, rs->tr_Channels[1].Buffer + kBlock);
    }
    const double wet = d.dr_Level1 / 32767.0, feedback = d.dr_Word2 / 32767.0;
    // The dry click unchanged, the repeat 250 ms (11025 frames) behind.
    EXPECT_NEAR(out1[kAt], 0.5, 1e-6);
    int64_t peak = 0;
    for (int64_t f = kAt + 1; f < static_cast<int64_t>(out1.size()); ++f)
        if (std::fabs(out1[f]) > std::fabs(out1[peak])) peak = f;
    EXPECT_NEAR(static_cast<double>(peak - kAt), 11025.0, 2.0);
    EXPECT_NEAR(out1[peak], 0.5 * wet * feedback, 1e-4);
    for (int64_t f = 0; f < static_cast<int64_t>(out2.size()); ++f) ASSERT_EQ(out2[f], f == kAt ? 0.5f : 0.0f) << f;
}

// A key the mixer does not use reaches the main frame's shortcuts ("W" opens Load
// Audio); the mixer moved keeps its place in the live view.
TEST_F(MixerWindowTest, TheMixerPassesOtherKeysToTheMenusAndKeepsItsPlaceWhenMoved) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND mixer = GetMixerWindow(nullptr);
    pw::SetFocus(mixer);
    bool asked = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        asked = true;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    h.Key('W');
    h.Pump();
    EXPECT_TRUE(asked);
    pw::SetWindowPos(mixer, nullptr, 137, 91, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    h.Pump();
    pw::RECT r{};
    pw::GetWindowRect(mixer, &r);
    const MixerViewSlot* live = GetMixerViewSlot(v, 0);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->placement.rcNormalPosition.left, r.left);
    EXPECT_EQ(live->placement.rcNormalPosition.top, r.top);
    EXPECT_EQ(r.left, 137);
}

// The arrangement's held keys work in the mixer: the object-mode key pressed there
// switches the mouse to object mode and its release switches it back.
TEST_F(MixerWindowTest, TheProjectsHeldKeysWorkInTheMixer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const HeadHooks& hh = GetHeadHooks();
    const uint32_t key = hh.optionValue ? static_cast<uint32_t>(hh.optionValue(17)) : 190u;
    auto mode = [&] { return hh.mouseMode ? hh.mouseMode() : GetEngineSettings().MouseMode; };
    if (hh.setMouseMode) hh.setMouseMode(1);
    else GetEngineSettings().MouseMode = 1;
    ASSERT_EQ(mode(), 1);
    pw::SetFocus(GetMixerWindow(nullptr));
    h.KeyDown(key);
    h.Pump();
    EXPECT_EQ(mode(), 2);
    h.KeyUp(key);
    h.Pump();
    EXPECT_EQ(mode(), 1);
}

// A double click on the caption of a shrunk mixer brings it to full size; a second
// one gives the shrunk size back. The window's height sets the zoom.
TEST_F(MixerWindowTest, ACaptionDoubleClickZoomsTheMixerToFullSizeAndBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND mixer = GetMixerWindow(nullptr);
    SctrlControl* root = GetProjectMixerWindow(v);
    pw::RECT outer{}, client{};
    pw::GetWindowRect(mixer, &outer);
    pw::GetClientRect(mixer, &client);
    const int32_t frameW = (outer.right - outer.left) - client.right, frameH = (outer.bottom - outer.top) - client.bottom;
    const int32_t fullW = root->width, fullH = root->height;
    // The user makes it smaller: 0.75 of the mixer's height.
    pw::SetWindowPos(mixer, nullptr, 0, 0, fullW * 3 / 4 + frameW, fullH * 3 / 4 + frameH,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    h.Pump();
    const double shrunk = static_cast<double>(fullH * 3 / 4) / fullH;
    EXPECT_NEAR(root->rf->zoomY, shrunk, 1e-9);
    EXPECT_EQ(root->rf->paintMode, 3);
    pw::SendMessage(mixer, pw::WM_NCLBUTTONDBLCLK, pw::HTCAPTION, 0);
    h.Pump();
    EXPECT_EQ(root->rf->zoomY, 1.0);
    pw::GetClientRect(mixer, &client);
    EXPECT_EQ(client.bottom, root->height);
    EXPECT_EQ(client.right, root->width);
    pw::SendMessage(mixer, pw::WM_NCLBUTTONDBLCLK, pw::HTCAPTION, 0);
    h.Pump();
    EXPECT_NEAR(root->rf->zoomY, shrunk, 0.01);
    pw::GetClientRect(mixer, &client);
    EXPECT_NEAR(client.bottom, fullH * 3 / 4, 2);
}

// The mixer's system menu lists the mixer skins after a separator; choosing one
// selects it. A skinned window without caption that loses the focus sets the
// focus-lost flag; one with a caption does not.
TEST_F(MixerWindowTest, TheSystemMenuListsTheMixerSkinsAndFocusLossIsFlagged) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string folder = dir.File("skins");
    std::filesystem::create_directories(folder + "/Blue");
    std::ofstream(folder + "/Blue/mixer.ini") << "[END_OF_HEADER]\r\n";
    SetSkinBitmapsFolder(folder + "/");
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND mixer = GetMixerWindow(nullptr);
    std::vector<std::string> items;
    h.AnswerModalWith([&](pw::HWND) {
        pw::HMENU menu = pw::GetSystemMenu(mixer, false);
        int pick = -1;
        for (int i = 0; i < pw::GetMenuItemCount(menu); ++i) {
            items.push_back(pw::GetMenuString(menu, static_cast<pw::UINT>(i), pw::MF_BYPOSITION));
            if (pw::GetMenuItemID(menu, i) == kFirstSkinMenuCommand) pick = i;
        }
        pw::RECT r{};
        if (pick < 0 || !pw::GetTrackedMenuItemRect(pick, &r)) {
            pw::EndMenu();
            return;
        }
        h.Click(pw::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    });
    // The system menu opened from the keyboard.
    pw::PostMessage(mixer, pw::WM_SYSCOMMAND, pw::SC_KEYMENU, ' ');
    h.Pump();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.back(), "Blue");
    EXPECT_EQ(items[items.size() - 2], "");  // the separator
    EXPECT_EQ(SctrlSkinName(1), "Blue");
    SctrlSetSkinName(1, "");
    SetSkinBitmapsFolder("");
    h.Pump();
    // Focus loss.
    mixer = GetMixerWindow(nullptr);
    ASSERT_NE(mixer, nullptr);
    SctrlControl* root = GetProjectMixerWindow(v);
    SkinnedWindowFocusLost = 0;
    pw::SendMessage(mixer, pw::WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(SkinnedWindowFocusLost, 0);
    root->rf->windowFlags &= ~WF_CAPTION;
    pw::SendMessage(mixer, pw::WM_KILLFOCUS, 0, 0);
    root->rf->windowFlags |= WF_CAPTION;
    EXPECT_EQ(SkinnedWindowFocusLost, 1);
    SkinnedWindowFocusLost = 0;
}

// The tail's band switches: AUX and FX take their second blocks with them unless
// those were hidden on their own before; EQ and inputs hide alone. The strips'
// controls of the band go and come back, the hidden-section flags and the switches
// follow.
TEST_F(MixerWindowTest, BandSwitchesHideTheirBandsAndTheSecondBlocksFollowTheFirst) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    ASSERT_NE(root, nullptr);
    auto click = [&](int32_t id) {
        SctrlControl* b = FindMixerControl(v, id, 0xffff, 0);
        ASSERT_NE(b, nullptr) << id;
        h.Click(Centre(b));
        h.Pump();
    };
    auto flags = [&] { return root->rf->viewFlags & 0x3E00Fu; };
    auto shown = [&](int32_t id) {
        SctrlControl* c = FindMixerControl(v, id, 0, 0);
        return c && (c->state & ST_SHOWN);
    };
    // The band's switch, its flags after a click (with the second block), and a
    // control of the band on the first strip.
    struct Case {
        int32_t button;
        uint32_t hidden;
        int32_t control;
    };
    const Case cases[] = {{kHideAuxButton, 0x2u | 0x8000u, kAuxKnob},
                          {kHideAux2Button, 0x8000u, 0},
                          {kHideFxButton, 0x4u | 0x10000u, kDelayKnob},
                          {kHideFx2Button, 0x10000u, 0},
                          {kHideEqButton, 0x2000u, kEqKnob},
                          {kHideInputButton, 0x4000u, kTrackInputButton}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_EQ(flags(), 0u);
        if (c.control) EXPECT_TRUE(shown(c.control));
        ASSERT_NO_FATAL_FAILURE(click(c.button));
        EXPECT_EQ(flags(), c.hidden);
        EXPECT_EQ(SctrlGetButtonState(root, c.button, 0xffff, 0), 1);
        if (c.control) EXPECT_FALSE(shown(c.control));
        ASSERT_NO_FATAL_FAILURE(click(c.button));
        EXPECT_EQ(flags(), 0u);
        EXPECT_EQ(SctrlGetButtonState(root, c.button, 0xffff, 0), 0);
        if (c.control) EXPECT_TRUE(shown(c.control));
    }
    // A second block hidden on its own stays hidden when the first comes back; shown
    // again, the second block brings the first with it.
    for (const auto& [first, second, firstFlag, secondFlag] :
         {std::tuple{kHideAuxButton, kHideAux2Button, 0x2u, 0x8000u},
          std::tuple{kHideFxButton, kHideFx2Button, 0x4u, 0x10000u}}) {
        ASSERT_NO_FATAL_FAILURE(click(second));
        ASSERT_NO_FATAL_FAILURE(click(first));
        EXPECT_EQ(flags(), firstFlag | secondFlag);
        ASSERT_NO_FATAL_FAILURE(click(first));
        EXPECT_EQ(flags(), secondFlag);
        ASSERT_NO_FATAL_FAILURE(click(first));
        ASSERT_NO_FATAL_FAILURE(click(second));
        EXPECT_EQ(flags(), 0u);
        EXPECT_EQ(SctrlGetButtonState(root, first, 0xffff, 0), 0);
    }
}

// The input attenuation buttons: one of "  0 dB" to "-18 dB" is on, the project
// takes its index and is marked changed.
TEST_F(MixerWindowTest, InputAttenuationButtonsKeepOneOnAndSetTheProjectsIndex) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = GetProjectMixerWindow(v);
    const char* texts[kInputDbChoices] = {"  0 dB", " -6 dB", "-12 dB", "-18 dB"};
    EXPECT_EQ(GetMixerInputAttenuation(v), 0);
    for (int32_t pick : {2, 3, 0, 1}) {
        SctrlControl* b = FindMixerControl(v, kInputDbButton, 0xffff, pick);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->text, texts[pick]);
        v->pi_ChangeCount = 0;
        h.Click(Centre(b));
        h.Pump();
        EXPECT_EQ(GetMixerInputAttenuation(v), pick);
        for (int32_t k = 0; k < kInputDbChoices; ++k)
            EXPECT_EQ(SctrlGetButtonState(root, kInputDbButton, 0xffff, k), k == pick ? 1 : 0) << pick << " " << k;
        EXPECT_NE(v->pi_ChangeCount, 0);
    }
}

// The program's preset folder moved to the scratch folder (its "fx-preset" made) while
// this lives, so that the program's own presets stay untouched; put back at its end.
struct ScratchPresetFolder {
    explicit ScratchPresetFolder(const qortest::ScratchDir& dir) {
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        std::filesystem::create_directories(dir.File("fx-preset"));
    }
    ~ScratchPresetFolder() { SetFxPresetProgramFolder(""); }
};

// "Mixer Preset": a left press lists the preset folder's mixer setups and the chosen
// one is applied, its name then on the button; a right click opens the mixer setup
// dialog as "Mixer Setup" does.
TEST_F(MixerWindowTest, MixerPresetButtonAppliesAChosenSetupAndRightClickOpensTheDialog) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    ASSERT_NE(GetMixerHooks().presetFolder, nullptr);
    // The preset folder of this test's own: the program's presets stay untouched.
    const ScratchPresetFolder presets(dir);
    const std::string folder = GetMixerHooks().presetFolder();
    ASSERT_FALSE(folder.empty());
    auto count = [this] {
        int32_t n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) ++n;
        return n;
    };
    const int32_t before = count();
    MixerSetupPreset p;
    p.keepTracks = 0;
    p.tracks = before + 2;
    ASSERT_EQ(WriteMixerSetupFile(folder + "Six Tracks.mis", p), 1);
    SctrlControl* button = FindMixerControl(v, kMixerPresetButton, 0xffff, 0);
    ASSERT_NE(button, nullptr);
    std::string caption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[160];
        pw::GetWindowText(dlg, text, sizeof text);
        caption = text;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    h.Click(Centre(button), 1);
    h.Pump();
    EXPECT_EQ(caption, "Project Mixer Setup");
    int items = -1, position = -1;
    h.AnswerModalWith([&](pw::HWND) {
        pw::HMENU m = CurrentTrackedPopup();
        items = pw::GetMenuItemCount(m);
        for (int i = 0; i < items; ++i) {
            if (pw::GetMenuString(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION).find("Six Tracks") !=
                std::string::npos)
                position = i;
        }
        if (position >= 0) qortest::PickTrackedMenuItem(position);
    });
    h.Click(Centre(button));
    h.Pump();
    ASSERT_GE(position, 0) << items << " items";
    EXPECT_STREQ(GetMixerPresetName(v), "Six Tracks");
    EXPECT_STREQ(button->text, "Six Tracks");
    EXPECT_EQ(count(), before + 2);
}

namespace {
// What the console sent to the external machine.
struct MmcSent {
    std::vector<std::string> messages;
    std::vector<int32_t> locates;
};
MmcSent* g_mmcSent = nullptr;
}  // namespace

// As MIDI machine control master the console drives the external machine: Play sends
// MMC Play and plays nothing here (its button stays off), Stop sends MMC Stop, and
// winding locates the machine instead of moving the cursor. With synchronisation
// switched off the console plays the project itself again.
TEST_F(MixerWindowTest, AsMmcMasterTheConsoleSendsPlayStopAndLocateToTheMachine) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    MmcSent sent;
    g_mmcSent = &sent;
    MixerHooks& m = GetMixerHooks();
    const MixerHooks saved = m;
    m.sendMmcPlay = [](ProjektInfo*) { return g_mmcSent->messages.push_back("play"), true; };
    m.sendMmcStop = [](ProjektInfo*) { return g_mmcSent->messages.push_back("stop"), true; };
    m.sendMmcLocate = [](ProjektInfo*, int32_t at) {
        g_mmcSent->messages.push_back("locate");
        g_mmcSent->locates.push_back(at);
        return true;
    };
    m.mmcMachinePlaying = [] { return false; };
    EngineSettings& e = GetEngineSettings();
    const uint32_t flags3 = e.Flags3, flags5 = e.Flags5;
    e.Flags3 |= 0x100u;  // send MIDI machine control as master
    e.Flags5 &= ~0x4000u;
    auto point = [&](int32_t id) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, 0);
        EXPECT_NE(c, nullptr) << id;
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        return p;
    };
    SctrlControl* play = SctrlFindControl(GetTransportRoot(), kTransportPlay, 0xffff, 0);
    ASSERT_NE(play, nullptr);
    SetCursorPosition(v, 1000, 0x02, -1);
    h.Click(point(kTransportPlay));
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(play->stateValue, 0);
    h.Advance(500);
    h.Click(point(kTransportStop));
    h.Pump();
    // Fast forward: the machine is located a step on and, on release, to the cursor,
    // which stays where it was.
    h.Advance(500);
    h.MouseDown(point(kTransportFastForward));
    h.Pump();
    h.MouseUp(point(kTransportFastForward));
    h.Pump();
    EXPECT_EQ(std::min(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right), 1000);
    const std::vector<std::string> expected = {"play", "stop", "locate", "locate"};
    EXPECT_EQ(sent.messages, expected);
    ASSERT_EQ(sent.locates.size(), 2u);
    EXPECT_GT(sent.locates[0], 1000);
    EXPECT_EQ(sent.locates[1], 1000);
    // Synchronisation switched off: the console plays the project itself.
    e.Flags5 |= 0x4000u;
    h.Advance(500);
    h.Click(point(kTransportPlay));
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    EXPECT_EQ(sent.messages.size(), 4u);
    StopPlay(0);
    for (int i = 0; i < 200 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
    e.Flags3 = flags3, e.Flags5 = flags5;
    m = saved;
    g_mmcSent = nullptr;
}

// The console's "Click" switch turns the metronome of the current mode on and off
// and shows it.
TEST_F(MixerWindowTest, TheConsolesClickSwitchTurnsTheMetronomeOnAndOff) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    SctrlControl* click = SctrlFindControl(GetTransportRoot(), kTransportClick, 0xffff, 0);
    ASSERT_NE(click, nullptr);
    const bool before = IsMetronomeOnForMode(v);
    pw::POINT p{(click->left + click->right) / 2, (click->top + click->bottom) / 2};
    pw::ClientToScreen(w, &p);
    for (const bool expected : {!before, before}) {
        h.Advance(500);
        h.Click(p);
        h.Pump();
        EXPECT_EQ(IsMetronomeOnForMode(v), expected);
        EXPECT_EQ(click->stateValue, expected ? 1 : 0);
    }
}

// A track whose fader sends MIDI volume: the strip's fader, dragged, writes half the
// level into the track's CC7 curve, (v + 32768) / 2 - 32768, and leaves the stored
// volume as it was; the full refresh puts the fader back where the curve says.
TEST_F(MixerWindowTest, AStripFaderOfAMidiVolumeTrackWritesItsCc7Curve) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    t0->si_TrackFlags |= TS_FADER_CC7;
    const int32_t slot = GetTrackVolumeCurve(t0, 1);
    ASSERT_GE(slot, 0);
    t0->si_Curves[slot].tc_FixedValue = 0;
    const int32_t volumeBefore = t0->si_MixChannel.mc_Volume;
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    ASSERT_NE(fader, nullptr);
    const double before = fader->value;
    DragFader(fader, 60);
    ASSERT_LT(fader->value, before);
    int32_t level = FaderPositionToVolume(fader->value, -70);
    if (level > 32500 && level < 33000) level = 32767;
    EXPECT_EQ(t0->si_Curves[slot].tc_FixedValue, (level + 32768) / 2 - 32768);
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, volumeBefore);
    // The effective level of the track is the curve's, twice its value above -32768.
    EXPECT_EQ(GetEffectiveTrackVolume(t0), 2 * t0->si_Curves[slot].tc_FixedValue + 32768);
    UpdateMixer(v);
    EXPECT_NEAR(fader->value, GainToFaderPosition(2 * ((level + 32768) / 2 - 32768) + 32768, -70), 1e-9);
    EXPECT_NEAR(fader->value, GainToFaderPosition(level, -70), 0.002);
}

// "Rec. Auto" clicked on and off: the remote-control state of the automation-record
// action reads 127 and then 0, and switching off gives every strip's pan and volume
// again, so each track keeps the level its strip shows.
TEST_F(MixerWindowTest, RecAutoSetsTheRemoteStateAndSwitchedOffReissuesTheStripLevels) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* rec = FindMixerControl(v, kRecordAutoButton, 0xffff, 0);
    ASSERT_NE(rec, nullptr);
    // It stands beside Help and comes after it in the tail, so that its picture is drawn
    // over the wide picture of Help and shows from the start.
    SctrlControl* help = FindMixerControl(v, kHelpButton, 0xffff, 0);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->top, rec->top);
    EXPECT_LE(help->right, rec->left);
    bool helpSeen = false, recAfterHelp = false;
    for (SctrlControl* k = rec->parent->firstChild; k; k = k->next) {
        helpSeen |= k == help;
        if (k == rec) recAfterHelp = helpSeen;
    }
    EXPECT_TRUE(recAfterHelp);
    GetRemoteStateTable()[89].value = -1;
    h.Click(Centre(rec));
    h.Pump();
    EXPECT_EQ(rec->stateValue, 1);
    EXPECT_EQ(GetRemoteStateTable()[89].value, 127);
    // While it is on, a stored level that differs from the strip's is put back at the switch-off.
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 0, 0);
    ASSERT_TRUE(fader && pan);
    t0->si_MixChannel.mc_Volume = 1000;
    t0->si_MixChannel.mc_Pan = 5000;
    h.Click(Centre(rec));
    h.Pump();
    EXPECT_EQ(rec->stateValue, 0);
    EXPECT_EQ(GetRemoteStateTable()[89].value, 0);
    int32_t level = FaderPositionToVolume(fader->value, -70);
    if (level > 32500 && level < 33000) level = 32767;
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, level);
    EXPECT_EQ(t0->si_MixChannel.mc_Pan, PanOfKnobPosition(pan->value));

    // The levels are given as the end of a change: a track whose automation switch is on
    // lights the switch with the change and puts it out with the end of it, so "Rec.
    // Auto" stays off; nothing was written, so no undo step is made. The values go back
    // to the remote surfaces only with more than one remote device set up.
    static std::vector<int32_t> fedBack;
    fedBack.clear();
    SctrlFeedbackHooks& fh = GetSctrlFeedbackHooks();
    const SctrlFeedbackHooks savedHooks = fh;
    fh.sendSlider = [](SctrlControl* c, double) { fedBack.push_back(c->groupId); };
    const int32_t savedFlags = GetPanelSettings().flags;
    t0->si_MixChannel.mc_Flags |= 0x100;
    const auto undos = [&] {
        int n = 0;
        for (ProjektInfo* u = HeadOf<ProjektInfo>(&v->pi_UndoList); u; u = NextOf(u)) ++n;
        return n;
    };
    const auto sliderReports = [&] {
        return std::count_if(fedBack.begin(), fedBack.end(),
                             [](int32_t id) { return id == kPanKnob || id == kVolumeFader; });
    };
    struct Case {
        int32_t panelFlags;  // bits 1-4: setups 1-4 active
        bool reported;
    };
    for (const Case k : {Case{0x2, false}, Case{0x2 | 0x8, true}, Case{0x0, false}}) {
        SCOPED_TRACE(k.panelFlags);
        GetPanelSettings().flags = k.panelFlags;
        h.Advance(1000);
        h.Click(Centre(rec));
        h.Pump();
        ASSERT_EQ(rec->stateValue, 1);
        fedBack.clear();
        const int before = undos();
        h.Advance(1000);
        h.Click(Centre(rec));
        h.Pump();
        EXPECT_EQ(rec->stateValue, 0);
        EXPECT_EQ(undos(), before);
        EXPECT_EQ(sliderReports(), k.reported ? 2 * v->pi_Mode : 0);
    }
    t0->si_MixChannel.mc_Flags &= ~0x100u;
    GetPanelSettings().flags = savedFlags;
    fh = savedHooks;
}

namespace {
// The built-in head carries the "Dyn" caption of the effect row and the four view
// slot buttons; the tail the Help button (which shows the mixer's help page). Each
// lies inside its section and over no other control of it, and
// the head's view buttons store and recall views as the tail's did.
TEST_F(MixerWindowTest, TheBuiltInHeadHoldsTheDynCaptionAndTheViewButtonsAndTheTailTheHelpButton) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* head = FindMixerControl(v, kGroupHead, 0xffff, 0);
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_TRUE(head && tail);
    const auto overlap = [](const SctrlControl* a, const SctrlControl* b) {
        return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
    };
    const auto placedAlone = [&](SctrlControl* c, SctrlControl* section, const char* what) {
        ASSERT_NE(c, nullptr) << what;
        EXPECT_EQ(c->parent, section) << what;
        EXPECT_GE(c->left, section->left) << what;
        EXPECT_LE(c->right, section->right) << what;
        EXPECT_GE(c->top, section->top) << what;
        EXPECT_LE(c->bottom, section->bottom) << what;
        for (SctrlControl* o = section->firstChild; o; o = o->next)
            if (o != c && o->right > o->left && o->bottom > o->top)
                EXPECT_FALSE(overlap(c, o)) << what << " lies over control " << o->groupId << "/" << o->column;
    };
    SctrlControl* dyn = FindMixerControl(v, kStaticDyn, 0xffff, 0);
    ASSERT_NO_FATAL_FAILURE(placedAlone(dyn, head, "Dyn"));
    EXPECT_STREQ(dyn->text, "Dyn");
    for (int32_t k = 0; k < kViewSlotButtons; ++k) {
        SctrlControl* b = FindMixerControl(v, kSnapshotScreen, 0xffff, k);
        ASSERT_NO_FATAL_FAILURE(placedAlone(b, head, "view slot"));
        EXPECT_STREQ(b->text, std::to_string(k + 1).c_str());
    }
    SctrlControl* help = FindMixerControl(v, kHelpButton, 0xffff, 0);
    ASSERT_NO_FATAL_FAILURE(placedAlone(help, tail, "Help"));
    EXPECT_STREQ(help->text, "Help");
    // A click shows the mixer's help page and changes nothing in the project.
    const int32_t changes = v->pi_ChangeCount;
    std::string page;
    h.AnswerModalWith([&](pw::HWND dlg) {
        page = h.Modals().back().text;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    h.Click(Centre(help));
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(page, HelpText(kHelpMixer));
    EXPECT_EQ(v->pi_ChangeCount, changes);
    EXPECT_TRUE(IsMixerOpen());
}
}  // namespace

namespace {
// The console's option row: the time units of the displays, the time format menu
// button, the playback and record option buttons and the synchronisation lights, each
// inside the console and over no other control. The option buttons give the main
// frame's "Playback options" and "Record options" commands (click and right click),
// the menu button and a press on the units choose the time format; Alt with the punch
// switch sets the punch pre-roll flag, which lights the switch while punch mode is on.
TEST_F(MixerWindowTest, TheConsolesOptionRowAndThePunchPreRoll) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_TimeFormat = 3;
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    SctrlControl* root = GetTransportRoot();
    pw::HWND w = GetTransportWindow();
    const auto find = [&](int32_t id) { return SctrlFindControl(root, id, 0xffff, 0); };
    const auto centre = [&](int32_t id) {
        SctrlControl* c = find(id);
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        return p;
    };
    for (int32_t id : {kTransportTimeUnits, kTransportTimeMenu, kTransportSmallPlay, kTransportSmallRecord,
                       kTransportSyncIn, kTransportSyncOut}) {
        SctrlControl* c = find(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_GE(c->left, 0) << id;
        EXPECT_GE(c->top, 0) << id;
        EXPECT_LE(c->right, root->width) << id;
        EXPECT_LE(c->bottom, root->height) << id;
        for (SctrlControl* o = root->firstChild; o; o = o->next) {
            // The scrub section's measuring frame spans the console's right part.
            if (o == c || o->groupId == kTransportScrubWidth || o->right <= o->left) continue;
            const bool over = c->left < o->right && o->left < c->right && c->top < o->bottom && o->top < c->bottom;
            EXPECT_FALSE(over) << id << " lies over " << o->groupId << "/" << o->column;
        }
    }
    EXPECT_STREQ(find(kTransportTimeUnits)->text, "  Hours :   Min  :   Sec  : Frames");
    // The option buttons' commands (the dialogs they open are not run here).
    std::vector<uint32_t> asked;
    MixerHooks& mh = GetMixerHooks();
    const auto frame = mh.frameCommand;
    static std::vector<uint32_t>* s_asked = nullptr;
    static void (*s_frame)(uint32_t) = nullptr;
    s_asked = &asked;
    s_frame = frame;
    mh.frameCommand = [](uint32_t id) {
        if (id == kTransportPlaybackOptionsCommand || id == kTransportRecordOptionsCommand) s_asked->push_back(id);
        else if (s_frame) s_frame(id);
    };
    h.Advance(1000);
    h.Click(centre(kTransportSmallPlay));
    h.Advance(1000);
    h.Click(centre(kTransportSmallPlay), 1);
    h.Advance(1000);
    h.Click(centre(kTransportSmallRecord));
    h.Advance(1000);
    h.Click(centre(kTransportSmallRecord), 1);
    h.Pump();
    EXPECT_EQ(asked, (std::vector<uint32_t>{kTransportPlaybackOptionsCommand, kTransportPlaybackOptionsCommand,
                                            kTransportRecordOptionsCommand, kTransportRecordOptionsCommand}));
    // The format chosen from the menu button, then from a press on the units.
    struct Pick {
        int32_t control, format;
        const char* units;
    };
    for (const Pick& p : {Pick{kTransportTimeMenu, 7, "  Minutes :   Sec : Frames"}, Pick{kTransportTimeUnits, 1, ""}}) {
        bool offered = false;
        h.AnswerModalWith([&](pw::HWND) {
            const int at = qortest::PositionOfCommand(CurrentTrackedPopup(), TimeFormatCommand(p.format));
            offered = at >= 0;
            if (at < 0) {
                pw::EndMenu();
                return;
            }
            qortest::PickTrackedMenuItem(at);
        });
        h.Advance(1000);
        h.Click(centre(p.control));
        h.Pump();
        h.Advance(100);
        h.Pump();
        EXPECT_TRUE(offered) << p.control;
        EXPECT_EQ(v->pi_TimeFormat, p.format) << p.control;
        EXPECT_STREQ(find(kTransportTimeUnits)->text, p.units) << p.control;
    }
    // Punch mode with and without Alt.
    SctrlControl* punch = find(kTransportPunch);
    struct Press {
        bool alt, punchOn, preRoll, lit;
    };
    for (const Press& p : {Press{true, true, true, true}, Press{true, false, false, false},
                           Press{false, true, false, false}, Press{false, false, false, false}}) {
        h.Advance(1000);
        h.Click(centre(kTransportPunch), 0, p.alt ? pw::Harness::kAlt : pw::Harness::kNone);
        h.Pump();
        EXPECT_EQ(punch->stateValue != 0, p.punchOn) << p.alt << p.punchOn;
        EXPECT_EQ(PunchPreRoll(), p.preRoll) << p.alt << p.punchOn;
        EXPECT_EQ((punch->state & ST_ALTERNATIVE) != 0, p.lit) << p.alt << p.punchOn;
    }
    mh.frameCommand = frame;
    EXPECT_EQ(h.UnansweredModals(), 0);
}
}  // namespace

namespace {
// Editing a console time display starts from its value formatted afresh for its kind
// as the time displays write it, not from the text it last showed nor the display's
// shortened text: a display left with a stale text, opened and confirmed as offered,
// leaves the cursor (or the range) where it was, also for a sample count the display
// itself shows cut ("123.456 T").
TEST_F(MixerWindowTest, AConsoleTimeDisplaysEditOffersItsValueFormattedAfresh) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_TimeFormat = 1;
    v->pi_Length = 200000000;
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::HWND w = GetTransportWindow();
    const auto centre = [&](int32_t id) {
        SctrlControl* c = SctrlFindControl(GetTransportRoot(), id, 0xffff, 0);
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(w, &p);
        return p;
    };
    // In SMPTE with a display time offset the length is shown without the offset and
    // read back so.
    struct Case {
        int32_t display, kind, left, right, format = 1, offset = 0;
    };
    for (const Case& c : {Case{kTransportStartDisplay, 0, 22050, 22050}, Case{kTransportEndDisplay, 2, 4410, 30000},
                          Case{kTransportLengthDisplay, 1, 4410, 30000},
                          Case{kTransportStartDisplay, 0, 123456789, 123456789},
                          Case{kTransportEndDisplay, 2, 4410, 123456789},
                          Case{kTransportLengthDisplay, 1, 1000, 123457789},
                          Case{kTransportLengthDisplay, 1, 44100, 44100 + 88200, 13, 3600000},
                          Case{kTransportEndDisplay, 2, 44100, 44100 + 88200, 13, 3600000}}) {
        v->pi_TimeFormat = c.format;
        v->pi_DisplayTimeOffset = c.offset;
        v->pi_RangeInfo.ri_Left = c.left, v->pi_RangeInfo.ri_Right = c.right;
        UpdateTransportDisplays();
        SetTransportDisplayText(v, "1000", c.kind);  // what the display shows is stale
        h.Advance(1000);
        h.DoubleClick(centre(c.display));
        h.Pump();
        char field[64] = "";
        FormatDisplayField(v, c.kind, field, sizeof field);
        ASSERT_NE(GetTransportRoot()->rf->editHwnd, nullptr) << c.display;
        EXPECT_EQ(pw::GetWindowString(GetTransportRoot()->rf->editHwnd), field) << c.display;
        h.Key(pw::VK_RETURN);
        h.Pump();
        EXPECT_EQ(std::min(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right), c.left) << c.display;
        EXPECT_EQ(std::max(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right), c.right) << c.display;
    }
}
}  // namespace

namespace {
// The mouse wheel steps the focused control, the fader last pressed, even while the
// mouse rests over another one. The mixer is a zoomable window, so a notch takes a fine
// step, a tenth of the fader's step, and a page key a fine page: ten notches.
TEST_F(MixerWindowTest, TheWheelStepsTheFocusedFader) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_TRUE(GetProjectMixerWindow(v)->rf->windowFlags & WF_FINEMODE);
    SctrlControl* a = FindMixerControl(v, kVolumeFader, 0, 0);
    SctrlControl* b = FindMixerControl(v, kVolumeFader, 2, 0);
    ASSERT_TRUE(a && b);
    h.Click(Centre(a));
    h.Pump();
    const double fromA = a->value, fromB = b->value;
    ASSERT_GT(a->step, 0.0);
    h.MouseMove(Centre(b));
    h.Wheel(Centre(b), 1);
    h.Pump();
    EXPECT_NEAR(a->value, fromA + a->step / 10, 1e-9);
    EXPECT_EQ(b->value, fromB);
    h.Key(pw::VK_PRIOR);
    h.Pump();
    EXPECT_NEAR(a->value, fromA + 11 * a->step / 10, 1e-9);
    h.Key(pw::VK_NEXT);
    h.Pump();
    EXPECT_NEAR(a->value, fromA + a->step / 10, 1e-9);
    // The step shows the fader's value tip at once: track 1, the level in dB from the
    // fader curve (s = 110 p between the points 0, 0.5, 62, 90, 110 of -100, -70, -8,
    // 0, +6 dB) and the unit.
    CToolTip* tip = ProjectToolTip(v);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Flags() & TTS_VISIBLE);
    const auto curveDb = [](double p) {
        const double xs[] = {0, 0.5, 62, 90, 110}, ys[] = {-100, -70, -8, 0, 6};
        const double sv = 110.0 * p;
        if (sv <= xs[0]) return ys[0];
        for (int i = 1; i < 5; ++i)
            if (sv <= xs[i]) return ys[i - 1] + (sv - xs[i - 1]) / (xs[i] - xs[i - 1]) * (ys[i] - ys[i - 1]);
        return ys[4];
    };
    char want[64];
    std::snprintf(want, sizeof want, ": %.3lf dB", curveDb(a->value));
    char shown[512] = "";
    pw::GetWindowText(tip->Handle(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown).rfind("Track 1 ", 0), 0u) << shown;
    EXPECT_NE(std::string(shown).find(want), std::string::npos) << shown << " / " << want;
    h.Wheel(Centre(b), -1);
    h.Pump();
    EXPECT_NEAR(a->value, fromA, 1e-9);
    EXPECT_EQ(b->value, fromB);
}
}  // namespace

namespace {
// A strip's volume fader takes the look of its track's routing: a plain track the
// normal handle, a submix or AUX bus the bus handle, the surround bus its own; the
// window draws the handle of each look (its picture's pixels at the handle's place).
TEST_F(MixerWindowTest, TheMixersBusFadersShowTheirSecondAndThirdLooks) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    struct Case {
        uint32_t busFlags;
        int32_t look;
        const char* handle;
    };
    const Case cases[] = {{0, 0, "mixer_fader_handle.bmp"},
                          {ROUTE_BUS, 1, "mixer_fader_handle_bus.bmp"},
                          {ROUTE_AUX, 1, "mixer_fader_handle_bus.bmp"},
                          {ROUTE_BUS | ROUTE_SURROUND_MASTER, 2, "mixer_fader_handle_surbus.bmp"}};
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t && i < 4; t = NextOf(t), ++i)
        t->si_BusFlags = (t->si_BusFlags & ~(ROUTE_BUS | ROUTE_AUX | ROUTE_SURROUND_MASTER)) | cases[i].busFlags;
    UpdateMixer(v);
    h.Pump();
    h.Paint();
    pw::HWND mixer = GetMixerWindow(nullptr);
    const double zx = GetProjectMixerWindow(v)->rf->zoomX, zy = GetProjectMixerWindow(v)->rf->zoomY;
    ASSERT_EQ(zy, 1.0);
    (void)zx;
    for (i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        SctrlControl* f = FindMixerControl(v, kVolumeFader, i, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->stateValue, cases[i].look);
        plat::gfx::Dib dib;
        std::string folder = SctrlRoot(f)->store->path;
        folder = folder.substr(0, folder.find(';'));
        ASSERT_TRUE(plat::gfx::ReadBmp(plat::os::ToLocalPath(folder + "\\" + cases[i].handle), &dib)) << folder;
        const plat::gfx::Surface handle = plat::gfx::SurfaceFromDib(dib);
        const int32_t y = f->top + static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value));
        for (const auto& [hx, hy] : {std::pair{6, 4}, std::pair{15, 18}, std::pair{24, 8}})
            EXPECT_EQ(h.Pixel(mixer, f->left + f->geom[0] + hx, y + hy) & 0xFFFFFFu,
                      static_cast<uint32_t>(handle.GetColor(hx, hy)) & 0xFFFFFFu)
                << hx << "," << hy;
    }
    ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, mixer, "mixer-bus-faders", qortest::ShotCheck::Drawn));
    // Back to a plain track: the normal look again.
    HeadOf<SampleInfo>(&v->pi_TrackList)->si_BusFlags |= ROUTE_BUS;
    UpdateMixer(v);
    EXPECT_EQ(FindMixerControl(v, kVolumeFader, 0, 0)->stateValue, 1);
    HeadOf<SampleInfo>(&v->pi_TrackList)->si_BusFlags &= ~ROUTE_BUS;
    UpdateMixer(v);
    EXPECT_EQ(FindMixerControl(v, kVolumeFader, 0, 0)->stateValue, 0);
}
}  // namespace

namespace {
// Answers a tracked popup menu: its entries' texts are added to `listed` and the one
// reading `pick` is chosen (the menu is closed when none reads so).
void ListAndPickTrackedItem(std::vector<std::string>& listed, const std::string& pick) {
    pw::HMENU m = CurrentTrackedPopup();
    int position = -1;
    for (int i = 0; i < pw::GetMenuItemCount(m); ++i) {
        listed.push_back(pw::GetMenuString(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION));
        if (listed.back() == pick) position = i;
    }
    if (position >= 0) qortest::PickTrackedMenuItem(position);
    else pw::EndMenu();
}

// "Load Setup"'s right click lists the preset folder's mixer presets (".mix"); the one
// chosen replaces the mixer: every track's volume, pan and trim as the preset stored
// them, the faders showing them, the preset file unchanged and the project changed.
TEST_F(MixerWindowTest, LoadSetupsMenuListsTheMixerPresetsAndLoadsTheChosenOne) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const ScratchPresetFolder presets(dir);
    const std::string folder = GetMixerHooks().presetFolder();
    ASSERT_FALSE(folder.empty());
    struct Levels {
        int32_t volume, pan, trim;
    };
    const auto set = [&](const std::vector<Levels>& levels) {
        size_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t && i < levels.size(); t = NextOf(t), ++i)
            t->si_MixChannel.mc_Volume = levels[i].volume, t->si_MixChannel.mc_Pan = levels[i].pan,
            t->si_MixChannel.mc_Gain = levels[i].trim;
    };
    const std::vector<Levels> quiet = {{-20000, -32768, 32767}, {1000, 0, 20000}, {-32768, 32767, 40000}, {32767, 5000, 32767}};
    const std::vector<Levels> loud = {{40000, 0, 32767}, {32767, 100, 32767}, {32767, -100, 32767}, {50000, 0, 60000}};
    set(quiet);
    ASSERT_EQ(StoreMixerImage(v, folder + "Quiet.mix", kSlotSetupFile, nullptr), 1);
    set(loud);
    ASSERT_EQ(StoreMixerImage(v, folder + "Loud.mix", kSlotSetupFile, nullptr), 1);
    const std::string quietPath = plat::os::ToLocalPath(folder + "Quiet.mix");
    const std::vector<uint8_t> quietBytes = qortest::ReadFileBytes(quietPath);
    ASSERT_FALSE(quietBytes.empty());
    UpdateMixer(v);
    v->pi_ChangeCount = 0;
    std::vector<std::string> listed;
    h.AnswerModalWith([&](pw::HWND) { ListAndPickTrackedItem(listed, "Quiet"); });
    h.Click(Centre(FindMixerControl(v, kLoadSetupButton, 0xffff, 0)), 1);
    h.Pump();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Loud", "Quiet"}));
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t && i < 4; t = NextOf(t), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t->si_MixChannel.mc_Volume, quiet[i].volume);
        EXPECT_EQ(t->si_MixChannel.mc_Pan, quiet[i].pan);
        EXPECT_EQ(t->si_MixChannel.mc_Gain, quiet[i].trim);
        // The fader shows the level: 20 log10((v + 32768) / 65535) dB on the fader curve.
        const double g = (quiet[i].volume + 32768) / 65535.0;
        const double db = quiet[i].volume < -32767 ? -100.0 : 20.0 * std::log10(g);
        EXPECT_NEAR(FindMixerControl(v, kVolumeFader, i, 0)->value, DbToFaderPosition(db, MixerFaderMinDb()), 1e-9);
    }
    EXPECT_EQ(qortest::ReadFileBytes(quietPath), quietBytes);
    EXPECT_NE(v->pi_ChangeCount, 0);
    // An index the listing no longer has loads nothing.
    HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Volume = 12345;
    ASSERT_NE(GetTrackMenuHooks().loadTrackPreset, nullptr);
    GetTrackMenuHooks().loadTrackPreset(v, nullptr, 2);
    EXPECT_EQ(HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Volume, 12345);
}
}  // namespace

namespace {
// The console's synchronisation lights: a received time-code byte lights "Sync In",
// a sent clock "Sync Out", each for 200 ms of the console's timer. While an offline
// effect is applied, Play and Rec go back to off and the record options (Rec's right
// click, the small record button) are not opened; afterwards they are again.
TEST_F(MixerWindowTest, TheConsolesSyncLightsAndTheButtonsRefusedDuringAnOfflineEffect) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    SctrlControl* root = GetTransportRoot();
    const auto light = [&](int32_t id) { return SctrlFindControl(root, id, 0xffff, 0)->stateValue; };
    MidiSyncState& sync = GetMidiSyncState();
    const MidiSyncState kept = sync;
    struct SyncBack {
        MidiSyncState& s;
        const MidiSyncState& kept;
        ~SyncBack() { s = kept; }
    } back{sync, kept};
    // A quarter frame out of turn while following time code: handled (the count starts
    // again), the input light flashes.
    sync.flags = MSYNC_FOLLOW_MTC;
    sync.pieceCounter = 0;
    MidiSyncReceive(0xF1u | (3u << 12), plat::os::GetTickCount());
    TransportActivityTick(20000);
    EXPECT_EQ(light(kTransportSyncIn), 1);
    EXPECT_EQ(light(kTransportSyncOut), 0);
    TransportActivityTick(20150);
    EXPECT_EQ(light(kTransportSyncIn), 1);
    TransportActivityTick(20210);
    EXPECT_EQ(light(kTransportSyncIn), 0);
    // A clock tick sent while the clock output runs lights the output light.
    sync.flags = MSYNC_RUNNING | MSYNC_SEND_CLOCK;
    sync.positionOffset = 0;
    sync.timeAnchor = plat::os::GetTickCount();
    sync.nextTickTime = -1;
    sync.clockCount = 1;
    sync.tickLength = 1e9;
    SyncTimerProc(0, 0);
    TransportActivityTick(30000);
    EXPECT_EQ(light(kTransportSyncOut), 1);
    EXPECT_EQ(light(kTransportSyncIn), 0);
    TransportActivityTick(30250);
    EXPECT_EQ(light(kTransportSyncOut), 0);
    sync = kept;

    // The buttons while an offline effect is applied.
    std::vector<uint32_t> asked;
    static std::vector<uint32_t>* s_asked = nullptr;
    s_asked = &asked;
    MixerHooks& mh = GetMixerHooks();
    const auto frame = mh.frameCommand;
    mh.frameCommand = [](uint32_t id) { s_asked->push_back(id); };
    struct FrameBack {
        MixerHooks& mh;
        void (*frame)(uint32_t);
        ~FrameBack() { mh.frameCommand = frame; OfflineEffectActive = 0; }
    } frameBack{mh, frame};
    const auto press = [&](int32_t id, int button) {
        h.Advance(1000);
        h.Click(ConsoleCentre(id), button);
        h.Pump();
    };
    OfflineEffectActive = 1;
    press(kTransportPlay, 0);
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(light(kTransportPlay), 0);
    press(kTransportRecord, 0);
    EXPECT_EQ(light(kTransportRecord), 0);
    press(kTransportRecord, 1);
    press(kTransportSmallRecord, 0);
    press(kTransportSmallRecord, 1);
    EXPECT_TRUE(asked.empty()) << asked.size();
    OfflineEffectActive = 0;
    press(kTransportSmallRecord, 0);
    press(kTransportRecord, 1);
    EXPECT_EQ(asked, (std::vector<uint32_t>{kTransportRecordOptionsCommand, kTransportRecordOptionsCommand}));
}

// The flag stands while the offline effect's dialog is up and falls when it closes.
TEST_F(MixerWindowTest, AnOfflineEffectsDialogMarksTheEffectAsBeingApplied) {
    const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "n.wav", 4410, 2, "440", "0.5"));
    ProjektInfo* wave = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    int32_t during = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        during = OfflineEffectActive;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 2)));
    });
    ApplyOfflineEffect(wave, 1, 0, 0, 0, nullptr);
    h.Pump();
    EXPECT_EQ(during, 1);
    EXPECT_EQ(OfflineEffectActive, 0);
}
}  // namespace

namespace {
std::vector<std::pair<SampleInfo*, int>>* g_trackNotes = nullptr;
// A mute or solo switched through the mixer tells the open managers that the track
// changed (change 20), after the undo copy.
TEST_F(MixerWindowTest, AMuteOrSoloSwitchedTellsTheManagersTheTrackChanged) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    std::vector<std::pair<SampleInfo*, int>> notes;
    g_trackNotes = &notes;
    NotifyReceiver r;
    r.nr_Project = v;
    r.trackChanged = [](NotifyReceiver*, SampleInfo* t, int code) { g_trackNotes->push_back({t, code}); };
    RegisterNotifyReceiver(&r);
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    SetMuteSoloFlag(v, t1, 1, 1, 2, false);
    SetMuteSoloFlag(v, t1, 1, 1, 4, false);
    UnregisterNotifyReceiver(&r);
    EXPECT_TRUE(t1->si_MixChannel.mc_Flags & 0x2u);
    EXPECT_TRUE(t1->si_MixChannel.mc_Flags & 0x4u);
    ASSERT_EQ(notes.size(), 2u);
    for (const auto& [t, code] : notes) {
        EXPECT_EQ(t, t1);
        EXPECT_EQ(code, 20);
    }
}

// A mute clicked in the mixer while surround mixing is on puts the surround marks
// (0x600) on the master bus; without surround they stay off, and switching to
// multi-output mode takes them off.
TEST_F(MixerWindowTest, AMuteClickedWhileSurroundMixesMarksTheMasterBus) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    uint32_t& flags = ProjektMasterBus(v)->bus_Channel.mc_Flags;
    flags &= ~0x600u;
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)));
    h.Pump();
    EXPECT_EQ(flags & 0x600u, 0u);
    GetSurroundSetup(v)->SurroundOn = 1;
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)));
    h.Pump();
    EXPECT_FALSE(NextOf(NextOf(HeadOf<SampleInfo>(&v->pi_TrackList)))->si_TrackFlags & 0x1u);
    EXPECT_EQ(flags & 0x600u, 0x600u);
    GetSurroundSetup(v)->SurroundOn = 0;
    SetSurroundMixMode(v, 1);
    EXPECT_EQ(flags & 0x600u, 0u);
    h.Click(Centre(FindMixerControl(v, kMuteButton, 2, 0)));
    h.Pump();
    EXPECT_EQ(flags & 0x600u, 0u);
    SetSurroundMixMode(v, 0);
}

// A scrub button pressed while playing starts play again with fresh play modes: the
// earlier modes (bits 6 to 21 and 25) cleared, "no loop" set, backwards for the left
// button at the settings' scrubbing speed; a bare cursor goes to where playback is.
TEST_F(MixerWindowTest, AScrubPressedWhilePlayingResetsThePlayModesAndMovesTheCursor) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    SetCursorPosition(v, 0, 0x02, -1);
    v->pi_PlayModeWord &= ~0x8u;  // loop, so that playback lasts
    // A play the view still has pending goes with the console's start: left, it would
    // fire after it and move the cursor to where playback is.
    ArmDelayedPlay();
    h.Click(ConsoleCentre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    EXPECT_EQ(GetRemoteTransportState().delayedPlayRequests, 0);
    h.Advance(500);
    h.Pump();
    v->pi_PlayModeWord |= 0x40u | 0x1000u | 0x02000000u;
    EXPECT_EQ(PlaybackScrubbing, 0);
    h.MouseDown(ConsoleCentre(kTransportScrubLeft));
    h.Pump();
    EXPECT_EQ(PlaybackScrubbing, 1);
    const uint32_t mode = v->pi_PlayModeWord;
    EXPECT_EQ(mode & (0x003FFFC0u | 0x02000000u), 0u);
    EXPECT_TRUE(mode & 0x8u);
    EXPECT_TRUE(mode & 0x10u);
    // The left button plays backwards at the settings' scrubbing speed.
    EXPECT_DOUBLE_EQ(GetTargetSpeed(), -static_cast<double>(GetSettings().ScrubbingSpeed));
    EXPECT_GT(GetSettings().ScrubbingSpeed, 0.0f);
    AudioOutUnit* unit = GetOutputUnit(v);
    ASSERT_TRUE(unit);
    const int32_t cursor = v->pi_RangeInfo.ri_Left;
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, cursor);
    EXPECT_GT(cursor, 0);
    EXPECT_LE(cursor, v->pi_Length);
    h.MouseUp(ConsoleCentre(kTransportScrubLeft));
    for (int i = 0; i < 100 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
    EXPECT_FALSE(PlaybackActive);
    EXPECT_DOUBLE_EQ(GetTargetSpeed(), 1.0);
    EXPECT_EQ(PlaybackScrubbing, 0);
    // The shuttle held and turned plays at the knob's speed while it scrubs; released,
    // playback stops and the speed comes back, unless the option to keep playing after
    // the shuttle (bit 22 of the record options) is on: then it plays on at the speed
    // the knob had when it was let go.
    SctrlControl* shuttle = SctrlFindControl(GetTransportRoot(), kTransportShuttle, 0xffff, 0);
    ASSERT_NE(shuttle, nullptr);
    const auto consolePoint = [](double x, double y) {
        pw::POINT p{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
        pw::ClientToScreen(GetTransportWindow(), &p);
        return p;
    };
    uint32_t& options = GetEngineSettings().Flags;
    const uint32_t keptOptions = options;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        options = keep ? (keptOptions | 0x400000u) : (keptOptions & ~0x400000u);
        const double cx = shuttle->left + shuttle->geom[0], cy = shuttle->top + shuttle->geom[1], r = 20;
        h.Advance(1000);
        h.MouseDown(consolePoint(cx, cy));
        h.Pump();
        EXPECT_EQ(PlaybackScrubbing, 1);
        EXPECT_TRUE(PlaybackActive);
        pw::POINT at{};
        for (int k = 0; k <= 20; ++k) {
            const double a = (0.3 * k / 20.0) * 5 * M_PI / 3;  // towards 0.8
            at = consolePoint(cx + r * std::sin(a), cy - r * std::cos(a));
            h.MouseMove(at);
        }
        const double reached = shuttle->value;
        EXPECT_GT(reached, 0.7);
        EXPECT_DOUBLE_EQ(GetTargetSpeed(), ShuttleSpeedFromPosition(reached));
        h.MouseUp(at);
        h.Pump();
        EXPECT_DOUBLE_EQ(GetTargetSpeed(), keep ? ShuttleSpeedFromPosition(reached) : 1.0);
        for (int i = 0; i < 100 && PlaybackActive && !keep; ++i) {
            h.Advance(20);
            h.Pump();
        }
        EXPECT_EQ(PlaybackScrubbing, 0);
        EXPECT_DOUBLE_EQ(shuttle->value, 0.5);
        EXPECT_EQ(PlaybackActive != 0, keep);
        if (PlaybackActive) StopPlay(1);
        SetPlaybackSpeed(1.0);
        h.Pump();
    }
    options = keptOptions;
}

// The strip's routing menu (right click on "Route") makes its track current and lists
// its own entries, then the track presets of the preset folder; the one chosen loads
// into that strip's track only, and the preset file keeps its bytes.
TEST_F(MixerWindowTest, TheRoutingMenuListsTheTrackPresetsAfterItsEntriesAndLoadsTheChosenOne) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const ScratchPresetFolder presets(dir);
    const std::string folder = GetMixerHooks().presetFolder();
    ASSERT_FALSE(folder.empty());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(NextOf(t0));
    MixChannel& m0 = t0->si_MixChannel;
    m0.mc_Volume = -12000, m0.mc_Pan = 9000, m0.mc_Gain = 41000;
    ASSERT_EQ(StoreMixerImage(v, folder + "Hot.trk", kSlotSetupFile, t0), 1);
    m0.mc_Volume = 30000, m0.mc_Pan = -3000, m0.mc_Gain = 32767;
    ASSERT_EQ(StoreMixerImage(v, folder + "Cold.trk", kSlotSetupFile, t0), 1);
    const std::string hotPath = plat::os::ToLocalPath(folder + "Hot.trk");
    const std::vector<uint8_t> hotBytes = qortest::ReadFileBytes(hotPath);
    ASSERT_FALSE(hotBytes.empty());
    t2->si_MixChannel.mc_Volume = 100, t2->si_MixChannel.mc_Pan = 0, t2->si_MixChannel.mc_Gain = 32767;
    UpdateMixer(v);
    std::vector<std::string> listed;
    h.AnswerModalWith([&](pw::HWND) { ListAndPickTrackedItem(listed, "Hot"); });
    h.Click(Centre(FindMixerControl(v, kTrackRoutingButton, 2, 0)), 1);
    h.Pump();
    listed.erase(std::remove(listed.begin(), listed.end(), std::string()), listed.end());
    const std::vector<std::string> own = {
        "Track Routing Dialog", "Mixer", "Copy Track Effect Settings", "Paste Track Effect Settings",
        "Reset Track Effect Settings", "Save Track Effect Settings...", "Load Track Effect Settings...",
        "Track AUX Sends...", "Track Dynamics...", "Track Delay/Reverb...", "Track Distortion...",
        "Track EQ...", "Track Plugins...", "FX Inserts"};
    ASSERT_EQ(listed.size(), own.size() + 2);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(own.size())), own);
    std::vector<std::string> tail(listed.end() - 2, listed.end());
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Cold", "Hot"}));
    EXPECT_EQ(GetMixerHooks().currentTrack(v), t2);
    EXPECT_EQ(t2->si_MixChannel.mc_Volume, -12000);
    EXPECT_EQ(t2->si_MixChannel.mc_Pan, 9000);
    EXPECT_EQ(t2->si_MixChannel.mc_Gain, 41000);
    EXPECT_EQ(m0.mc_Volume, 30000);
    EXPECT_EQ(qortest::ReadFileBytes(hotPath), hotBytes);
}

// The routing menu's "Save Track Effect Settings..." writes the strip's track as a
// track mixer file (".trk" added); "Load Track Effect Settings..." on another strip
// puts those levels into that track only; a file that is none is named in a message.
TEST_F(MixerWindowTest, TheRoutingMenuSavesATrackMixerFileAndLoadsItIntoAnotherTrack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    SampleInfo* t2 = NextOf(t1);
    t0->si_MixChannel.mc_Volume = -9000, t0->si_MixChannel.mc_Pan = -7000, t0->si_MixChannel.mc_Gain = 45000;
    t2->si_MixChannel.mc_Volume = 20000, t2->si_MixChannel.mc_Pan = 300, t2->si_MixChannel.mc_Gain = 32767;
    const MixChannel kept1 = t1->si_MixChannel;
    UpdateMixer(v);
    const auto pick = [&](const char* entry) {
        h.AnswerModalWith([entry](pw::HWND) {
            pw::HMENU m = CurrentTrackedPopup();
            for (int i = 0; i < pw::GetMenuItemCount(m); ++i)
                if (pw::GetMenuString(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION) == entry) {
                    qortest::PickTrackedMenuItem(i);
                    return;
                }
            pw::EndMenu();
        });
    };
    const std::string file = dir.File("strip.trk");
    pick("Save Track Effect Settings...");
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("strip")));
    h.Click(Centre(FindMixerControl(v, kTrackRoutingButton, 0, 0)), 1);
    h.Pump();
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::vector<uint8_t> bytes = qortest::ReadFileBytes(file);
    v->pi_Changed = 0;
    pick("Load Track Effect Settings...");
    h.AnswerFileDialog(plat::os::ToWindowsPath(file));
    h.Click(Centre(FindMixerControl(v, kTrackRoutingButton, 2, 0)), 1);
    h.Pump();
    EXPECT_EQ(t2->si_MixChannel.mc_Volume, -9000);
    EXPECT_EQ(t2->si_MixChannel.mc_Pan, -7000);
    EXPECT_EQ(t2->si_MixChannel.mc_Gain, 45000);
    EXPECT_EQ(t1->si_MixChannel.mc_Volume, kept1.mc_Volume);
    EXPECT_EQ(t1->si_MixChannel.mc_Pan, kept1.mc_Pan);
    EXPECT_NEAR(FindMixerControl(v, kVolumeFader, 2, 0)->value, GainToFaderPosition(-9000, -70), 1e-6);
    EXPECT_NE(v->pi_Changed, 0);
    EXPECT_EQ(qortest::ReadFileBytes(file), bytes);
    const std::string bad = dir.File("bad.trk");
    qortest::WriteTextFile(bad, "not a mixer\n");
    t2->si_MixChannel.mc_Volume = 1234;
    h.Advance(1000);  // not a double click with the last one
    pick("Load Track Effect Settings...");
    h.AnswerFileDialog(plat::os::ToWindowsPath(bad));
    h.AnswerModal(pw::IDOK);
    h.Click(Centre(FindMixerControl(v, kTrackRoutingButton, 2, 0)), 1);
    h.Pump();
    bool named = false;
    for (const auto& m : h.Modals()) named |= m.text.find("bad.trk") != std::string::npos &&
                                              m.text.find("is not a track mixer file") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(t2->si_MixChannel.mc_Volume, 1234);
}

// The built-in mixer hides its input row (22 rows), its AUX band (95 rows) and its
// effect band (230 rows, the EQ with it) as the default skin's heights say: the window
// becomes that much lower, what stands below a hidden band moves up by its height in the
// strips, the master and the tail alike (below the input row: the master's and the
// tail's top rows too), nothing shown overlaps or falls off the foot, the row labels
// follow the bands, and showing the bands again puts every control back.
TEST_F(MixerWindowTest, HidingTheAuxAndEffectBandsShrinksTheBuiltInMixerInStep) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* root = FindMixerControl(v, kGroupTail, 0xffff, 0)->root;
    ASSERT_TRUE(root);
    const int32_t height = root->height;
    const auto visible = [](const SctrlControl* c) {
        for (; c; c = c->parent)
            if (!(c->state & ST_SHOWN)) return false;
        return true;
    };
    // The leaf controls of a section, shown or not, with their places.
    struct Place {
        SctrlControl* c;
        int32_t top;
        bool shown;
    };
    const auto places = [&](int32_t section) {
        std::vector<Place> out;
        std::function<void(SctrlControl*)> walk = [&](SctrlControl* c) {
            for (SctrlControl* k = c->firstChild; k; k = k->next) {
                if (k->firstChild) walk(k);
                else out.push_back({k, k->top, visible(k)});
            }
        };
        walk(FindMixerControl(v, section, 0xffff, 0));
        return out;
    };
    const auto checkLayout = [&](const char* what) {
        SCOPED_TRACE(what);
        for (int32_t section : {kGroupMaster, kGroupTail}) {
            const std::vector<Place> p = places(section);
            for (size_t i = 0; i < p.size(); ++i) {
                if (!p[i].shown) continue;
                const SctrlControl* a = p[i].c;
                EXPECT_LE(a->bottom, root->height) << a->groupId;
                EXPECT_GE(a->top, 0) << a->groupId;
                for (size_t j = i + 1; j < p.size(); ++j) {
                    const SctrlControl* b = p[j].c;
                    // The separator lines run under the captions; the peak meters stand between the faders.
                    if (!p[j].shown || a->groupId == kStaticLineMaster || b->groupId == kStaticLineMaster ||
                        (a->groupId == kMasterVolumeFader && b->groupId == kMasterPeakMeter) ||
                        (b->groupId == kMasterVolumeFader && a->groupId == kMasterPeakMeter))
                        continue;
                    EXPECT_FALSE(a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom)
                        << a->groupId << " over " << b->groupId;
                }
            }
        }
    };
    checkLayout("all bands shown");
    const std::vector<Place> master0 = places(kGroupMaster), tail0 = places(kGroupTail);
    SctrlControl* fader = FindMixerControl(v, kVolumeFader, 0, 0);
    SctrlControl* masterFader = FindMixerControl(v, kMasterVolumeFader, 0xffff, 0);
    SctrlControl* monoReset = FindMixerControl(v, kMonoResetButton, 0xffff, 0);
    SctrlControl* fxMute = FindMixerControl(v, kFxMuteButton, 0xffff, 0);
    const int32_t faderTop = fader->top, masterTop = masterFader->top, resetTop = monoReset->top, fxTop = fxMute->top;
    const auto shown = [&](int32_t id) { return visible(FindMixerControl(v, id, 0xffff, 0)); };
    SctrlControl* eqKnob = FindMixerControl(v, kEqKnob, 0, 0);
    const int32_t eqTop = eqKnob->top;
    // Every leaf of the head, the first strip, the master and the tail with its place.
    const auto allPlaces = [&] {
        std::vector<Place> out;
        for (int32_t section : {kGroupHead, kGroupMaster, kGroupTail}) {
            const std::vector<Place> p = places(section);
            out.insert(out.end(), p.begin(), p.end());
        }
        std::function<void(SctrlControl*)> walk = [&](SctrlControl* c) {
            for (SctrlControl* k = c->firstChild; k; k = k->next) {
                if (k->firstChild) walk(k);
                else out.push_back({k, k->top, visible(k)});
            }
        };
        walk(fader->parent);
        return out;
    };
    const std::vector<Place> all0 = allPlaces();
    // The default skin's band heights: inputs 22, AUX 95, effects 103, EQ 127.
    struct Case {
        bool in, aux, fx, eq;
        int32_t lower;
        bool help, inputDb, osci;
    };
    for (const Case& c : {Case{false, true, false, false, 95, true, false, true},
                          Case{false, false, true, false, 103, true, false, false},
                          Case{false, false, false, true, 127, true, true, true},
                          Case{false, true, true, false, 198, false, false, false},
                          Case{false, true, true, true, 325, false, false, false},
                          Case{true, false, false, false, 22, true, true, true},
                          Case{true, true, false, false, 117, true, false, true},
                          Case{true, true, true, true, 347, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "in " << c.in << " aux " << c.aux << " fx " << c.fx << " eq " << c.eq);
        SetMixerBandHidden(v, kHideInputButton, c.in);
        SetMixerBandHidden(v, kHideAuxButton, c.aux);
        SetMixerBandHidden(v, kHideFxButton, c.fx);
        SetMixerBandHidden(v, kHideEqButton, c.eq);
        h.Pump();
        const int32_t above = (c.in ? 22 : 0) + (c.aux ? 95 : 0) + (c.fx ? 103 : 0);
        // The inputs alone hidden: the strip's input row goes, everything else shown
        // moves up by the row's 22 pixels, the master's and the tail's top rows and the
        // tail's row labels too.
        if (c.in && !c.aux && !c.fx && !c.eq) {
            const std::vector<Place> now = allPlaces();
            ASSERT_EQ(now.size(), all0.size());
            for (size_t i = 0; i < now.size(); ++i) {
                const int32_t id = now[i].c->groupId;
                const bool input = id == kTrackInputButton || id == kTrackInput2Button || id == kTrackMonitoringButton;
                EXPECT_EQ(now[i].shown, all0[i].shown && !input) << id;
                if (all0[i].shown && !input) EXPECT_EQ(now[i].top, all0[i].top - 22) << id;
            }
            EXPECT_EQ(FindMixerControl(v, kPlayButton, 0xffff, 0)->top, 6);
            ASSERT_NO_FATAL_FAILURE(
                qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer-shrunk-inputs", qortest::ShotCheck::Drawn));
        }
        EXPECT_EQ(root->height, height - c.lower);
        pw::RECT client{};
        pw::GetClientRect(GetMixerWindow(nullptr), &client);
        EXPECT_EQ(client.bottom, height - c.lower);
        EXPECT_EQ(fader->top, faderTop - c.lower);
        EXPECT_EQ(masterFader->top, masterTop - c.lower);
        EXPECT_EQ(monoReset->top, resetTop - c.lower);
        // The tail's effect mute stands beside the strips' EQ and goes with that band.
        EXPECT_EQ(shown(kFxMuteButton), !c.eq);
        if (!c.eq) EXPECT_EQ(fxMute->top, fxTop - above);
        if (!c.eq) EXPECT_EQ(eqKnob->top, eqTop - above);
        EXPECT_EQ(shown(kHelpButton), c.help);
        EXPECT_EQ(shown(kInputDbButton), c.inputDb);
        EXPECT_EQ(shown(kOsciButton), c.osci);
        EXPECT_EQ(visible(FindMixerControl(v, kAuxKnob, 0, 0)), !c.aux);
        EXPECT_EQ(visible(FindMixerControl(v, kEqKnob, 0, 0)), !c.eq);
        EXPECT_EQ(visible(FindMixerControl(v, kDelayKnob, 0, 0)), !c.fx);
        // The master's plug-in slots stand in the EQ rows and show with both bands.
        EXPECT_EQ(visible(FindMixerControl(v, kMasterPluginSlot, 0xffff, 0)), !c.eq && !c.fx);
        EXPECT_TRUE(shown(kPlayButton));
        EXPECT_TRUE(shown(kHideAuxButton));
        checkLayout("bands hidden");
        if (c.aux && !c.eq && !c.in)
            ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), c.fx ? "mixer-shrunk" : "mixer-shrunk-aux",
                                                        qortest::ShotCheck::Drawn));
        if (c.eq && !c.aux)
            ASSERT_NO_FATAL_FAILURE(qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer-shrunk-eq", qortest::ShotCheck::Drawn));
        SetMixerBandHidden(v, kHideInputButton, false);
        SetMixerBandHidden(v, kHideAuxButton, false);
        SetMixerBandHidden(v, kHideFxButton, false);
        SetMixerBandHidden(v, kHideEqButton, false);
        h.Pump();
    }
    EXPECT_EQ(root->height, height);
    const std::vector<Place> master1 = places(kGroupMaster), tail1 = places(kGroupTail);
    ASSERT_EQ(master1.size(), master0.size());
    ASSERT_EQ(tail1.size(), tail0.size());
    for (size_t i = 0; i < master0.size(); ++i) EXPECT_EQ(master1[i].top, master0[i].top) << master0[i].c->groupId;
    for (size_t i = 0; i < tail0.size(); ++i) {
        EXPECT_EQ(tail1[i].top, tail0[i].top) << tail0[i].c->groupId;
        EXPECT_EQ(tail1[i].shown, tail0[i].shown) << tail0[i].c->groupId;
    }
    EXPECT_EQ(fader->top, faderTop);
    // Strips built again while bands are hidden (as a track's are when its channels
    // change) stand as the rest of the mixer does: their hidden bands' controls hidden,
    // what is below them up by the bands' heights, as high as the tracks section.
    SetMixerBandHidden(v, kHideInputButton, true);
    SetMixerBandHidden(v, kHideAuxButton, true);
    CloseMixerStrips(v);
    // Between closing and building the strips the bands stand shown again, their flags
    // kept, and the mixer finds its controls again.
    EXPECT_EQ(masterFader->top, masterTop);
    EXPECT_EQ(root->height, height);
    EXPECT_EQ(root->rf->viewFlags & 0x4002u, 0x4002u);
    EXPECT_EQ(root->rf->stripCount, 0);
    EXPECT_EQ(FindMixerControl(v, kMasterVolumeFader, 0xffff, 0), masterFader);
    BuildMixerStrips(v);
    h.Pump();
    fader = FindMixerControl(v, kVolumeFader, 0, 0);
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->top, faderTop - 117);
    EXPECT_EQ(masterFader->top, masterTop - 117);
    EXPECT_EQ(FindMixerControl(v, kPanKnob, 0, 0)->top, FindMixerControl(v, kPanKnob, 1, 0)->top);
    EXPECT_FALSE(visible(FindMixerControl(v, kTrackInputButton, 0, 0)));
    EXPECT_FALSE(visible(FindMixerControl(v, kAuxKnob, 0, 0)));
    EXPECT_TRUE(visible(FindMixerControl(v, kDelayKnob, 0, 0)));
    EXPECT_EQ(fader->parent->height, FindMixerControl(v, kGroupTracks, 0xffff, 0)->height);
    EXPECT_EQ(fader->parent->height, height - 117);
    SetMixerBandHidden(v, kHideInputButton, false);
    SetMixerBandHidden(v, kHideAuxButton, false);
    h.Pump();
    EXPECT_EQ(fader->top, faderTop);
    EXPECT_TRUE(visible(FindMixerControl(v, kTrackInputButton, 0, 0)));
    EXPECT_EQ(root->height, height);
}
}  // namespace

// The opened mixer holds every shown control inside its client area, and no two of its
// buttons, knobs and faders overlap: each can be seen whole and clicked on its own.
TEST_F(MixerWindowTest, EveryShownControlLiesInsideTheWindowClearOfTheOthers) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.Paint();
    SctrlControl* play = FindMixerControl(v, kPlayButton, 0xffff, 0);
    ASSERT_NE(play, nullptr);
    SctrlControl* root = play->root;
    ASSERT_NE(root, nullptr);
    pw::RECT client{};
    pw::GetClientRect(GetMixerWindow(nullptr), &client);
    std::vector<SctrlControl*> controls;
    std::function<void(SctrlControl*)> walk = [&](SctrlControl* c) {
        if (!(c->state & ST_SHOWN)) return;
        if (SctrlIsContainer(c)) {
            SctrlForEachChild(c, true, [&](SctrlControl* k) {
                walk(k);
                return false;
            });
            return;
        }
        if (c->kind == SK_BUTTON || c->kind == SK_KNOB || c->kind == SK_FADER || c->kind == SK_HFADER)
            controls.push_back(c);
    };
    walk(root);
    ASSERT_GT(controls.size(), 100u);
    auto name = [](const SctrlControl* c) {
        return std::string(c->text) + " (kind " + std::to_string(c->kind) + " at " + std::to_string(c->left) + "," +
               std::to_string(c->top) + "-" + std::to_string(c->right) + "," + std::to_string(c->bottom) + ")";
    };
    for (const SctrlControl* c : controls) {
        EXPECT_GE(c->left, client.left) << name(c);
        EXPECT_GE(c->top, client.top) << name(c);
        EXPECT_LE(c->right, client.right) << name(c);
        EXPECT_LE(c->bottom, client.bottom) << name(c);
    }
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const SctrlControl *a = controls[i], *b = controls[j];
            const bool overlap = a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
            EXPECT_FALSE(overlap) << name(a) << " and " << name(b);
        }
    // The master's dynamics switches stand right of their knobs' pictures, which are
    // drawn whole from the knobs' corners.
    for (auto [knobId, switchId] : {std::pair{kMasterCompressKnob, kMasterCompressorButton},
                                    std::pair{kMasterLimiterKnob, kMasterLimiterButton}}) {
        const SctrlControl* knob = FindMixerControl(v, knobId, 0xffff, 0);
        const SctrlControl* button = FindMixerControl(v, switchId, 0xffff, 0);
        ASSERT_TRUE(knob && button && knob->image[1]);
        EXPECT_GE(button->left, knob->left + std::max(knob->width, knob->image[1]->width)) << name(button);
    }
    // A button whose picture is wider than itself ends in the picture's right edge:
    // the column at its right side shows the picture's last column, its border.
    const pw::HWND mixer = GetMixerWindow(nullptr);
    int checked = 0;
    for (const SctrlControl* c : controls) {
        const SkinBitmap* bm = c->image[1];
        if (c->kind != SK_BUTTON || c->stateValue != 0 || (c->state & ST_HOVER) || !bm || bm->kind != 1 ||
            !bm->HasPixels() || bm->dib.header.biBitCount != 24)
            continue;
        const pg::RECT src = c->source[1].right ? c->source[1] : pg::RECT{0, 0, bm->width, bm->height};
        if (src.right - src.left <= c->width || src.bottom - src.top > c->height) continue;
        const int32_t rows = bm->dib.Rows(), stride = bm->dib.Stride();
        for (const int32_t y : {1, std::min(c->height, src.bottom - src.top) - 2}) {  // clear of the caption's text
            const uint8_t* px =
                bm->dib.bits.data() + static_cast<size_t>(rows - 1 - (src.top + y)) * stride + 3 * (src.right - 1);
            EXPECT_EQ(h.Pixel(mixer, c->right - 1, c->top + y), pg::RGB(px[2], px[1], px[0])) << name(c) << " row " << y;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

namespace {
// The console's Record acts by the transport's mode: as MIDI machine control master it
// has the external machine play, in punch mode it is the punch key (a punch recording
// starts, or punches in or out), otherwise it is the Record command. The Sync switch
// without a synchronisation source clears the "switched off" flag before the setup
// opens, and goes back off.
TEST_F(MixerWindowTest, TheConsolesRecordActsByModeAndSyncWithoutASourceIsSwitchedOnAgain) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kTransportCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    static std::vector<std::string>* s_done = nullptr;
    std::vector<std::string> done;
    s_done = &done;
    MixerHooks& mh = GetMixerHooks();
    struct Kept {
        MixerHooks& mh;
        MixerHooks was = mh;
        EngineSettings settings = GetEngineSettings();
        ~Kept() {
            mh = was;
            GetEngineSettings().Flags = settings.Flags;
            GetEngineSettings().Flags3 = settings.Flags3;
            GetEngineSettings().Flags5 = settings.Flags5;
        }
    } kept{mh};
    mh.frameCommand = [](uint32_t id) { s_done->push_back("command " + std::to_string(id)); };
    mh.sendMmcPlay = [](ProjektInfo*) {
        s_done->push_back("mmc play");
        return true;
    };
    mh.togglePunchRecord = [](ProjektInfo*) { s_done->push_back("punch"); };
    struct Case {
        const char* what;
        bool mmc, punch;
        const char* done;
    };
    for (const Case& c : {Case{"plain", false, false, "command 33217"}, Case{"MMC master", true, false, "mmc play"},
                          Case{"MMC master in punch mode", true, true, "mmc play"},
                          Case{"punch mode", false, true, "punch"}}) {
        EngineSettings& e = GetEngineSettings();
        e.Flags3 = c.mmc ? (e.Flags3 | OPT_FLAGS3_MMC_MASTER) : (e.Flags3 & ~OPT_FLAGS3_MMC_MASTER);
        e.Flags5 &= ~0x4000u;
        e.Flags = c.punch ? (e.Flags | 0x4u) : (e.Flags & ~0x4u);
        done.clear();
        h.Advance(1000);
        h.Click(ConsoleCentre(kTransportRecord));
        h.Pump();
        EXPECT_EQ(done, std::vector<std::string>{c.done}) << c.what;
    }
    GetEngineSettings().Flags3 &= ~OPT_FLAGS3_MMC_MASTER;
    GetEngineSettings().Flags &= ~0x4u;
    // Sync without a source, synchronisation switched off.
    GetMidiLayerServices().SyncFlags &= ~(SYF_MTC_IN | SYF_MC_IN);
    GetEngineSettings().Flags5 |= 0x4000u;
    done.clear();
    h.Advance(1000);
    h.Click(ConsoleCentre(kTransportSync));
    h.Pump();
    EXPECT_EQ(GetEngineSettings().Flags5 & 0x4000u, 0u);
    EXPECT_EQ(done, std::vector<std::string>{"command 33007"});
    EXPECT_EQ(SctrlFindControl(GetTransportRoot(), kTransportSync, 0xffff, 0)->stateValue, 0);
}
}  // namespace

namespace {
// The strips of a track's extra channels carry the plug-in chain switch of their channel,
// the track's effect-insert page and plug-in slots; the first (not a big strip) also the
// track's record arm, input menu and monitoring switch, and the link on the second strip
// of a pair. The AUX sends and their routing are on the first strip of a track that is
// not the surround master; the output button on every strip of the surround master and
// on the first of another track. The chain switch of one channel switches that
// channel's chain only.
TEST_F(MixerWindowTest, ExtraChannelStripsCarryTheirPluginAndInputControls) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    ASSERT_GE(bus->si_ChannelCount, 2);
    ASSERT_TRUE(bus->si_BusFlags & ROUTE_SURROUND_MASTER);
    ScrollMixerStrips(v, busIndex, 0);
    h.Pump();
    const int32_t k1 = GetExtraStripNumber(v, busIndex, 1), k2 = GetExtraStripNumber(v, busIndex, 2);
    const bool link = GetSkinMixerGeometry().tracks_single != 0 || (k1 & 1);
    struct Case {
        int32_t id, column;
        bool first, further;      // on the surround master's strips
        bool otherFirst, otherFurther;  // on those of another track with extra channels
    } cases[] = {{kDirxButton, 0, true, true, true, true},
                 {kTrackFxPageButton, 0, true, true, true, true},
                 {kTrackPluginSlot, 0, true, true, true, true},
                 {kTrackPluginSlotMenu, 1, true, true, true, true},
                 {kAuxKnob, 0, false, false, true, false},
                 {kAuxDestButton, 0, false, false, true, false},
                 {kAuxRoutingButton, 0, false, false, true, false},
                 {kTrackOutputButton, 0, true, true, true, false},
                 {kTrackLinkButton, 0, link, false, link, false},
                 {kTrackInputButton, 0, true, false, true, false},
                 {kTrackInput2Button, 0, true, false, true, false},
                 {kTrackMonitoringButton, 0, true, false, true, false}};
    ASSERT_GE(GetSkinMixerGeometry().visible_trackpluginslots, 2);
    for (const Case& c : cases) {
        EXPECT_EQ(FindMixerControl(v, c.id, k1, c.column) != nullptr, c.first) << c.id;
        EXPECT_EQ(FindMixerControl(v, c.id, k2, c.column) != nullptr, c.further) << c.id;
    }
    // The first track given extra channels: not the surround master (the last such track).
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(first, bus);
    ASSERT_EQ(SetTrackChannels(first, 2), 1);
    BuildMixerStrips(v);
    const int32_t o1 = GetExtraStripNumber(v, 0, 1), o2 = GetExtraStripNumber(v, 0, 2);
    const bool otherLink = GetSkinMixerGeometry().tracks_single != 0;  // the first track's strips are even
    for (const Case& c : cases) {
        const bool wanted1 = c.id == kTrackLinkButton ? otherLink : c.otherFirst;
        EXPECT_EQ(FindMixerControl(v, c.id, o1, c.column) != nullptr, wanted1) << c.id << " not the master";
        EXPECT_EQ(FindMixerControl(v, c.id, o2, c.column) != nullptr, c.otherFurther) << c.id << " not the master";
    }
    // The surround master's strips are as they were.
    EXPECT_EQ(FindMixerControl(v, kAuxKnob, k1, 0), nullptr);
    EXPECT_NE(FindMixerControl(v, kTrackOutputButton, k2, 0), nullptr);
    ASSERT_EQ(SetTrackChannels(first, 0), 1);
    BuildMixerStrips(v);
    ScrollMixerStrips(v, busIndex, 0);
    h.Pump();
    // An empty plug-in slot of the first channel's strip switches that channel's chain
    // on and shows it on the strip's switch; the track's own channel is left as it was.
    MixChannel* first1 = GetTrackChannel(v, bus, 1);
    ASSERT_NE(first1, nullptr);
    bus->si_MixChannel.mc_Flags &= ~0x800u;
    first1->mc_Flags &= ~0x800u;
    UpdateMixer(v);
    ASSERT_FALSE(GetMixerHooks().trackPluginSlotName(v, bus, 0, nullptr, 0));
    EXPECT_EQ(FindMixerControl(v, kDirxButton, k1, 0)->stateValue, 0);
    static int s_opened = 0;  // the track's plug-in window, counted instead of opened
    static int32_t s_channel = -1;  // the channel it was asked for
    s_opened = 0;
    const auto openBefore = GetMixerHooks().openTrackPluginDialog;
    GetMixerHooks().openTrackPluginDialog = [](ProjektInfo*, SampleInfo*, int32_t channel) { ++s_opened, s_channel = channel; };
    h.Click(Centre(FindMixerControl(v, kTrackPluginSlot, k1, 0)));
    h.Pump();
    GetMixerHooks().openTrackPluginDialog = openBefore;
    EXPECT_EQ(s_opened, 1);
    EXPECT_EQ(s_channel, 1);
    EXPECT_TRUE(first1->mc_Flags & 0x800u);
    EXPECT_FALSE(bus->si_MixChannel.mc_Flags & 0x800u);
    EXPECT_EQ(FindMixerControl(v, kDirxButton, k1, 0)->stateValue, 1);
    // The track's plug-in slots show on every strip of it.
    const int32_t ids[] = {203};  // a denoiser inserted on the track
    SetTrackEffectChain(v, bus, ids, 1);
    UpdateMixer(v);
    char name[128] = "";
    ASSERT_TRUE(GetMixerHooks().trackPluginSlotName(v, bus, 0, name, sizeof name));
    for (int32_t key : {k1, k2}) {
        SctrlControl* slot = FindMixerControl(v, kTrackPluginSlot, key, 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(std::string(slot->text), std::string(name).substr(0, 8)) << key;
    }
    // The second channel's chain switch: that channel's chain goes on (with the track
    // still without plug-ins its dialog opens, answered by closing it).
    MixChannel* c1 = GetTrackChannel(v, bus, 1);
    MixChannel* c2 = GetTrackChannel(v, bus, 2);
    ASSERT_TRUE(c1 && c2);
    c1->mc_Flags &= ~0x800u;
    c2->mc_Flags &= ~0x800u;
    UpdateMixer(v);
    h.AnswerModalWith([](pw::HWND d) { pw::EndDialog(d, 2); });
    h.Click(Centre(FindMixerControl(v, kDirxButton, k2, 0)));
    h.Pump();
    EXPECT_TRUE(c2->mc_Flags & 0x800u);
    EXPECT_FALSE(c1->mc_Flags & 0x800u);
    EXPECT_EQ(FindMixerControl(v, kDirxButton, k2, 0)->stateValue, 1);
    EXPECT_EQ(FindMixerControl(v, kDirxButton, k1, 0)->stateValue, 0);
}

// A channel's plug-in dialog opens on that channel's chains and switches nothing: an
// extra channel's titled with its speaker's short name, the own channel of a track
// with extra channels (which carries only its meters) taken as its first extra channel.
TEST_F(MixerWindowTest, AChannelsPluginDialogTakesThatChannelsChains) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    ASSERT_GE(bus->si_ChannelCount, 3);
    const std::string track = "DirectX / VST Plug-Ins Track " + std::to_string(busIndex + 1);
    const struct {
        int32_t kind, channel, opened;
        const char* speaker;
    } cases[] = {{70, 3, 3, " Ls"}, {38, 2, 2, " R"}, {70, 0, 1, " L"}};
    for (const auto& c : cases) {
        for (int32_t k = 0; k <= bus->si_ChannelCount; ++k) GetTrackChannel(v, bus, k)->mc_Flags &= ~0x800u;
        EXPECT_EQ(EditTrackEffectSlot(v, bus, c.kind, 0, c.channel), 0) << c.kind;
        h.Pump();
        pw::HWND ed = ChainEditorWindow(TrackDxSlot(v, bus, c.opened, 1, false), nullptr);
        ASSERT_NE(ed, nullptr) << c.channel;
        EXPECT_EQ(pw::GetWindowString(ed), track + c.speaker);
        for (int32_t k = 0; k <= bus->si_ChannelCount; ++k) {
            if (k != c.opened) EXPECT_EQ(ChainEditorWindow(TrackDxSlot(v, bus, k, 1, false), nullptr), nullptr) << k;
            EXPECT_FALSE(GetTrackChannel(v, bus, k)->mc_Flags & 0x800u) << k;
        }
        pw::SendMessage(ed, pw::WM_COMMAND, pw::IDCANCEL, 0);
        h.Pump();
        EXPECT_EQ(ChainEditorWindow(TrackDxSlot(v, bus, c.opened, 1, false), nullptr), nullptr);
    }
    // The first extra channel's empty plug-in slot opens that channel's dialog.
    ScrollMixerStrips(v, busIndex, 0);
    h.Pump();
    ASSERT_FALSE(GetMixerHooks().trackPluginSlotName(v, bus, 0, nullptr, 0));
    h.Click(Centre(FindMixerControl(v, kTrackPluginSlot, GetExtraStripNumber(v, busIndex, 1), 0)));
    h.Pump();
    pw::HWND ed = ChainEditorWindow(TrackDxSlot(v, bus, 1, 1, false), nullptr);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(pw::GetWindowString(ed), track + " L");
    pw::SendMessage(ed, pw::WM_COMMAND, pw::IDCANCEL, 0);
    h.Pump();
}
}  // namespace

// A project with fewer tracks than the mixer's eight strip columns opens without
// empty columns: the strips shown are the tracks (a pair's column kept whole), the
// master section stands right of the last one and the window is as wide as they are.
TEST_F(MixerWindowTest, TheMixerOpensWithoutEmptyStripColumns) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    struct Case {
        int32_t tracks, shown;
        bool scrolls;
    } cases[] = {{1, 2, false}, {3, 4, false}, {4, 4, false}, {6, 6, false}, {11, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        const std::string name = "columns" + std::to_string(c.tracks) + ".VIP";
        ProjektRequest r = qortest::VirtualProjectRequest(name.c_str(), c.tracks, kFrames, 44100, folder.c_str());
        r.pr_VisibleTracks = c.tracks;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(SaveProjektFile(p, folder + name, 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + name, true, qortest::OpenWindow::Newest);
        ASSERT_NE(v, nullptr);
        Command(kMixerCommand);
        ASSERT_TRUE(IsMixerOpen());
        const SkinMixerGeometry& g = GetSkinMixerGeometry();
        const int32_t strip = g.track_width / 2, fixed = g.head_width + g.tail_width + g.master_width;
        SctrlControl* root = GetProjectMixerWindow(v);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->rf->visibleStrips, c.shown);
        pw::RECT client{};
        pw::GetClientRect(GetMixerWindow(nullptr), &client);
        EXPECT_EQ(client.right, fixed + c.shown * strip);
        SctrlControl* master = FindMixerControl(v, kMasterVolumeFader, 0xffff, 0);
        ASSERT_NE(master, nullptr);
        EXPECT_GE(master->left, g.head_width + c.shown * strip);
        EXPECT_LT(master->left, g.head_width + c.shown * strip + g.master_width);
        SctrlControl* right = FindMixerControl(v, kScrollRight, 0xffff, 0);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ((right->style & SS_INACTIVE) == 0, c.scrolls);
        Command(kMixerCommand);
        ASSERT_FALSE(IsMixerOpen());
    }
}

// With a strip's name button focused, "G" and "U" (and the Group and Ungroup buttons)
// link and unlink the whole strips whose name buttons are selected, in the groups of
// the focused strip, instead of giving the selected buttons a group of their own.
TEST_F(MixerWindowTest, GroupingWithANameButtonFocusedLinksTheWholeStrips) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.Click(Centre(FindMixerControl(v, kTrackInfoButton, 0, 0)), 0, pw::Harness::kCtrl);
    h.Click(Centre(FindMixerControl(v, kTrackInfoButton, 2, 0)), 0, pw::Harness::kCtrl);
    h.Pump();
    pw::SetFocus(GetMixerWindow(nullptr));
    struct Case {
        int32_t id, strip, group, mode;
    } linked[] = {
        {kVolumeFader, 0, 2 * 64 + 13, 4}, {kVolumeFader, 2, 2 * 64 + 13, 4}, {kPanKnob, 0, 2 * 64 + 9, 4},
        {kPanKnob, 2, 2 * 64 + 9, 4},      {kMuteButton, 0, 2 * 64 + 11, 4},  {kSoloButton, 2, 2 * 64 + 10, 4},
        {kVolumeFader, 1, 0, 0},           {kVolumeFader, 3, 0, 0},
    };
    auto expectGroups = [&](bool on) {
        for (const Case& c : linked) {
            SctrlControl* k = FindMixerControl(v, c.id, c.strip, 0);
            ASSERT_NE(k, nullptr) << c.id << " " << c.strip;
            EXPECT_EQ(k->linkGroup, on ? c.group : 0) << c.id << " " << c.strip;
            EXPECT_EQ(k->linkFlags, on ? c.mode : 0) << c.id << " " << c.strip;
        }
        for (int32_t s : {0, 2}) EXPECT_EQ(FindMixerControl(v, kTrackInfoButton, s, 0)->linkGroup, 0) << s;
    };
    h.Key('G');
    h.Pump();
    expectGroups(true);
    h.Key('U');
    h.Pump();
    expectGroups(false);
    h.Click(Centre(FindMixerControl(v, kGroupButton, 0xffff, 0)));
    h.Pump();
    expectGroups(true);
    h.Click(Centre(FindMixerControl(v, kUngroupButton, 0xffff, 0)));
    h.Pump();
    expectGroups(false);
}

// A strip's Mute and Solo menus (right clicks) offer the track's own entries in the
// order of the strip's menus, without the program-wide "Global Mute" and "Global Solo".
TEST_F(MixerWindowTest, TheStripsMuteAndSoloMenusOfferTheTracksEntries) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    struct Case {
        int32_t id;
        std::vector<uint32_t> first;
    } cases[] = {{kMuteButton, {33819, 33901, 39757}}, {kSoloButton, {33820, 33827, 39888, 39889, 39890}}};
    for (const Case& c : cases) {
        std::vector<uint32_t> ids;
        h.AnswerModalWith([&](pw::HWND) {
            pw::HMENU m = CurrentTrackedPopup();
            for (int i = 0; m && i < pw::GetMenuItemCount(m); ++i)
                if (const uint32_t id = pw::GetMenuItemID(m, i); id != 0 && id != 0xffffffffu) ids.push_back(id);
            pw::EndMenu();
        });
        h.Click(Centre(FindMixerControl(v, c.id, 1, 0)), 1);
        h.Pump();
        ASSERT_GE(ids.size(), c.first.size()) << c.id;
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(c.first.size())), c.first)
            << c.id;
        for (uint32_t global : {39701u, 39702u}) EXPECT_EQ(std::count(ids.begin(), ids.end(), global), 0) << c.id;
    }
}

// While the inputs are monitored and playback runs, an armed track's input button
// shows the monitoring look (3, where the skin draws it) when its input side takes
// nothing in, the plain look when its input unit does not run, and its armed look
// when the side records; outside monitoring or playback it keeps the armed look.
TEST_F(MixerWindowTest, TheInputButtonShowsTheMonitoringLookWhileMonitoredInputsPlay) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SctrlControl* in = FindMixerControl(v, kTrackInputButton, 1, 0);
    ASSERT_NE(in, nullptr);
    if (!in->image[2]) SctrlLoadImage(in, 2, "mixer_rec_on.bmp");
    SctrlLoadImage(in, 4, "mixer_rec_on.bmp");
    SampleInfo* t = TrackAt(v, 1);
    t->si_TrackFlags |= 0x100u;
    t->si_InputMode = 2;  // the right side
    AudioInUnit* unit = GetTrackInputUnit(t);
    ASSERT_NE(unit, nullptr);
    const int32_t keptState = unit->ru_State, keptRecord = unit->ru_Record[1];
    const int32_t keptRunning = MonitorRunning, keptOpening = MonitorOpening;
    struct Case {
        bool monitored, playing;
        int32_t unitState, records, look;
    } cases[] = {
        {true, true, 768, 0, 3}, {true, true, 768, 1, 1}, {true, true, 0, 0, 0},
        {false, true, 768, 0, 1}, {true, false, 768, 0, 1},
    };
    for (const Case& c : cases) {
        MonitorRunning = MonitorOpening = c.monitored ? 1 : 0;
        unit->ru_State = c.unitState;
        unit->ru_Record[1] = c.records;
        PlaybackActive = c.playing ? 1 : 0;
        UpdateStripInputLabel(v, t, -1);
        PlaybackActive = 0;
        EXPECT_EQ(in->stateValue, c.look) << c.monitored << c.playing << " " << c.unitState << " " << c.records;
    }
    MonitorRunning = keptRunning, MonitorOpening = keptOpening;
    unit->ru_State = keptState, unit->ru_Record[1] = keptRecord;
    t->si_TrackFlags &= ~0x100u;
}

// Dragged by its right edge the mixer shows the strips that fit while the edge moves,
// the window as wide as the edge is; let go, it snaps to whole strip columns.
TEST_F(MixerWindowTest, AnEdgeDraggedSnapsToWholeColumnsWhenLetGo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND w = GetMixerWindow(nullptr);
    SctrlControl* root = GetProjectMixerWindow(v);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t fixed = g.head_width + g.tail_width + g.master_width;
    pw::RECT outer{}, client{};
    pw::GetWindowRect(w, &outer);
    pw::GetClientRect(w, &client);
    // One column (a pair of strips) to start from.
    pw::SetWindowPos(w, nullptr, 0, 0, fixed + g.track_width + (outer.right - outer.left) - client.right,
                     outer.bottom - outer.top, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    h.Pump();
    ASSERT_EQ(root->rf->visibleStrips, 2);
    pw::GetWindowRect(w, &outer);
    const int32_t y = (outer.top + outer.bottom) / 2;
    const pw::POINT edge{outer.right - 1, y};
    struct Step {
        int32_t dx, shown, clientWidth;
    } steps[] = {
        {g.track_width * 3 / 4, 4, fixed + g.track_width + g.track_width * 3 / 4},
        {g.track_width * 5 / 4, 4, fixed + g.track_width + g.track_width * 5 / 4},
        {g.track_width / 4, 2, fixed + g.track_width + g.track_width / 4},
    };
    h.MouseDown(edge);
    for (const Step& s : steps) {
        h.MouseMove(pw::POINT{edge.x + s.dx, y});
        h.Pump();
        pw::GetClientRect(w, &client);
        EXPECT_EQ(root->rf->visibleStrips, s.shown) << s.dx;
        EXPECT_EQ(client.right, s.clientWidth) << s.dx;
    }
    h.MouseMove(pw::POINT{edge.x + g.track_width * 3 / 4, y});
    h.MouseUp(pw::POINT{edge.x + g.track_width * 3 / 4, y});
    h.Pump();
    pw::GetClientRect(w, &client);
    EXPECT_EQ(root->rf->visibleStrips, 4);
    EXPECT_EQ(client.right, fixed + 2 * g.track_width);
}

// A fitted mixer keeps its lower right corner where it is asked to (the surround
// section shown or hidden), else its top-left corner.
TEST_F(MixerWindowTest, AFittedMixerKeepsTheCornerItIsAskedTo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    pw::HWND w = GetMixerWindow(nullptr);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    struct Case {
        int32_t keepCorner, columns;
    } cases[] = {{0, -1}, {1, 1}, {1, -1}, {0, 1}};
    for (const Case& c : cases) {
        pw::SetWindowPos(w, nullptr, 300, 200, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
        h.Pump();
        pw::RECT before{}, client{}, after{};
        pw::GetWindowRect(w, &before);
        pw::GetClientRect(w, &client);
        FitMixerWindow(v, client.right + c.columns * g.track_width, client.bottom, c.keepCorner);
        h.Pump();
        pw::GetWindowRect(w, &after);
        EXPECT_EQ(after.right - after.left, before.right - before.left + c.columns * g.track_width) << c.keepCorner;
        if (c.keepCorner) {
            EXPECT_EQ(after.right, before.right) << c.columns;
            EXPECT_EQ(after.bottom, before.bottom) << c.columns;
        } else {
            EXPECT_EQ(after.left, before.left) << c.columns;
            EXPECT_EQ(after.top, before.top) << c.columns;
        }
    }
}

// Without a skin file the built-in layout hides a band as a skin does: the rows below
// it move up by its height and the window is as high as what it shows, its foot (the
// output buttons) still at the window's lower edge.
TEST_F(MixerWindowTest, TheBuiltInLayoutShrinksByTheBandsItHides) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::filesystem::create_directories(dir.File("bare"));
    SetSkinBitmapsFolder(dir.File("bare") + "/");
    h.AnswerModalKey(pw::VK_RETURN);  // the pictures missing from the folder
    ReloadMixerSkins();
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    h.Pump();
    pw::HWND w = GetMixerWindow(nullptr);
    SctrlControl* root = GetProjectMixerWindow(v);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    ASSERT_GT(g.aux_height, 0);
    const auto clientHeight = [&] {
        pw::RECT r{};
        pw::GetClientRect(w, &r);
        return r.bottom;
    };
    const auto foot = [&] { return FindMixerControl(v, kTrackOutputButton, 1, 0)->bottom; };
    const int32_t height = clientHeight(), footAt = foot();
    ASSERT_LE(footAt, height);
    struct Step {
        int32_t button, less;
        bool knobShown;
    } steps[] = {{kHideAuxButton, g.aux_height + g.aux_height2, false},
                 {kHideInputButton, g.aux_height + g.aux_height2 + g.input_height, false},
                 {kHideAuxButton, g.input_height, true},
                 {kHideInputButton, 0, true}};
    for (const Step& s : steps) {
        h.Click(Centre(FindMixerControl(v, s.button, 0xffff, 0)));
        h.Pump();
        EXPECT_EQ(clientHeight(), height - s.less) << s.button;
        EXPECT_EQ(root->height, height - s.less) << s.button;
        EXPECT_EQ(foot(), footAt - s.less) << s.button;
        SctrlControl* knob = FindMixerControl(v, kAuxKnob, 1, 0);
        EXPECT_EQ(knob && (knob->state & ST_SHOWN), s.knobShown) << s.button;
    }
    Command(kMixerCommand);
    SetSkinBitmapsFolder("");
    ReloadMixerSkins();
    h.Pump();
}

// A one-track view's mixer shows no strips, as it opens and after the user sizes it:
// the master and the tail only, the tracks' hide switch lit.
TEST_F(MixerWindowTest, AOneTrackViewsMixerShowsNoStripsFromTheStart) {
    const std::string wave = qortest::SineWav(dir, "one.wav", kFrames, 2, "440", "0.5");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, wave);
    ASSERT_NE(w, nullptr);
    Command(33890);  // the wave shown as a one-track view
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    ProjektInfo* view = GetMixerProject();
    ASSERT_TRUE(view && (view->pi_Flags & PF_ONEWAVEVIEW));
    pw::HWND mixer = GetMixerWindow(nullptr);
    SctrlControl* root = GetProjectMixerWindow(view);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    const auto clientWidth = [&] {
        pw::RECT r{};
        pw::GetClientRect(mixer, &r);
        return r.right;
    };
    const int32_t opened = clientWidth();
    for (int32_t wider : {0, g.track_width, 2 * g.track_width}) {
        if (wider) {
            pw::RECT outer{};
            pw::GetWindowRect(mixer, &outer);
            pw::SetWindowPos(mixer, nullptr, 0, 0, outer.right - outer.left + wider, outer.bottom - outer.top,
                             pw::SWP_NOMOVE | pw::SWP_NOZORDER);
            h.Pump();
        }
        EXPECT_EQ(root->rf->visibleStrips, 0) << wider;
        EXPECT_EQ(SctrlGetButtonState(root, kHideTracksButton, 0xffff, 0), 1) << wider;
        EXPECT_EQ(clientWidth(), opened) << wider;
    }
    EXPECT_EQ(opened, g.head_width + g.tail_width + g.master_width);
    Command(kMixerCommand);
}

// Scrolled to keep a strip in view, the mixer stays where it is while that strip is
// shown and otherwise makes it the last shown strip (its pair's column with it), or
// the first when it lies to the left.
TEST_F(MixerWindowTest, ScrollingToKeepAStripInViewMovesOnlyAsFarAsNeeded) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    ASSERT_NO_FATAL_FAILURE(NarrowMixerToOneColumn());
    struct Step {
        int32_t strip, keep, first;
    } steps[] = {{1, 1, 0}, {2, 1, 2}, {3, 1, 2}, {2, 1, 2}, {0, 1, 0}, {3, 1, 2}, {1, 0, 0}};
    for (const Step& s : steps) {
        ScrollMixerStrips(v, s.strip, s.keep);
        EXPECT_EQ(GetMixerFirstVisible(v), s.first) << s.strip << " " << s.keep;
    }
}

// The track made current in the arrangement has its strip shown in the open mixer: the
// mixer scrolls only when that strip is out of view, and as far as needed.
TEST_F(MixerWindowTest, TheCurrentTrackOfTheArrangementIsScrolledIntoTheMixer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    ASSERT_NO_FATAL_FAILURE(NarrowMixerToOneColumn());
    struct Step {
        int32_t track, first;
    } steps[] = {{1, 0}, {3, 2}, {2, 2}, {0, 0}, {2, 2}};
    for (const Step& s : steps) {
        SetCurrentTrack(v, s.track, -1, 1);
        h.Pump();
        EXPECT_EQ(GetMixerFirstVisible(v), s.first) << s.track;
    }
}

// The link switch of a pair whose first track has extra channels links the two strips
// but leaves that track's own link bit (its channels' strips' link) as it was.
TEST_F(MixerWindowTest, APairsLinkLeavesTheLinkBitOfATrackWithExtraChannels) {
    SampleInfo* bus = nullptr;
    int32_t busIndex = 0;
    ASSERT_NO_FATAL_FAILURE(MixThroughTheSurroundBus(&bus, &busIndex));
    ASSERT_EQ(busIndex & 1, 0);
    ASSERT_TRUE(GetMixerHooks().insertTracks(v, 2));
    BuildMixerStrips(v);
    h.Pump();
    SampleInfo* after = NextOf(bus);
    ASSERT_NE(after, nullptr);
    ScrollMixerStrips(v, GetProjectMixerWindow(v)->rf->stripCount, 0);
    h.Pump();
    SctrlControl* link = FindMixerControl(v, kTrackLinkButton, busIndex + 1, 0);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->state & ST_SHOWN);
    const uint32_t busFlags = bus->si_MixChannel.mc_Flags;
    for (int32_t on : {1, 0}) {
        h.Advance(1000);
        h.Click(Centre(link));
        h.Pump();
        EXPECT_EQ(bus->si_MixChannel.mc_Flags & 0x1u, busFlags & 0x1u) << on;
        EXPECT_EQ(after->si_MixChannel.mc_Flags & 0x1u, 0u) << on;
        EXPECT_EQ(FindMixerControl(v, kVolumeFader, busIndex + 1, 0)->linkGroup != 0, on == 1) << on;
    }
}

// A send that finds no bus after its track asks for a new AUX bus, except in a project
// that hides all its tracks (a one-track view).
TEST_F(MixerWindowTest, ANewAuxBusIsAskedForOnlyWhereTheTracksAreShown) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    struct Case {
        uint32_t flags;
        int32_t tracks;
    } cases[] = {{PF_ONEWAVEVIEW, 4}, {0, 5}};
    const uint32_t kept = v->pi_Flags;
    for (const Case& c : cases) {
        v->pi_Flags = (kept & ~PF_ONEWAVEVIEW) | c.flags;
        TurnKnob(FindMixerControl(v, kAuxKnob, 0, 0), 0.4);
        h.Pump();
        v->pi_Flags = (v->pi_Flags & ~PF_ONEWAVEVIEW) | (kept & PF_ONEWAVEVIEW);
        int32_t tracks = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) ++tracks;
        EXPECT_EQ(tracks, c.tracks) << c.flags;
        EXPECT_EQ(FindMixerControl(v, kAuxKnob, 0, 0)->value, 0.0) << c.flags;
    }
}

// The refresh of the mixer's switches (after a mute or solo, an undo, a recalled
// snapshot) also sets the master's switches from the master bus flags and the input
// attenuation buttons from the project.
TEST_F(MixerWindowTest, TheSwitchRefreshSetsTheMastersSwitchesAndTheInputAttenuation) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    uint32_t& flags = ProjektMasterBus(v)->bus_Channel.mc_Flags;
    const uint32_t kept = flags;
    struct Case {
        uint32_t bit;
        int32_t id, column;
    } cases[] = {{0x20u, kFxMuteButton, 0},         {0x1u, kMasterLinkButton, 0},     {0x10000000u, kMasterMonoButton, 0},
                 {0x800u, kMasterDirxButton, 0},    {0x1000u, kMasterAuxDirxButton, 0}, {0x2000u, kMasterAuxDirxButton, 1},
                 {0x4000u, kMasterAuxExtButton, 0}, {0x8000u, kMasterAuxExtButton, 1}};
    for (const Case& c : cases) {
        SctrlControl* b = FindMixerControl(v, c.id, 0xffff, c.column);
        ASSERT_NE(b, nullptr) << c.id;
        for (bool on : {true, false}) {
            flags = on ? (kept | c.bit) : (kept & ~c.bit);
            UpdateMixerButtons(v);
            EXPECT_EQ(b->stateValue, on ? 1 : 0) << c.id << " " << c.column;
        }
    }
    flags = kept;
    // The input attenuation chosen elsewhere (a loaded project) lights its button.
    h.Click(Centre(FindMixerControl(v, kInputDbButton, 0xffff, 2)));
    h.Pump();
    for (int32_t k = 0; k < kInputDbChoices; ++k) {
        SctrlControl* b = FindMixerControl(v, kInputDbButton, 0xffff, k);
        b->stateValue = 0;
    }
    UpdateMixerButtons(v);
    for (int32_t k = 0; k < kInputDbChoices; ++k)
        EXPECT_EQ(FindMixerControl(v, kInputDbButton, 0xffff, k)->stateValue, k == 2 ? 1 : 0) << k;
}

// Hiding or showing the master section refreshes every switch of the mixer from the
// project: each strip's plug-in and automation switches, the master's EQ switch from
// its bypass bit, the master's plug-in slot labels and the mixer preset's name.
TEST_F(MixerWindowTest, TheSwitchRefreshSetsEveryStripsSwitchesAndTheMastersLabels) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    uint32_t& track = t1->si_MixChannel.mc_Flags;
    uint32_t& master = ProjektMasterBus(v)->bus_Channel.mc_Flags;
    const uint32_t keptTrack = track, keptMaster = master;
    SctrlControl* hide = FindMixerControl(v, kHideMasterButton, 0xffff, 0);
    SctrlControl* slot = FindMixerControl(v, kMasterPluginSlot, 0xffff, 0);
    SctrlControl* preset = FindMixerControl(v, kMixerPresetButton, 0xffff, 0);
    ASSERT_TRUE(hide && slot && preset);
    const std::string slotText = slot->text, presetText = preset->text;
    for (bool on : {true, false}) {
        track = on ? (keptTrack | 0x800u | 0x100u) : (keptTrack & ~(0x800u | 0x100u));
        master = on ? (keptMaster | 0x400000u) : (keptMaster & ~0x400000u);
        SctrlSetText(slot, "stale", -1, -1);
        SctrlSetText(preset, "stale", -1, -1);
        h.Advance(1000);
        h.Click(Centre(hide));
        h.Pump();
        ASSERT_EQ(GetMasterSectionShown(v), on ? 0 : 1);
        EXPECT_EQ(FindMixerControl(v, kDirxButton, 1, 0)->stateValue, on ? 1 : 0) << on;
        EXPECT_EQ(FindMixerControl(v, kAutoButton, 1, 0)->stateValue, on ? 1 : 0) << on;
        EXPECT_EQ(FindMixerControl(v, kMasterEqButton, 0xffff, 0)->stateValue, on ? 0 : 1) << on;
        EXPECT_EQ(std::string(slot->text), slotText) << on;
        EXPECT_EQ(std::string(preset->text), presetText) << on;
    }
    track = keptTrack, master = keptMaster;
}

// The help text under the mouse names the control or tells its help string from the
// mixer's table: the scroll bar, the mute state and the play switches.
TEST_F(MixerWindowTest, TheHelpTextsOfTheScrollAndStateControlsNameThem) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    struct Case {
        int32_t id;
        const char* name;
    } cases[] = {{kScrollBar, "Scroll"}, {kMuteStateButton, "Indicates any active mute states"}, {kPlayButton, "Play/Stop"}};
    for (const Case& c : cases) {
        SctrlControl* k = FindMixerControl(v, c.id, 0xffff, 0);
        ASSERT_NE(k, nullptr) << c.id;
        EXPECT_NE(BuildControlHelpText(v, k).find(c.name), std::string::npos) << c.id << ": " << BuildControlHelpText(v, k);
    }
}

// A mixer skin with the switch "transport" carries the Transport Console's controls in
// the tail instead of the tail's own Play/Stop, and their help comes from the
// console's rows; without the switch the tail has Play/Stop and none of them.
TEST_F(MixerWindowTest, ATransportSkinPutsTheConsolesControlsIntoTheTail) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    ASSERT_EQ(g.transport, 0);
    SctrlControl* tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_NE(tail, nullptr);
    EXPECT_NE(SctrlFindControl(tail, kPlayButton, 0xffff, 0), nullptr);
    EXPECT_EQ(SctrlFindControl(tail, kTransportStop, 0xffff, 0), nullptr);
    const std::string folder = dir.File("transport");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/mixer.ini") << "[Dialog]\r\ntransport=1\r\n[END_OF_HEADER]\r\n";
    SetSkinBitmapsFolder(folder + "/");
    h.AnswerModalKey(pw::VK_RETURN);  // the pictures missing from the folder, reported once
    ReloadMixerSkins();
    h.Pump();
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_EQ(g.transport, 1);
    tail = FindMixerControl(v, kGroupTail, 0xffff, 0);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(SctrlFindControl(tail, kPlayButton, 0xffff, 0), nullptr);
    for (const int32_t id : {kTransportPlay, kTransportStop, kTransportRecord, kTransportLoop, kTransportPosition})
        EXPECT_NE(SctrlFindControl(tail, id, 0xffff, 0), nullptr) << id;
    SctrlControl* loop = SctrlFindControl(tail, kTransportLoop, 0xffff, 0);
    ASSERT_NE(loop, nullptr);
    EXPECT_NE(BuildControlHelpText(v, loop).find("Loop mode"), std::string::npos) << BuildControlHelpText(v, loop);
    // The console keeps its own controls.
    EXPECT_NE(SctrlFindControl(GetTransportRoot(), kTransportStop, 0xffff, 0), nullptr);
    SetSkinBitmapsFolder("");
    ReloadMixerSkins();
    h.Pump();
}

// The level resets leave the master's volume alone while the project mixes to several
// outputs, and set it to 0 dB in stereo mix mode.
TEST_F(MixerWindowTest, TheLevelResetsKeepAMultiOutputMastersVolume) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Command(kMixerCommand);
    ASSERT_TRUE(IsMixerOpen());
    struct Case {
        int32_t multi;
        int32_t button;
        float expected;
    } cases[] = {{1, kStereoResetButton, 0.5f}, {1, kMonoResetButton, 0.5f},
                 {0, kStereoResetButton, 1.0f}, {0, kMonoResetButton, 1.0f}};
    for (const Case& c : cases) {
        SetSurroundMixMode(v, c.multi);
        SetMasterVolume(v, 0, 0.5f);
        SetMasterVolume(v, 1, 0.5f);
        SctrlControl* button = FindMixerControl(v, c.button, 0xffff, 0);
        ASSERT_NE(button, nullptr);
        h.AnswerModalWith([&](pw::HWND dlg) { h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK))); });
        h.Click(Centre(button));
        h.Pump();
        EXPECT_FLOAT_EQ(GetMasterVolume(v, 0), c.expected) << c.multi << " " << c.button;
        EXPECT_FLOAT_EQ(GetMasterVolume(v, 1), c.expected) << c.multi << " " << c.button;
    }
    SetSurroundMixMode(v, 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
}
