// "Effect Routing" of a track (Track > Effect Routing) in the started program: an FX
// insert switched on from its row is made alone and switched off; the list's keys
// Delete, E and M act on the selected row; the output box offers the submix buses
// after the track and routes the track to the chosen one; new buses are named as
// buses, whichever way the user makes them; the output's "All Tracks" also moves
// the master bus that plays on a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "ScreenshotSupport.h"
#include "app/SongWindowFixture.h"
#include "audio/devices/OutputDevices.h"
#include "platform/audio/WaveDevice.h"
#include "engine/Lists.h"
#include "mixer/MixerHooks.h"
#include "mixer/effects/EffectRouting.h"
#include "mixer/effects/EffectSlots.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/controls/ListViewImages.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/widgets/ColorButton.h"
#include "view/arrangement/Qor4View.h"

namespace pw = plat::win;

namespace effect_routing_rows_test {

constexpr unsigned kRoutingCommand = 33881, kNewSubmixCommand = 33832, kNewAuxCommand = 33833;
constexpr int kList = 1007, kOnOff = 514, kEdit = 858, kOrderAllTracks = 862, kOutput = 859, kAllOutputs = 462;
// The row pictures: off, on, absent insert, folded group, fixed step or unfolded group.
constexpr int kImageOff = 0, kImageOn = 1, kImageAbsent = 3, kImageFolded = 4, kImageFixed = 5;
// The kinds of the seven FX inserts (dehisser first).
constexpr int32_t kInsertKinds[7] = {35, 32, 37, 76, 36, 84, 83};

struct EffectRoutingRowsTest : SongWindowFixture {
    SampleInfo* t0 = nullptr;
    bool expandedBefore = false;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
        expandedBefore = FxInsertsExpanded();
        FxInsertsExpanded() = false;
    }
    void TearDown() override {
        FxInsertsExpanded() = expandedBefore;
        SongWindowFixture::TearDown();
    }
    // Runs the routing of track `track`, does `inside` and ends with `end`.
    void Routing(int track, const std::function<void(pw::HWND)>& inside, int end = pw::IDOK) {
        SetCurrentTrack(v, track, 0, 0);
        h.AnswerModalWith([&, end](pw::HWND dlg) {
            inside(dlg);
            Press(dlg, end);
        });
        Command(kRoutingCommand);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    // The first row whose text holds `part`; -1 none.
    static int Row(pw::HWND dlg, const std::string& part) {
        pw::HWND list = pw::GetDlgItem(dlg, kList);
        const int rows = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < rows; ++r) {
            pw::LVITEM cell;
            pw::SendMessage(list, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(r), reinterpret_cast<pw::LPARAM>(&cell));
            if (cell.text.find(part) != std::string::npos) return r;
        }
        return -1;
    }
    // A click on the row's name (right of its state mark), scrolled into view first.
    void Select(pw::HWND dlg, int row) {
        pw::HWND list = pw::GetDlgItem(dlg, kList);
        pw::SendMessage(list, pw::LVM_ENSUREVISIBLE, static_cast<pw::WPARAM>(row), 0);
        pw::RECT r{};
        pw::SendMessage(list, pw::LVM_GETITEMRECT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&r));
        h.Advance(600);
        h.Click(h.At(list, r.left + 60, (r.top + r.bottom) / 2));
        h.Pump();
    }
    // The row's state picture.
    static int Image(pw::HWND dlg, int row) {
        return static_cast<int>(pw::SendMessage(pw::GetDlgItem(dlg, kList), pw::LVM_GETITEMIMAGE,
                                                static_cast<pw::WPARAM>(row), 0));
    }
    static std::string ComboEntry(pw::HWND dlg, int id, int entry) {
        char text[400] = "";
        pw::SendDlgItemMessage(dlg, id, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(entry), reinterpret_cast<pw::LPARAM>(text));
        return text;
    }
    std::vector<SampleInfo*> Tracks() const {
        std::vector<SampleInfo*> out;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) out.push_back(t);
        return out;
    }
    static int TrackIndex(ProjektInfo* pi, SampleInfo* track) {
        int i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
            if (t == track) return i;
        return -1;
    }
};

