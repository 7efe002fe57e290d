// The track properties dialog through the program, headless, with two null output
// devices and the audio variant configured: the head's name field opens the dialog
// on its track; a name, an output and "Track/Dev +" walk to the next track with the
// next output side; OK writes the tracks and the saved project keeps names and outputs. Cancel
// puts the remembered folders back; the record-name schemes and the mono/stereo
// record lists follow the track.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "app/commands/DocCommandHooks.h"
#include "app/plugins/ChainEditor.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/tracks/TrackInfo.h"
#include "app/tracks/TrackMidiSide.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/ChannelEffects.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "engine/SharedTypes.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/TrackStateBits.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"

using namespace plat::win;

namespace {

std::string TiCaption(HWND h) {
    char b[200] = {};
    GetWindowText(h, b, sizeof b);
    return b;
}

std::string TiText(HWND dlg, int id) {
    char b[300] = {};
    GetWindowText(GetDlgItem(dlg, id), b, sizeof b);
    return b;
}

// song4.VIP: four mono tracks, each with one object of a sine.
std::string BuildTrackInfoVip(const qortest::ScratchDir& dir) {
    const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", 44100, 1, "440", "0.4"));
    ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    EXPECT_NE(wa, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("song4.VIP", 4, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 4;
    ProjektInfo* v = CreateProjekt(&r);
    EXPECT_NE(v, nullptr);
    if (!v || !wa) return {};
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) qortest::AddFixtureObject(t, wa, 0, 44100, 0);
    const std::string path = folder + "song4.VIP";
    EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);
    return path;
}

struct TrackInfoEndToEndTest : SongWindowFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        plat::audio::SelectInputBackend("null:3");
        ASSERT_TRUE(InitInstance(options));
        GetSettings().TrackinfoDlgMode = kTrackInfoAudio;
        v = qortest::OpenFromFileMenu(h, BuildTrackInfoVip(dir), true);
        ASSERT_NE(v, nullptr);
        UpdateProjectWindow(v, 0);
        h.Pump();
    }
    SampleInfo* Track(int i) { return TrackAt(v, i); }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Choose(HWND dlg, int id, int index) {
        SendDlgItemMessage(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    void SetName(HWND dlg, const char* name) { SetDlgItemText(dlg, 1000, name); }
    // Clicks the name field of track i's head; `inside` answers the dialog.
    void OpenFromHead(int i, std::function<void(HWND)> inside) {
        h.AnswerModalWith(inside);
        const HeadControl c = TrackHeadControls(Track(i))[kHeadTrackInfo];
        ASSERT_GT(c.height, 0);
        EXPECT_EQ(TrackHeadButtonDown(v, c.x + c.width / 2, c.y + c.height / 2, HK_LBUTTON), 1);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
};

TEST_F(TrackInfoEndToEndTest, NameOutputAndTrackDevPlusAreWrittenAndSaved) {
    SampleInfo* t0 = Track(0);
    ASSERT_NE(Track(3), nullptr);
    t0->si_InputMode = 1;
    t0->si_MixChannel.mc_Pan = -32768;
    std::vector<std::string> captions;
    int secondOutput = -1;
    OpenFromHead(0, [&](HWND dlg) {
        captions.push_back(TiCaption(dlg));
        if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) h.SavePng(dlg, std::string(shots) + "/track-info-audio.png");
        SetName(dlg, "Bass");
        Choose(dlg, 1010, 1);
        h.AnswerModalWith([&](HWND second) {
            captions.push_back(TiCaption(second));
            secondOutput = static_cast<int>(SendDlgItemMessage(second, 1010, CB_GETCURSEL, 0, 0));
            SetName(second, "Keys");
            Press(second, IDOK);
        });
        Press(dlg, 1018);
    });
    EXPECT_EQ(captions, (std::vector<std::string>{"Track Info (Audio) - Mixer Track 1", "Track Info (Audio) - Mixer Track 2"}));
    EXPECT_EQ(secondOutput, 1);
    EXPECT_STREQ(t0->si_TrackName, "Bass");
    EXPECT_STREQ(Track(1)->si_TrackName, "Keys");
    EXPECT_EQ(t0->si_OutputDevice, 1);
    EXPECT_EQ(Track(1)->si_OutputDevice, 1);
    EXPECT_EQ(Track(1)->si_MixChannel.mc_Pan, 32767);
    EXPECT_EQ(GetCurrentTrackIndex(v), 1);

    // Saved and read back.
    Command(57603);
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("song4.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* b0 = HeadOf<SampleInfo>(&back->pi_TrackList);
    SampleInfo* b1 = NextOf(b0);
    EXPECT_STREQ(b0->si_TrackName, "Bass");
    EXPECT_STREQ(b1->si_TrackName, "Keys");
    EXPECT_EQ(b0->si_OutputDevice, 1);
    EXPECT_EQ(b1->si_OutputDevice, 1);
    EXPECT_EQ(b0->si_MixChannel.mc_Pan, -32768);
    EXPECT_EQ(b1->si_MixChannel.mc_Pan, 32767);
    DeleteProjekt(back);
}

TEST_F(TrackInfoEndToEndTest, CancelRestoresFoldersAndKeepsTheName) {
    const std::string before = GetFileKindFolder(31, nullptr, nullptr);
    OpenFromHead(2, [&](HWND dlg) {
        SetName(dlg, "Gone");
        SetFileKindFolder(31, nullptr, "C:\\elsewhere\\");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(GetFileKindFolder(31, nullptr, nullptr), before);
    EXPECT_STRNE(Track(2)->si_TrackName, "Gone");
}

// Ticking links the track and its partner only: a neighbour the user did not link stays
// unlinked; once both are ticked they are a pair, and unticking clears both.
TEST_F(TrackInfoEndToEndTest, LinkedTracksSetAndClearOnBoth) {
    struct Case {
        int track;
        bool tick;
        uint32_t first, second;  // TS_LINKED of tracks 1 and 2 after OK
    };
    // (The second track of a pair shares the first one's head: the pair is opened there.)
    const Case cases[] = {{0, true, TS_LINKED, 0u}, {1, true, TS_LINKED, TS_LINKED}, {0, false, 0u, 0u},
                          {1, true, 0u, TS_LINKED}, {0, true, TS_LINKED, TS_LINKED}, {0, false, 0u, 0u}};
    for (const Case& c : cases) {
        OpenFromHead(c.track, [&](HWND dlg) {
            CheckDlgButton(dlg, 1001, c.tick ? 1 : 0);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(Track(0)->si_TrackFlags & TS_LINKED, c.first) << c.track << " " << c.tick;
        EXPECT_EQ(Track(1)->si_TrackFlags & TS_LINKED, c.second) << c.track << " " << c.tick;
        EXPECT_EQ(Track(2)->si_TrackFlags & TS_LINKED, 0u) << c.track << " " << c.tick;
    }
}

// A pair keeps its partners when a neighbour is linked or unlinked beside it, also when
// the pair came from a project stored without the link sides (tracks 2 and 3 linked as a
// run); the saved project reads back with the same pairs.
TEST_F(TrackInfoEndToEndTest, LinkingANeighbourKeepsAnExistingPair) {
    struct Case {
        int track;
        bool tick;
        int partners[4];  // each track's partner index after OK, -1 none
    };
    const Case cases[] = {{0, true, {-1, 2, 1, -1}},
                          {3, true, {-1, 2, 1, -1}},
                          {0, false, {-1, 2, 1, -1}},
                          {3, false, {-1, 2, 1, -1}}};
    Track(1)->si_TrackFlags |= TS_LINKED;
    Track(2)->si_TrackFlags |= TS_LINKED;
    auto partners = [](ProjektInfo* p, int out[4]) {
        for (int i = 0; i < 4; ++i) {
            SampleInfo* q = LinkedPartner(p, TrackAt(p, i));
            out[i] = -1;
            for (int j = 0; j < 4; ++j)
                if (q && TrackAt(p, j) == q) out[i] = j;
        }
    };
    for (const Case& c : cases) {
        OpenFromHead(c.track, [&](HWND dlg) {
            CheckDlgButton(dlg, 1001, c.tick ? 1 : 0);
            Press(dlg, IDOK);
        });
        int got[4];
        partners(v, got);
        EXPECT_EQ(std::vector<int>(got, got + 4), std::vector<int>(c.partners, c.partners + 4)) << c.track << " " << c.tick;
        EXPECT_EQ((Track(c.track)->si_TrackFlags & TS_LINKED) != 0, c.tick) << c.track;
    }
    // Tracks 1 and 4 linked alone beside the pair, saved and read back.
    for (int i : {0, 3}) Track(i)->si_TrackFlags |= TS_LINKED;
    Command(57603);
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("song4.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    int got[4];
    partners(back, got);
    EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{-1, 2, 1, -1}));
    DeleteProjekt(back);
}

// The dialog's skinned look: the browse buttons carry the folder icon, the page buttons
// and "rec" are bitmap buttons (the open page pushed), and "rec" tells a MIDI-armed
// track (its second face) from an audio-armed one; clicking it arms the track.
TEST_F(TrackInfoEndToEndTest, SkinnedButtonsShowThePageAndTheRecordReadyKind) {
    using plat::gfx::RGB;
    constexpr COLORREF kUp = RGB(0xD4, 0xD0, 0xC8), kDown = RGB(0xA8, 0xA8, 0xA8);
    constexpr COLORREF kOff = RGB(0x40, 0x40, 0x40), kAudio = RGB(0xE0, 0, 0), kMidi = RGB(0xE0, 0xA0, 0);
    struct Case {
        uint32_t flags;
        COLORREF lamp;
        unsigned checked;
        int page;             // the pushed page button: a MIDI-recording track opens the MIDI page
        COLORREF afterClick;  // the lamp once "rec" was clicked (CLR_NONE: not clicked)
    };
    const Case cases[] = {{0u, kOff, 0u, 1031, kAudio},
                          {TS_RECORD, kAudio, 1u, 1031, kOff},
                          {TS_MIDIRECORD, kMidi, 1u, 1032, plat::gfx::CLR_NONE}};
    for (const Case& c : cases) {
        // The record type first (a MIDI-armed track records MIDI), then the armed state.
        if (c.flags & TS_MIDIRECORD) SetTrackRecordMidi(v, Track(0), 0);
        else SetTrackRecordAudio(v, Track(0), 0);
        Track(0)->si_TrackFlags = (Track(0)->si_TrackFlags & ~(TS_RECORD | TS_MIDIRECORD)) | c.flags;
        OpenFromHead(0, [&](HWND dlg) {
            h.Paint();
            for (int id : {1021, 1023})
                if (GetDlgItem(dlg, id)) EXPECT_NE(SendDlgItemMessage(dlg, id, BM_GETIMAGE, IMAGE_ICON, 0), 0) << id;
            EXPECT_EQ(GetDlgItem(dlg, 1021) != nullptr, c.page == 1031);
            for (int id : {1030, 1031, 1032}) EXPECT_EQ(h.Pixel(GetDlgItem(dlg, id), 2, 2), id == c.page ? kDown : kUp) << id;
            HWND rec = GetDlgItem(dlg, 1027);
            RECT r{};
            GetClientRect(rec, &r);
            const int32_t lampSize = std::max<int32_t>(3, r.bottom / 3);
            const POINT lamp{3 + lampSize / 2, r.bottom / 2};
            EXPECT_EQ(h.Pixel(rec, lamp.x, lamp.y), c.lamp) << c.flags;
            EXPECT_EQ(IsDlgButtonChecked(dlg, 1027), c.checked) << c.flags;
            if (c.afterClick != plat::gfx::CLR_NONE) {
                Press(dlg, 1027);
                h.Paint();
                EXPECT_EQ(h.Pixel(rec, lamp.x, lamp.y), c.afterClick) << c.flags;
            }
            Press(dlg, IDCANCEL);
        });
    }
    SetTrackRecordAudio(v, Track(0), 0);
    Track(0)->si_TrackFlags &= ~(TS_RECORD | TS_MIDIRECORD);
}

// "All Tracks" of the playback output: every track and the master (which plays to a
// device) take the track's output, and the master's output label shows it.
TEST_F(TrackInfoEndToEndTest, AllTracksOutputTakesTheMasterAlong) {
    BusRecord* master = GetProjectBus(v, 0);
    ASSERT_NE(master, nullptr);
    master->bus_Output = 0;
    for (int i = 0; i < 4; ++i) Track(i)->si_OutputDevice = 0;
    OpenFromHead(0, [&](HWND dlg) {
        Choose(dlg, 1010, 1);
        Press(dlg, 1011);
        Press(dlg, IDOK);
    });
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Track(i)->si_OutputDevice, 1) << i;
    EXPECT_EQ(master->bus_Output, 1);
    // A master without a device keeps none.
    master->bus_Output = -2;
    OpenFromHead(0, [&](HWND dlg) {
        Choose(dlg, 1010, 0);
        Press(dlg, 1011);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(Track(3)->si_OutputDevice, 0);
    EXPECT_EQ(master->bus_Output, -2);
}

// "Effects/Routing ..." opens the track's effect order and routing and shows the routing
// it leaves; Help opens the program's help over the dialog; the two-channel surround
// switch is offered only while the project has no surround setup switched on.
TEST_F(TrackInfoEndToEndTest, EffectsRoutingHelpAndTheSurroundSwitch) {
    std::vector<std::string> nested;
    bool surroundEnabled = false, allEnabled = true;
    OpenFromHead(0, [&](HWND dlg) {
        surroundEnabled = IsWindowEnabled(GetDlgItem(dlg, 1002));
        h.AnswerModalWith([&](HWND order) {
            nested.push_back(TiCaption(order));
            // The routing chosen there: the track plays into a bus.
            Track(0)->si_OutputTarget = 1;
            Track(0)->si_BusFlags |= ROUTE_TO_BUS;
            SendMessage(order, WM_COMMAND, IDCANCEL, 0);
        });
        ASSERT_NE(GetDlgItem(dlg, 1012), nullptr);
        Press(dlg, 1012);
        allEnabled = IsWindowEnabled(GetDlgItem(dlg, 1011));
        h.AnswerModalWith([&](HWND help) {
            nested.push_back(TiCaption(help));
            SendMessage(help, WM_COMMAND, IDOK, 0);
        });
        ASSERT_NE(GetDlgItem(dlg, 57670), nullptr);
        Press(dlg, 57670);
        h.Pump();
        EXPECT_TRUE(IsWindowVisible(dlg));
        Press(dlg, IDCANCEL);
    });
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_FALSE(nested[0].empty());
    EXPECT_EQ(nested[1], "Qorvane Help");
    EXPECT_TRUE(surroundEnabled);
    EXPECT_FALSE(allEnabled);
    ProjektSurround(v)->SurroundOn = 1;
    OpenFromHead(1, [&](HWND dlg) {
        surroundEnabled = IsWindowEnabled(GetDlgItem(dlg, 1002));
        Press(dlg, IDCANCEL);
    });
    ProjektSurround(v)->SurroundOn = 0;
    EXPECT_FALSE(surroundEnabled);
}

TEST_F(TrackInfoEndToEndTest, RamOnlySwitchesTheShownAndStoredExtension) {
    SampleInfo* t = Track(0);
    std::snprintf(t->si_RecordFileName, sizeof t->si_RecordFileName, "take.HDP");
    std::vector<std::string> shown;
    OpenFromHead(0, [&](HWND dlg) {
        shown.push_back(TiText(dlg, 1020));
        Press(dlg, 1005);
        shown.push_back(TiText(dlg, 1020) + " " + t->si_RecordFileName);
        Press(dlg, 1005);
        shown.push_back(TiText(dlg, 1020) + " " + t->si_RecordFileName);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"take.WAV", "take.RAP take.RAP", "take.WAV take.HDP"}));
}

TEST_F(TrackInfoEndToEndTest, StoredVariantsOpenTheirTemplates) {
    struct Case {
        int32_t stored;
        bool midiTrack;
        const char* caption;
    };
    const Case cases[] = {{2185, false, "Track Info - Mixer Track 1"},
                          {-7, false, "Track Info - Mixer Track 1"},
                          {kTrackInfoAudio, true, "Track Info (MIDI) - Mixer Track 1"},
                          {kTrackInfoMidi, false, "Track Info (Audio) - Mixer Track 1"}};
    for (const Case& c : cases) {
        GetSettings().TrackinfoDlgMode = c.stored;
        Track(0)->si_MidiSettings[2] = c.midiTrack ? 1 : 0;
        std::string caption;
        OpenFromHead(0, [&](HWND dlg) {
            caption = TiCaption(dlg);
            if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR"))
                h.SavePng(dlg, std::string(shots) + "/track-info-" + std::to_string(TrackInfoVariant()) + ".png");
            Press(dlg, IDCANCEL);
        });
        EXPECT_EQ(caption, c.caption) << c.stored;
    }
}

TEST_F(TrackInfoEndToEndTest, RecordSidesAndSubmixBusesInTheLists) {
    SampleInfo* t = Track(0);
    t->si_Channels = 2;
    t->si_InputMode = 1;
    Track(3)->si_BusFlags |= ROUTE_BUS;
    std::snprintf(Track(3)->si_TrackName, sizeof Track(3)->si_TrackName, "Drums");
    int32_t monoInput = -1, monoMode = -1;
    LRESULT sidesListed = 0, wholeListed = 0, wholeSelected = -1;
    std::string lastOutput;
    OpenFromHead(0, [&](HWND dlg) {
        sidesListed = SendDlgItemMessage(dlg, 1013, CB_GETCOUNT, 0, 0);
        Choose(dlg, 1013, 2 * 2 + 1);  // the right channel of input 3
        monoInput = t->si_InputDevice, monoMode = t->si_InputMode;
        Press(dlg, 1016);
        wholeListed = SendDlgItemMessage(dlg, 1013, CB_GETCOUNT, 0, 0);
        wholeSelected = SendDlgItemMessage(dlg, 1013, CB_GETCURSEL, 0, 0);
        const LRESULT n = SendDlgItemMessage(dlg, 1010, CB_GETCOUNT, 0, 0);
        char text[300] = {};
        SendDlgItemMessage(dlg, 1010, CB_GETLBTEXT, static_cast<WPARAM>(n - 1), reinterpret_cast<LPARAM>(text));
        lastOutput = text;
        Press(dlg, IDOK);
    });
    EXPECT_EQ(sidesListed, 6);
    EXPECT_EQ(monoInput, 2);
    EXPECT_EQ(monoMode, 2);
    EXPECT_EQ(t->si_InputMode, 4);
    EXPECT_EQ(wholeListed, 3);
    EXPECT_EQ(wholeSelected, 2);
    EXPECT_EQ(lastOutput, "Submix: Drums (Track  4)");
}

// The MIDI side with two loopback MIDI ports and a fake instrument host: scanned
// "Synth A" and "Synth B", project instruments by slot.
struct TrackInfoMidiTest : TrackInfoEndToEndTest {
    struct Instrument {
        int32_t slot;
        std::string name;
    };
    static inline std::vector<Instrument> project;
    static inline std::vector<int32_t> released;
    static inline int outputMessages = 0;
    TrackMenuHooks saved;
    void SetUp() override {
        plat::midi::ConfigurePorts(2, false);
        TrackInfoEndToEndTest::SetUp();
        GetSettings().TrackinfoDlgMode = kTrackInfoAll;
        GetSettings().MidiDisable = 0;
        project.clear(), released.clear(), outputMessages = 0;
        TrackMenuHooks& hk = GetTrackMenuHooks();
        saved = hk;
        hk.countScannedInstruments = [] { return int32_t{2}; };
        hk.scannedInstrumentName = [](int32_t k) { return std::string(k == 0 ? "Synth A" : "Synth B"); };
        hk.countProjectInstruments = [](ProjektInfo*) { return static_cast<int32_t>(project.size()); };
        // A negative slot is a MIDI-capable effect of a track's list.
        hk.projectInstrumentName = [](ProjektInfo*, int32_t k, bool* onTrack) {
            if (onTrack) *onTrack = project[static_cast<size_t>(k)].slot < 0;
            return project[static_cast<size_t>(k)].name;
        };
        hk.projectInstrumentSlot = [](ProjektInfo*, int32_t k) { return project[static_cast<size_t>(k)].slot; };
        hk.createInstrument = [](ProjektInfo*, SampleInfo*, int32_t k) {
            int32_t slot = 1;
            for (bool taken = true; taken; ++slot) {
                taken = false;
                for (const Instrument& i : project) taken |= i.slot == slot;
                if (!taken) break;
            }
            project.push_back({slot, k == 0 ? "Synth A" : "Synth B"});
            return slot;
        };
        hk.releaseInstrumentSlot = [](ProjektInfo*, int32_t slot) {
            released.push_back(slot);
            std::erase_if(project, [slot](const Instrument& i) { return i.slot == slot; });
        };
        hk.sendTrackMidiOutputMessage = [](ProjektInfo*, SampleInfo*) { ++outputMessages; };
    }
    void TearDown() override {
        GetTrackMenuHooks() = saved;
        TrackInfoEndToEndTest::TearDown();
        plat::midi::ConfigurePorts(0, false);
    }
    static std::vector<std::string> Items(HWND dlg, int id) {
        std::vector<std::string> out;
        const LRESULT n = SendDlgItemMessage(dlg, id, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[300] = {};
            SendDlgItemMessage(dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }
    // Types a text into a field and moves the focus away from it.
    static void Type(HWND dlg, int id, const char* text, uint16_t killFocus) {
        SetDlgItemText(dlg, id, text);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, killFocus), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
};

TEST_F(TrackInfoMidiTest, TypedChannelTransposeProgramAndBanksAreShownAndStored) {
    SampleInfo* t = Track(0);
    struct Case {
        int id;
        uint16_t code;
        const char* typed;
        const char* shown;
        int slot;  // si_MidiSettings word, or -1 program, -2 bank high, -3 bank low
        int32_t stored;
    };
    const Case cases[] = {
        {kMidiOutChannel, CBN_KILLFOCUS, "17", "all", 3, 255},   {kMidiOutChannel, CBN_KILLFOCUS, "5", "5", 3, 4},
        {kMidiOutChannel, CBN_KILLFOCUS, "x", "all", 3, 255},    {kMidiTranspose, EN_KILLFOCUS, "200", "+127", 6, 127},
        {kMidiTranspose, EN_KILLFOCUS, "-300", "-127", 6, -127}, {kMidiTranspose, EN_KILLFOCUS, "0", "0", 6, 0},
        {kMidiTranspose, EN_KILLFOCUS, "1", "+1", 6, 1},         {kMidiProgram, CBN_KILLFOCUS, "5", "5 Electric Piano 1", -1, 4},
        {kMidiProgram, CBN_KILLFOCUS, "129", "no change", -1, 255}, {kMidiBankHigh, EN_KILLFOCUS, "", "", -2, 255},
        {kMidiBankHigh, EN_KILLFOCUS, "64", "64", -2, 64},       {kMidiBankLow, EN_KILLFOCUS, "128", "", -3, 255},
        {kMidiBankLow, EN_KILLFOCUS, "0", "0", -3, 0},
    };
    std::vector<std::string> shown;
    std::vector<int32_t> stored;
    OpenFromHead(0, [&](HWND dlg) {
        for (const Case& c : cases) {
            Type(dlg, c.id, c.typed, c.code);
            shown.push_back(TiText(dlg, c.id));
            stored.push_back(c.slot >= 0 ? t->si_MidiSettings[c.slot]
                             : c.slot == -1 ? TrackMidiProgram(t)
                                            : TrackMidiBank(t, c.slot == -2));
        }
        Press(dlg, IDOK);
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(shown[i], cases[i].shown) << cases[i].typed;
        EXPECT_EQ(stored[i], cases[i].stored) << cases[i].typed;
    }
    EXPECT_GE(outputMessages, 3);
}

TEST_F(TrackInfoMidiTest, InputChannelsAndACancelledSplitKeepMaskAndSplit) {
    SampleInfo* t = Track(0);
    t->si_MidiSettings[9] = 0x10;
    t->si_MidiSettings[8] = -60;
    int shownBefore = -1, shownAfterCancel = -1;
    int32_t maskAfterCancel = 0, splitAfterCancel = 0, maskAll = 0, maskThree = 0, splitOk = 0;
    OpenFromHead(0, [&](HWND dlg) {
        shownBefore = static_cast<int>(SendDlgItemMessage(dlg, kMidiInChannel, CB_GETCURSEL, 0, 0));
        h.AnswerModalWith([&](HWND ask) { Press(ask, IDCANCEL); });
        Choose(dlg, kMidiInChannel, 17);
        shownAfterCancel = static_cast<int>(SendDlgItemMessage(dlg, kMidiInChannel, CB_GETCURSEL, 0, 0));
        maskAfterCancel = t->si_MidiSettings[9], splitAfterCancel = t->si_MidiSettings[8];
        Choose(dlg, kMidiInChannel, 0);
        maskAll = t->si_MidiSettings[9];
        Choose(dlg, kMidiInChannel, 3);
        maskThree = t->si_MidiSettings[9];
        h.AnswerModalWith([&](HWND ask) {
            SetDlgItemText(ask, 305, "48");
            Press(ask, IDOK);
        });
        Choose(dlg, kMidiInChannel, 17);
        splitOk = t->si_MidiSettings[8];
        Press(dlg, IDOK);
    });
    EXPECT_EQ(shownBefore, 5);
    EXPECT_EQ(shownAfterCancel, 5);
    EXPECT_EQ(maskAfterCancel, 0x10);
    EXPECT_EQ(splitAfterCancel, -60);
    EXPECT_EQ(maskAll, 0xFFFF);
    EXPECT_EQ(maskThree, 0x4);
    EXPECT_EQ(splitOk, 48);
}

TEST_F(TrackInfoMidiTest, AScannedInstrumentBecomesAProjectInstrumentAndTheOldOneIsReleased) {
    SampleInfo* t = Track(0);
    project.push_back({1, "Synth A"});
    t->si_MidiSettings[4] = 1;
    std::vector<std::string> before, after;
    int selectedAfter = -1;
    OpenFromHead(0, [&](HWND dlg) {
        before = Items(dlg, kMidiPlayDevice);
        Choose(dlg, kMidiPlayDevice, 3);  // "VSTi --: Synth B"
        after = Items(dlg, kMidiPlayDevice);
        selectedAfter = static_cast<int>(SendDlgItemMessage(dlg, kMidiPlayDevice, CB_GETCURSEL, 0, 0));
        Press(dlg, IDOK);
    });
    EXPECT_EQ(before, (std::vector<std::string>{"Loopback 1", "Loopback 2", "VSTi  1: Synth A", "VSTi --: Synth B"}));
    EXPECT_EQ(after, (std::vector<std::string>{"Loopback 1", "Loopback 2", "VSTi  1: Synth B", "VSTi --: Synth A"}));
    EXPECT_EQ(selectedAfter, 2);
    EXPECT_EQ(released, std::vector<int32_t>{1});
    EXPECT_EQ(t->si_MidiSettings[4], 1);
    // A track that plays an instrument records MIDI.
    EXPECT_NE(t->si_MidiSettings[2], 0);

    // Back to a device: the instrument no track uses is released.
    OpenFromHead(0, [&](HWND dlg) {
        Choose(dlg, kMidiPlayDevice, 1);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(t->si_MidiSettings[4], 0);
    EXPECT_EQ(t->si_MidiSettings[1], 1);
    EXPECT_EQ(released, (std::vector<int32_t>{1, 1}));
    EXPECT_TRUE(project.empty());
}

// A MIDI-capable effect in a track's list is listed after the project's instruments
// as "VSTx" with its negative number shown positive; choosing it makes the track play
// it (the number is kept negative), releases nothing and shows it chosen again.
// A track's instrument that is not among the project's instruments is shown by its
// plug-in name: the first scanned instrument of that name is selected; a name no
// scanned instrument has leaves the track's MIDI device selected.
TEST_F(TrackInfoMidiTest, AnInstrumentOutsideTheProjectIsFoundByItsPluginName) {
    static std::string pluginName;
    GetTrackMenuHooks().instrumentName = [](ProjektInfo*, const SampleInfo* t) {
        return t->si_MidiSettings[4] == 5 ? pluginName : std::string();
    };
    project.push_back({1, "Synth A"});
    struct Case {
        const char* name;
        int selection;
    };
    for (const Case& c : {Case{"Synth B", 3}, Case{"Synth C", 1}}) {
        pluginName = c.name;
        Track(0)->si_MidiSettings[4] = 5;
        Track(0)->si_MidiSettings[1] = 1;
        int selection = -1;
        OpenFromHead(0, [&](HWND dlg) {
            selection = static_cast<int>(SendDlgItemMessage(dlg, kMidiPlayDevice, CB_GETCURSEL, 0, 0));
            Press(dlg, IDCANCEL);
        });
        EXPECT_EQ(selection, c.selection) << c.name;
    }
    Track(0)->si_MidiSettings[4] = 0;
}

TEST_F(TrackInfoMidiTest, ATracksMidiEffectIsListedAsVstxAndCanBePlayed) {
    SampleInfo* t = Track(0);
    project = {{1, "Synth A"}, {~0, "Logger"}};
    std::vector<std::string> items;
    int selectedAgain = -1;
    OpenFromHead(0, [&](HWND dlg) {
        items = Items(dlg, kMidiPlayDevice);
        Choose(dlg, kMidiPlayDevice, 3);  // "VSTx  1: Logger"
        Press(dlg, IDOK);
    });
    EXPECT_EQ(items, (std::vector<std::string>{"Loopback 1", "Loopback 2", "VSTi  1: Synth A", "VSTx  1: Logger",
                                               "VSTi --: Synth B"}));
    EXPECT_EQ(t->si_MidiSettings[4], ~0);
    EXPECT_TRUE(released.empty());
    EXPECT_NE(t->si_MidiSettings[2], 0);  // the track records MIDI now
    OpenFromHead(0, [&](HWND dlg) {
        selectedAgain = static_cast<int>(SendDlgItemMessage(dlg, kMidiPlayDevice, CB_GETCURSEL, 0, 0));
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(selectedAgain, 3);
}

TEST_F(TrackInfoMidiTest, LoopbackPortsAreListedAndTheRecordDeviceGoesToBothLinkedTracks) {
    Track(0)->si_TrackFlags |= TS_LINKED;
    Track(1)->si_TrackFlags |= TS_LINKED;
    std::vector<std::string> plays, records;
    std::vector<bool> thru;  // "MIDI Thru active" enabled: audio, after "&MIDI", after "A&udio"
    OpenFromHead(0, [&](HWND dlg) {
        plays = Items(dlg, kMidiPlayDevice);
        records = Items(dlg, kMidiRecordDevice);
        Choose(dlg, kMidiRecordDevice, 1);
        thru.push_back(IsWindowEnabled(GetDlgItem(dlg, kMidiThru)));
        Press(dlg, 1026);
        thru.push_back(IsWindowEnabled(GetDlgItem(dlg, kMidiThru)));
        Press(dlg, 1025);
        thru.push_back(IsWindowEnabled(GetDlgItem(dlg, kMidiThru)));
        Press(dlg, IDOK);
    });
    EXPECT_EQ(thru, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(plays, (std::vector<std::string>{"Loopback 1", "Loopback 2", "VSTi --: Synth A", "VSTi --: Synth B"}));
    EXPECT_EQ(records, (std::vector<std::string>{"Loopback 1", "Loopback 2"}));
    EXPECT_EQ(Track(0)->si_MidiSettings[0], 1);
    EXPECT_EQ(Track(1)->si_MidiSettings[0], 1);
}

TEST_F(TrackInfoMidiTest, MidiDisableOrNoDevicesDisableTheMidiControls) {
    // MidiDisable: every MIDI control and "&MIDI". No device: the device lists, their
    // "All Tracks", the instrument editor and "&MIDI"; the devices become -2.
    std::vector<int> every;
    for (int id = kMidiPlayDevice; id <= kMidiBarsBeats; ++id) every.push_back(id);
    every.push_back(1026);
    // Thru is for MIDI-recording tracks only, and the track now records audio.
    const std::vector<int> devices = {kMidiPlayDevice, kMidiPlayAll,          kMidiRecordDevice, kMidiRecordAll,
                                      kMidiThru,       kMidiInstrumentEditor, 1026};
    struct Case {
        int32_t loopbacks, disable;
        std::vector<int> disabled;
        int32_t out, in, recordMode;
    };
    const Case cases[] = {{2, 1, every, 0, 0, 0}, {0, 0, devices, -2, -2, 0}, {2, 0, {}, 0, 0, 1}};
    for (const Case& c : cases) {
        plat::midi::ConfigurePorts(c.loopbacks, false);
        GetSettings().MidiDisable = c.disable;
        GetTrackMenuHooks().countScannedInstruments = [] { return int32_t{0}; };
        SampleInfo* t = Track(2);
        t->si_MidiSettings[0] = t->si_MidiSettings[1] = 0;
        t->si_MidiSettings[2] = 1;
        std::vector<int> disabled;
        OpenFromHead(2, [&](HWND dlg) {
            for (int id : every)
                if (!IsWindowEnabled(GetDlgItem(dlg, id))) disabled.push_back(id);
            Press(dlg, IDCANCEL);
        });
        EXPECT_EQ(disabled, c.disabled) << c.loopbacks << " " << c.disable;
        EXPECT_EQ(t->si_MidiSettings[1], c.out) << c.loopbacks;
        EXPECT_EQ(t->si_MidiSettings[0], c.in) << c.loopbacks;
        EXPECT_EQ(t->si_MidiSettings[2], c.recordMode) << c.loopbacks;
    }
}

// The program's own instrument hooks over the test plug-in folder (the "sine"
// instrument), with two loopback MIDI ports.
struct TrackInfoInstrumentTest : TrackInfoEndToEndTest {
    void SetUp() override {
        const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
        qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "sine.so' '" + dir.Path() + "/vst/'");
        ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
        plat::midi::ConfigurePorts(2, false);
        TrackInfoEndToEndTest::SetUp();
        GetSettings().TrackinfoDlgMode = kTrackInfoAll;
        GetSettings().MidiDisable = 0;
    }
    void TearDown() override {
        TrackInfoEndToEndTest::TearDown();
        plat::midi::ConfigurePorts(0, false);
        ::unsetenv("VST_PATH");
    }
    // The playback list's selected entry in track i's properties.
    std::string ShownInstrument(int i) {
        std::string shown;
        OpenFromHead(i, [&](HWND dlg) {
            const LRESULT at = SendDlgItemMessage(dlg, kMidiPlayDevice, CB_GETCURSEL, 0, 0);
            char text[300] = {};
            if (at >= 0) SendDlgItemMessage(dlg, kMidiPlayDevice, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
            shown = text;
            Press(dlg, IDCANCEL);
        });
        return shown;
    }
};

// An instrument removed from the project's instruments (the instruments' chain editor,
// opened by the instrument editor command of a track without one) while a track still
// plays it: the track's properties find it by its plug-in name among the scanned
// instruments and show that entry chosen.
TEST_F(TrackInfoInstrumentTest, AnInstrumentRemovedFromTheProjectIsFoundByItsPluginName) {
    int32_t sine = -1;
    char name[64] = {};
    for (int32_t k = 0; GetInstrumentEntry(k, name, sizeof name); ++k)
        if (std::string(name) == "sine") sine = k;
    ASSERT_GE(sine, 0);
    ASSERT_EQ(AddTrackInstrument(v, Track(0), sine, 0x40000), 1);
    EXPECT_EQ(ShownInstrument(0), "VSTi  1: sine");

    ASSERT_NE(GetDocCommandHooks().openInstrumentEditor, nullptr);
    ASSERT_EQ(GetDocCommandHooks().openInstrumentEditor(v, Track(1)), 1);
    h.Pump();
    HWND editor = ChainEditorWindow(nullptr, &v->pi_Instruments);
    ASSERT_NE(editor, nullptr);
    // Row 0 is the list's heading, row 1 the instrument.
    ASSERT_EQ(SendDlgItemMessage(editor, kCeActive, LB_GETCOUNT, 0, 0), 2);
    SendDlgItemMessage(editor, kCeActive, LB_SETCURSEL, 1, 0);
    Press(editor, kCeRemove);
    Press(editor, IDCANCEL);
    ASSERT_EQ(CountPluginSlots(v->pi_Instruments, 0), 0);
    ASSERT_EQ(TrackInstrumentNumber(Track(0)), 1);

    EXPECT_EQ(ShownInstrument(0), "VSTi --: sine");
    // A track that never played it keeps its MIDI device.
    Track(1)->si_MidiSettings[1] = 1;
    EXPECT_EQ(ShownInstrument(1), plat::midi::OutDeviceName(1));
}

// Two project instruments, "sine" on track 1 and "sine6" on track 3, each track taking
// the first output pair of its own; the instruments' chain editor removes one of them.
// The other instrument's track still plays it under its number (its output entry too);
// the removed one's track keeps the plug-in name, and keeps its number only while no
// other instrument holds that slot.
struct TrackInfoTwoInstrumentsTest : TrackInfoInstrumentTest {
    void SetUp() override {
        const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
        qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "sine6.so' '" + dir.Path() + "/vst/'");
        TrackInfoInstrumentTest::SetUp();
    }
    static int32_t OutputTarget(const SampleInfo* t) {
        const SendList* l = TrackInstrumentSends(t);
        return l && l->sl_Count > 0 ? l->sl_Entries[0].se_Target : -2;
    }
};

TEST_F(TrackInfoTwoInstrumentsTest, TracksFollowTheirInstrumentsWhenOneIsRemoved) {
    struct Case {
        int row;  // the editor's row (row 0 is the heading)
        int32_t numberA, numberB;
        const char *shownA, *shownB;
        int32_t targetA, targetB;
    };
    const Case cases[] = {
        {1, 0, 1, "", "VSTi  1: sine6", -1, 1},
        {2, 1, 2, "VSTi  1: sine", "VSTi --: sine6", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        int32_t sine = -1, six = -1;
        char name[64] = {};
        for (int32_t k = 0; GetInstrumentEntry(k, name, sizeof name); ++k)
            (std::string(name) == "sine" ? sine : six) = k;
        ASSERT_GE(sine, 0);
        ASSERT_GE(six, 0);
        ASSERT_EQ(AddTrackInstrument(v, Track(0), sine, 0x40000), 1);
        ASSERT_EQ(AddTrackInstrument(v, Track(2), six, 0x40000), 2);
        ASSERT_EQ(OutputTarget(Track(2)), 2);

        ASSERT_EQ(GetDocCommandHooks().openInstrumentEditor(v, Track(1)), 1);
        h.Pump();
        HWND editor = ChainEditorWindow(nullptr, &v->pi_Instruments);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(SendDlgItemMessage(editor, kCeActive, LB_GETCOUNT, 0, 0), 3);
        SendDlgItemMessage(editor, kCeActive, LB_SETCURSEL, static_cast<WPARAM>(c.row), 0);
        Press(editor, kCeRemove);
        Press(editor, IDCANCEL);
        ASSERT_EQ(CountPluginSlots(v->pi_Instruments, 0), 1);

        EXPECT_EQ(TrackInstrumentNumber(Track(0)), c.numberA);
        EXPECT_EQ(TrackInstrumentNumber(Track(2)), c.numberB);
        EXPECT_EQ(std::string(Track(c.row == 1 ? 0 : 2)->si_InstrumentName), c.row == 1 ? "sine" : "sine6");
        EXPECT_EQ(OutputTarget(Track(0)), c.targetA);
        EXPECT_EQ(OutputTarget(Track(2)), c.targetB);
        if (*c.shownA) EXPECT_EQ(ShownInstrument(0), c.shownA);
        else EXPECT_EQ(ShownInstrument(0).rfind("VSTi", 0), std::string::npos) << ShownInstrument(0);
        EXPECT_EQ(ShownInstrument(2), c.shownB);

        // The next case starts without instruments.
        for (int i : {0, 2}) {
            Track(i)->si_MidiSettings[4] = 0;
            FreeTrackInstrumentSends(Track(i));
        }
        RemovePluginSlots(&v->pi_Instruments, 0, 2 | 4 | 8);
    }
}

}  // namespace

// ---- Pieces without the window ----

TEST(TrackInfoRules, NextOutputAndInput) {
    struct Case {
        int32_t mode, output, pan, outputs;
        int32_t wantOutput, wantPan;
    };
    const Case outs[] = {{1, 0, -32768, 2, 0, 32767}, {2, 0, 32767, 2, 1, -32768}, {2, 1, 32767, 2, 1, -32768},
                         {4, 0, 0, 3, 1, 5}, {1, 1, 0, 2, 1, 5}};
    for (const Case& c : outs) {
        SampleInfo a{}, b{};
        a.si_InputMode = c.mode, a.si_OutputDevice = c.output, a.si_MixChannel.mc_Pan = c.pan;
        b.si_MixChannel.mc_Pan = 5;
        NextTrackOutput(&a, &b, c.outputs);
        EXPECT_EQ(b.si_OutputDevice, c.wantOutput) << c.mode << " " << c.output;
        EXPECT_EQ(b.si_MixChannel.mc_Pan, c.wantPan) << c.mode << " " << c.output;
    }
    struct In {
        int32_t mode, input, inputs, wantMode, wantInput;
    };
    const In ins[] = {{1, 0, 3, 2, 0}, {2, 0, 3, 1, 1}, {2, 2, 3, 1, 2}, {4, 1, 3, 4, 2}, {8, 2, 3, 8, 2}};
    for (const In& c : ins) {
        SampleInfo a{}, b{};
        a.si_InputMode = c.mode, a.si_InputDevice = c.input;
        NextTrackInput(&a, &b, c.inputs);
        EXPECT_EQ(b.si_InputMode, c.wantMode) << c.mode << " " << c.input;
        EXPECT_EQ(b.si_InputDevice, c.wantInput) << c.mode << " " << c.input;
    }
}

TEST(TrackInfoRules, RecordNameSchemes) {
    ProjektInfo pi{};
    std::snprintf(pi.pi_Name, sizeof pi.pi_Name, "C:\\songs\\My song.VIP");
    SampleInfo t{};
    std::snprintf(t.si_TrackName, sizeof t.si_TrackName, "Lead vox.1");
    std::snprintf(t.si_RecordFileName, sizeof t.si_RecordFileName, "take_01.HDP");
    struct Case {
        int command;
        const char* stem;
    };
    const Case cases[] = {{39763, "01_Lead_vox_1"}, {39762, "Lead_vox_1"}, {39761, "take_01"},
                          {39760, "My_song_01"}, {39764, "My_song_Lead_vox_1"}};
    for (const Case& c : cases) EXPECT_EQ(RecordNameStem(c.command, &pi, &t, 1), c.stem) << c.command;
}