// "FX Inserts" expanded with On/Off, then On/Off on the absent dehisser: the track's
// chain holds the dehisser only, switched off, and its row says so.
TEST_F(EffectRoutingRowsTest, AnAbsentInsertSwitchedFromItsRowIsMadeAloneAndOff) {
    for (int32_t kind : kInsertKinds) ASSERT_EQ(GetTrackEffectOfKind(v, t0, kind, false), nullptr) << kind;
    int imageAfter = -1;
    Routing(0, [&](pw::HWND dlg) {
        const int group = Row(dlg, "FX Inserts");
        ASSERT_GE(group, 0);
        Select(dlg, group);
        Press(dlg, kOnOff);
        const int dehisser = Row(dlg, "Dehisser");
        ASSERT_GT(dehisser, group);
        Select(dlg, dehisser);
        Press(dlg, kOnOff);
        imageAfter = Image(dlg, dehisser);
    });
    CAudioEffect* made = GetTrackEffectOfKind(v, t0, 35, false);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->IsOn());
    for (int32_t kind : kInsertKinds)
        if (kind != 35) EXPECT_EQ(GetTrackEffectOfKind(v, t0, kind, false), nullptr) << kind;
    EXPECT_EQ(imageAfter, kImageOff);
}

// The keys of the list, each on the row it acts on: M switches the echo's slot, E
// opens the distortion's editor, Delete removes a present FX insert.
TEST_F(EffectRoutingRowsTest, DeleteEAndMActOnTheSelectedRow) {
    const int32_t echoBefore = GetEffectSlotState(v, t0, 39, -2, 0);
    ASSERT_NE(GetTrackEffectOfKind(v, t0, 37, true), nullptr);
    struct Case {
        unsigned key;
        const char* row;
        bool expand;
        std::function<bool()> done;
    } cases[] = {
        {'M', "Echo/Reverb", false, [&] { return (GetEffectSlotState(v, t0, 39, -2, 0) > 0) != (echoBefore > 0); }},
        {pw::VK_DELETE, "Multiband Dynamics", true, [&] { return GetTrackEffectOfKind(v, t0, 37, false) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        FxInsertsExpanded() = c.expand;
        bool done = false;
        Routing(0, [&](pw::HWND dlg) {
            const int row = Row(dlg, c.row);
            ASSERT_GE(row, 0);
            Select(dlg, row);
            pw::SetFocus(pw::GetDlgItem(dlg, kList));
            h.Key(c.key);
            h.Pump();
            done = c.done();
        });
        EXPECT_TRUE(done);
    }
    // E: the distortion's editor opens over the routing (and is cancelled).
    FxInsertsExpanded() = false;
    std::string editor;
    int modalsInside = -1;
    Routing(0, [&](pw::HWND dlg) {
        const int row = Row(dlg, "Distortion");
        ASSERT_GE(row, 0);
        Select(dlg, row);
        pw::SetFocus(pw::GetDlgItem(dlg, kList));
        const size_t before = h.Modals().size();
        h.AnswerModalWith([&](pw::HWND d) {
            editor = pw::GetWindowString(d);
            pw::SendMessage(d, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        h.Key('E');
        h.Pump();
        modalsInside = static_cast<int>(h.Modals().size() - before);
    });
    EXPECT_EQ(modalsInside, 1);
    EXPECT_NE(editor.find("Distortion"), std::string::npos) << editor;
}

// A submix bus after track 1 is offered below the devices; choosing it routes the
// track there (and "All Tracks" of the output is refused); a device entry takes it
// back.
TEST_F(EffectRoutingRowsTest, TheOutputBoxRoutesTheTrackToALaterSubmixBus) {
    Command(kNewSubmixCommand);
    h.Pump();
    SampleInfo* bus = nullptr;
    for (SampleInfo* t : Tracks())
        if (t->si_BusFlags & ROUTE_BUS) bus = t;
    ASSERT_NE(bus, nullptr);
    ASSERT_GT(TrackIndex(v, bus), 0);
    const int busIndex = TrackIndex(v, bus);
    const int devices = GetNumOutputDevices();
    char want[200];
    std::snprintf(want, sizeof want, "Submix: %s (Track %2d)", bus->si_TrackName, busIndex + 1);
    auto choose = [&](pw::HWND dlg, int entry) {
        pw::SendDlgItemMessage(dlg, kOutput, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kOutput, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, kOutput)));
        h.Pump();
    };
    int entries = -1;
    std::string last;
    bool allOutputsAfter = true;
    Routing(0, [&](pw::HWND dlg) {
        entries = static_cast<int>(pw::SendDlgItemMessage(dlg, kOutput, pw::CB_GETCOUNT, 0, 0));
        last = ComboEntry(dlg, kOutput, entries - 1);
        choose(dlg, devices);
        allOutputsAfter = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kAllOutputs));
    });
    EXPECT_EQ(entries, devices + 1);
    EXPECT_EQ(last, want);
    EXPECT_TRUE(t0->si_BusFlags & ROUTE_TO_BUS);
    EXPECT_EQ(t0->si_OutputTarget, busIndex);
    EXPECT_FALSE(allOutputsAfter);
    // Opened again the bus is the selection; device 0 unroutes the track.
    int shown = -1;
    Routing(0, [&](pw::HWND dlg) {
        shown = static_cast<int>(pw::SendDlgItemMessage(dlg, kOutput, pw::CB_GETCURSEL, 0, 0));
        choose(dlg, 0);
    });
    EXPECT_EQ(shown, devices);
    EXPECT_FALSE(t0->si_BusFlags & ROUTE_TO_BUS);
    EXPECT_EQ(t0->si_OutputDevice, 0);
}

// Each row's picture tells its state (the text is the name alone): the folded and
// unfolded FX inserts, a fixed step, a switch's state, and inserts on, off and absent.
TEST_F(EffectRoutingRowsTest, RowPicturesTellEachStateBesideTheBareName) {
    CAudioEffect* dehisser = GetTrackEffectOfKind(v, t0, 35, true);
    CAudioEffect* multiband = GetTrackEffectOfKind(v, t0, 37, true);
    ASSERT_NE(dehisser, nullptr);
    ASSERT_NE(multiband, nullptr);
    dehisser->SwitchOn(true, false, false);
    dehisser->SetBypass(false, false, false);
    multiband->SwitchOn(false, false, false);
    const int echoImage = GetEffectSlotState(v, t0, 39, -2, 0) > 0 ? kImageOn : kImageOff;
    struct Seen {
        std::string text;
        int image = -1;
    };
    std::vector<std::pair<const char*, Seen>> folded, unfolded;
    const char* const foldedRows[] = {"FX Inserts", "Gain", "Echo/Reverb"};
    const char* const unfoldedRows[] = {"FX Inserts", "Dehisser", "Multiband Dynamics", "Vocoder"};
    auto look = [&](pw::HWND dlg, const char* name) {
        const int row = Row(dlg, name);
        Seen seen;
        if (row < 0) return seen;
        pw::LVITEM cell;
        pw::SendMessage(pw::GetDlgItem(dlg, kList), pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(row),
                        reinterpret_cast<pw::LPARAM>(&cell));
        seen.text = cell.text;
        seen.image = Image(dlg, row);
        return seen;
    };
    Routing(0, [&](pw::HWND dlg) {
        for (const char* name : foldedRows) folded.emplace_back(name, look(dlg, name));
        Select(dlg, Row(dlg, "FX Inserts"));
        Press(dlg, kOnOff);
        for (const char* name : unfoldedRows) unfolded.emplace_back(name, look(dlg, name));
    });
    const struct {
        const std::vector<std::pair<const char*, Seen>>& seen;
        size_t at;
        const char* text;
        int image;
    } want[] = {
        {folded, 0, "FX Inserts", kImageFolded},       {folded, 1, "Gain", kImageFixed},
        {folded, 2, "Echo/Reverb", echoImage},         {unfolded, 0, "FX Inserts", kImageFixed},
        {unfolded, 1, "    Dehisser", kImageOn},       {unfolded, 2, "    Multiband Dynamics", kImageOff},
        {unfolded, 3, "    Vocoder", kImageAbsent},
    };
    for (const auto& w : want) {
        ASSERT_LT(w.at, w.seen.size());
        const Seen& s = w.seen[w.at].second;
        EXPECT_EQ(s.text, w.text) << w.seen[w.at].first;
        EXPECT_EQ(s.image, w.image) << w.seen[w.at].first;
    }
}

// The row moving buttons show the up and down arrows; the group frames and the push
// buttons are drawn in the program's dialog colours (the presets' frame sunken, the
// others etched).
TEST_F(EffectRoutingRowsTest, TheMoveButtonsShowArrowsAndFramesAndButtonsTakeTheDialogColours) {
    plat::gfx::HBITMAP up = nullptr, down = nullptr;
    std::vector<std::pair<int, int>> frames;
    std::vector<int> plainButtons;
    Routing(0, [&](pw::HWND dlg) {
        up = reinterpret_cast<plat::gfx::HBITMAP>(pw::SendDlgItemMessage(dlg, 857, pw::BM_GETIMAGE, pw::IMAGE_ICON, 0));
        down = reinterpret_cast<plat::gfx::HBITMAP>(pw::SendDlgItemMessage(dlg, 117, pw::BM_GETIMAGE, pw::IMAGE_ICON, 0));
        for (int id : {844, 850, 1124, 1125, 1126}) {
            const auto* frame = pw::FindWindowHook<CColoredFrame>(pw::GetDlgItem(dlg, id));
            frames.emplace_back(id, frame ? frame->style : 0);
        }
        for (int id : {191, 190, 514, 858, 863, 861, 862, 515, 516, 865, 864, 517, 518, 462, 463, 189, 1, 2, 57670})
            if (!pw::FindWindowHook<CColorButton>(pw::GetDlgItem(dlg, id))) plainButtons.push_back(id);
        qortest::Screenshot(h, dlg, "effect-routing-faces", qortest::ShotCheck::Drawn);
    });
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up, plat::res::LoadResBitmap(689));
    EXPECT_EQ(down, plat::res::LoadResBitmap(688));
    EXPECT_EQ(frames, (std::vector<std::pair<int, int>>{{844, 4}, {850, 1}, {1124, 1}, {1125, 1}, {1126, 1}}));
    EXPECT_EQ(plainButtons, std::vector<int>{});
}

// On/Off of an insert row: one that is on goes off whether or not it is bypassed; one
// that is off comes on and unbypassed.
TEST_F(EffectRoutingRowsTest, OnOffOfAnInsertSwitchesOffOneThatIsOnAndBypassed) {
    CAudioEffect* e = GetTrackEffectOfKind(v, t0, 35, true);
    ASSERT_NE(e, nullptr);
    const struct {
        bool on, bypassed, onAfter, bypassedAfter;
    } cases[] = {
        {true, true, false, true},
        {true, false, false, false},
        {false, true, true, false},
        {false, false, true, false},
    };
    FxInsertsExpanded() = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "on " << c.on << ", bypassed " << c.bypassed);
        e->SwitchOn(c.on, false, false);
        e->SetBypass(c.bypassed, false, false);
        Routing(0, [&](pw::HWND dlg) {
            const int row = Row(dlg, "Dehisser");
            ASSERT_GE(row, 0);
            Select(dlg, row);
            Press(dlg, kOnOff);
        });
        ASSERT_EQ(GetTrackEffectOfKind(v, t0, 35, false), e);
        EXPECT_EQ(e->IsOn(), c.onAfter);
        EXPECT_EQ(e->IsBypassed(), c.bypassedAfter);
    }
}

// "All Tracks" of the effect order gives the order to every other track, also to one
// with further output channels.
TEST_F(EffectRoutingRowsTest, AllTracksOfTheOrderReachesATrackWithFurtherChannels) {
    const std::vector<SampleInfo*> tracks = Tracks();
    ASSERT_GE(tracks.size(), 2u);
    SampleInfo* wide = tracks[1];
    const uint8_t order[20] = {39, 72, 75, 70, 4, 69, 2, 200, 74, 71, 38, 73};
    std::memcpy(t0->si_MixChannel.mc_EffectOrder, order, 20);
    std::memset(wide->si_MixChannel.mc_EffectOrder, 0, 20);
    wide->si_ChannelCount = 2;
    Routing(0, [&](pw::HWND dlg) { Press(dlg, kOrderAllTracks); });
    wide->si_ChannelCount = 0;
    for (SampleInfo* t : tracks)
        EXPECT_EQ(std::memcmp(t->si_MixChannel.mc_EffectOrder, order, 20), 0) << TrackIndex(v, t);
}

// A plug-in insert command that reaches the dialog of a track inserts DirectX
// plug-in (command - 34602) into the track; the commands below it insert nothing.
TEST_F(EffectRoutingRowsTest, APlugInInsertCommandInsertsIntoTheDialogsTrack) {
    MixerHooks& mh = GetMixerHooks();
    const auto kept = mh.insertTrackDxPlugin;
    static std::vector<std::pair<SampleInfo*, int32_t>> inserted;
    inserted.clear();
    mh.insertTrackDxPlugin = [](ProjektInfo*, SampleInfo* track, int32_t number) { inserted.emplace_back(track, number); };
    SampleInfo* second = Tracks().at(1);
    Routing(1, [&](pw::HWND dlg) {
        for (unsigned command : {34600u, 34601u, 34602u, 34605u})
            pw::SendMessage(dlg, pw::WM_COMMAND, command, 0);
        h.Pump();
    });
    mh.insertTrackDxPlugin = kept;
    const std::vector<std::pair<SampleInfo*, int32_t>> want = {{second, 0}, {second, 3}};
    EXPECT_EQ(inserted, want);
}

// The captions name where the dialog was opened from, and an insert's editor opened
// from a track's rows names that track.
TEST_F(EffectRoutingRowsTest, CaptionsNameTheOwnerAndAnInsertEditorNamesTheTrack) {
    SampleInfo* second = Tracks().at(1);
    ASSERT_NE(GetTrackEffectOfKind(v, second, 35, true), nullptr);
    FxInsertsExpanded() = true;
    std::string trackCaption, editorCaption;
    Routing(1, [&](pw::HWND dlg) {
        trackCaption = pw::GetWindowString(dlg);
        const int row = Row(dlg, "Dehisser");
        ASSERT_GE(row, 0);
        Select(dlg, row);
        h.AnswerModalWith([&](pw::HWND d) {
            editorCaption = pw::GetWindowString(d);
            pw::SendMessage(d, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        Press(dlg, kEdit);
    });
    EXPECT_EQ(trackCaption, "Effect Routing - Mixer Track 2");
    EXPECT_EQ(editorCaption, "Dehisser - Mixer Track 2");
    for (const auto& [batch, want] : {std::pair{false, "Effect Routing - Mixer Master"},
                                      std::pair{true, "Effect Setup for Batch Processing"}}) {
        std::string caption;
        h.AnswerModalWith([&](pw::HWND dlg) {
            caption = pw::GetWindowString(dlg);
            Press(dlg, pw::IDCANCEL);
        });
        EditMasterEffectOrder(v, 0, batch);
        h.Pump();
        EXPECT_EQ(caption, want);
    }
}

// Track > New Submix Bus, Track > New AUX Bus and "New AUX Bus" of a track's AUX send
// routing (opened from the routing's "AUX Send (Pre)" row): each new bus carries the
// name of its kind and number.
// The output box is filled as the track's properties fill theirs: its drop-down is
// widened to a long bus name, and a track routed to a track that is no bus after it
// shows its output device (clamped to the list) instead of no selection.
TEST_F(EffectRoutingRowsTest, TheOutputBoxIsWidenedAndAnUnlistedBusShowsTheDevice) {
    Command(kNewSubmixCommand);
    h.Pump();
    SampleInfo* bus = nullptr;
    for (SampleInfo* t : Tracks())
        if (t->si_BusFlags & ROUTE_BUS) bus = t;
    ASSERT_NE(bus, nullptr);
    std::snprintf(bus->si_TrackName, sizeof bus->si_TrackName, "%s", "A submix bus with a name far wider than its box");
    const int devices = GetNumOutputDevices();
    struct Case {
        bool routed;
        int32_t target, device;
        int selection;
    };
    const Case cases[] = {{false, 0, 0, 0}, {true, 0, devices - 1, devices - 1}, {true, 0, devices + 5, devices - 1}};
    for (const Case& c : cases) {
        t0->si_BusFlags = c.routed ? (t0->si_BusFlags | ROUTE_TO_BUS) : (t0->si_BusFlags & ~ROUTE_TO_BUS);
        t0->si_OutputTarget = c.target;  // the track itself: no bus after it
        t0->si_OutputDevice = c.device;
        int shown = -2, dropped = 0, width = 0;
        Routing(0, [&](pw::HWND dlg) {
            pw::HWND box = pw::GetDlgItem(dlg, kOutput);
            shown = static_cast<int>(pw::SendMessage(box, pw::CB_GETCURSEL, 0, 0));
            dropped = static_cast<int>(pw::SendMessage(box, pw::CB_GETDROPPEDWIDTH, 0, 0));
            pw::RECT r{};
            pw::GetWindowRect(box, &r);
            width = r.right - r.left;
        }, pw::IDCANCEL);
        EXPECT_EQ(shown, c.selection) << c.routed << " " << c.device;
        EXPECT_GT(dropped, width) << c.routed << " " << c.device;
    }
    t0->si_BusFlags &= ~ROUTE_TO_BUS;
    t0->si_OutputDevice = 0;
}

TEST_F(EffectRoutingRowsTest, NewBusesAreNamedByTheirKindAndNumber) {
    const struct {
        const char* how;
        std::function<void()> make;
        const char* name;
    } cases[] = {
        {"submix command", [&] { Command(kNewSubmixCommand); }, "Bus  1"},
        {"AUX command", [&] { Command(kNewAuxCommand); }, "AUX  1"},
        {"AUX send routing",
         [&] {
             Routing(0, [&](pw::HWND dlg) {
                 const int row = Row(dlg, "AUX Send (Pre)");
                 ASSERT_GE(row, 0);
                 Select(dlg, row);
                 h.AnswerModalWith([&](pw::HWND sends) {
                     Press(sends, 1081);  // "New AUX Bus"
                     Press(sends, pw::IDOK);
                 });
                 Press(dlg, kEdit);
             });
         },
         "AUX  2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::vector<SampleInfo*> before = Tracks();
        c.make();
        h.Pump();
        const std::vector<SampleInfo*> after = Tracks();
        ASSERT_EQ(after.size(), before.size() + 1);
        SampleInfo* made = nullptr;
        for (SampleInfo* t : after)
            if (std::find(before.begin(), before.end(), t) == before.end()) made = t;
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->si_TrackName, c.name);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// With two output devices: track 1 set to the second one and "All Tracks" of the
// output: every track and the master bus (which plays on a device) take it.
struct EffectRoutingTwoDevicesTest : AppInstanceFixture {
    ProjektInfo* v = nullptr;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        ASSERT_TRUE(InitInstance(options));
        v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
        ASSERT_NE(v, nullptr);
    }
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
};

TEST_F(EffectRoutingTwoDevicesTest, AllTracksOfTheOutputGivesEveryTrackAndThePlayingMasterTheDevice) {
    ASSERT_EQ(GetNumOutputDevices(), 2);
    ASSERT_NE(v->pi_MasterBus, nullptr);
    ASSERT_EQ(v->pi_MasterBus->bus_Output, 0);
    SetCurrentTrack(v, 0, 0, 0);
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SendDlgItemMessage(dlg, kOutput, pw::CB_SETCURSEL, 1, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kOutput, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, kOutput)));
        h.Pump();
        Press(dlg, kAllOutputs);
        Press(dlg, pw::IDOK);
    });
    Command(kRoutingCommand);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
        EXPECT_EQ(t->si_OutputDevice, 1) << t->si_TrackName;
        EXPECT_FALSE(t->si_BusFlags & ROUTE_TO_BUS) << t->si_TrackName;
    }
    EXPECT_EQ(v->pi_MasterBus->bus_Output, 1);
}

}  // namespace effect_routing_rows_test
