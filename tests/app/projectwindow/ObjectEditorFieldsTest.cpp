// The object editor's field and command handlers through the program, headless:
// typed volumes, the channel buttons heard in the rendered output of the saved
// project, fade and position fields, loop fields, equalizer and knob entries, the
// source-file field and the MIDI channel rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/bars/ControlBars.h"
#include "app/ObjectEditorFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectModes.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeFormat.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/ObjectRender.h"
#include "engine/signal/ChannelMapFields.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "ui/custom/SmallControls.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

// A stereo source with different tones left and right, one object over all of it
// at 22050 on the only track of a project twice as long.
std::string BuildStereoVip(const qortest::ScratchDir& dir, const std::string& wav) {
    const std::string a = plat::os::ToWindowsPath(wav);
    ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    EXPECT_NE(wa, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("stereo.VIP", 1, 176400, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    r.pr_RequestWord = 1;
    r.pr_Template = 9;
    ProjektInfo* v = CreateProjekt(&r);
    EXPECT_NE(v, nullptr);
    if (!v || !wa) return {};
    qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wa, 22050, 22050 + 88200, 0);
    const std::string path = folder + "stereo.VIP";
    EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);
    return path;
}

std::string Floats(const std::string& file) {
    return qortest::Shell("sox '" + file + "' -t f32 -e floating-point -c 2 - 2>/dev/null");
}

struct EditorFixture : ObjectEditorFixture {
    void Start(const std::string& vip) {
        v = qortest::OpenFromFileMenu(h, vip);
        ASSERT_NE(v, nullptr);
    }
    // The object selected alone, then "&Object Editor...".
    void OpenEditorOn(PlayListEntry* o) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                x->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags |= PLE_SELECTED;
        UpdateProjectWindow(v, 0);
        h.Pump();
        Command(32973);
        ASSERT_NE(Editor(), nullptr);
    }
    // The user clicks into the field, selects its text, types and leaves it with Tab.
    void Type(int id, const std::string& text, uint32_t mods = Harness::kNone) {
        HWND e = Item(id);
        ASSERT_NE(e, nullptr) << id;
        h.Click(h.Centre(e));
        h.Pump();
        h.Advance(600);
        SendMessage(e, EM_SETSEL, 0, -1);
        if (text.empty()) h.Key(VK_DELETE);
        h.Text(text);
        // With a modifier the user leaves the field by clicking the name field.
        if (mods) h.Click(h.Centre(Item(155)), 0, mods);
        else h.Key(VK_TAB);
        h.Pump();
        h.Advance(600);
    }
    bool Checked(int id) { return SendMessage(Item(id), BM_GETCHECK, 0, 0) == 1; }
    void Knob(int id, int position) {
        SendMessage(Editor()->Handle(), kMsgVekKnobChanged, static_cast<WPARAM>(id), position);
        h.Pump();
    }
};

// Plays the project with the program into a WAV.
bool Play(const qortest::ScratchDir& dir, const std::string& vip, const std::string& wav) {
    const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + wav +
                            "' ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                            "/Qor8_E' --display=headless '" + vip + "' > log.txt 2>&1; echo $?";
    return qortest::Shell(cmd).substr(0, 1) == "0";
}

// Every channel of the program's output equals sox's reference, sample by sample.
void ExpectSameAudio(const std::string& out, const std::string& ref, const char* what) {
    const std::string a = Floats(out), b = Floats(ref);
    ASSERT_GE(a.size(), b.size()) << what;
    const auto* x = reinterpret_cast<const float*>(a.data());
    const auto* y = reinterpret_cast<const float*>(b.data());
    const size_t n = b.size() / 4, m = a.size() / 4;
    double worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = std::fabs(static_cast<double>(x[i]) - y[i]);
        if (d > worst) worst = d, at = i;
    }
    EXPECT_LT(worst, 1e-4) << what << ": frame " << at / 2 << " channel " << at % 2;
    // The object sounds where sox puts it, so this is not a comparison of silences.
    ASSERT_GT(n, 2u * 30001);
    EXPECT_GT(std::fabs(y[2 * 30000]) + std::fabs(y[2 * 30001]), 0.01) << what;
    for (size_t i = n; i < m; ++i) ASSERT_LT(std::fabs(x[i]), 1e-4) << what << ": after the object, value " << i;
}

using ObjectEditorFieldsTest = EditorFixture;

TEST_F(ObjectEditorFieldsTest, TypedVolumeAndChannelButtonsAreHeardInTheSavedProject) {
    const std::string src = dir.File("src.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 2 sine 330 sine 550 vol 0.4 2>&1; echo $?"),
              "0\n");
    Start(BuildStereoVip(dir, src));
    PlayListEntry* o = Object(0, 0);
    OpenEditorOn(o);
    Type(1010, "-6");
    EXPECT_EQ(ple_Volume(o), 32845);
    EXPECT_EQ(Editor()->volumeFader.GetPos(), 70);
    EXPECT_EQ(ItemText(1010), "-6.00");
    ClickItem(109);  // "L<->R"
    EXPECT_TRUE(o->ple_Flags & 0x40000u);
    ClickItem(IDOK);
    EXPECT_EQ(Editor(), nullptr);
    Command(57603);
    const std::string swapped = dir.File("swapped.VIP");
    std::filesystem::copy_file(dir.File("stereo.VIP"), swapped);

    // Swap off again, "Mute R" and "Invert L".
    OpenEditorOn(o);
    ClickItem(109);
    ClickItem(331);
    ClickItem(483);
    EXPECT_EQ(o->ple_Flags & (0x40000u | 0x80u | 0x80000u), 0x80u | 0x80000u);
    ClickItem(IDOK);
    Command(57603);

    const std::string out1 = dir.File("out1.wav"), out2 = dir.File("out2.wav");
    ASSERT_TRUE(Play(dir, swapped, out1)) << qortest::ReadWholeFile(dir.File("log.txt"));
    ASSERT_TRUE(Play(dir, dir.File("stereo.VIP"), out2)) << qortest::ReadWholeFile(dir.File("log.txt"));
    const std::string ref1 = dir.File("ref1.wav"), ref2 = dir.File("ref2.wav");
    ASSERT_EQ(qortest::Shell("sox '" + src + "' -e floating-point -b 32 '" + ref1 +
                             "' remix 2 1 vol -6dB pad 22050s 2>&1; echo $?"),
              "0\n");
    ASSERT_EQ(qortest::Shell("sox '" + src + "' -e floating-point -b 32 '" + ref2 +
                             "' remix 1v-1 0 vol -6dB pad 22050s 2>&1; echo $?"),
              "0\n");
    ExpectSameAudio(out1, ref1, "swapped at -6 dB");
    ExpectSameAudio(out2, ref2, "right muted, left inverted");
}

TEST_F(ObjectEditorFieldsTest, FieldsWriteTheObjectByTheirRules) {
    OpenSong();
    GetSettings().ObjectEditorID = kOeMaxi;
    PlayListEntry* o = Object(1, 0);  // 44100..88200 over a.wav from 22050
    OpenEditorOn(o);
    // Every time field follows a format change of one of them.
    SendMessage(Editor()->Handle(), WM_SMPTE_FORMAT_CHANGED, TF_SAMPLES, 0);
    for (int i : {0, 1, 2, 6, 7, 9}) EXPECT_EQ(Editor()->timeEdits[i].GetTimeFormat(), TF_SAMPLES) << i;

    // Volume: clamped to +-200 dB and to the factors 1..2147418112; not a number is 0 dB.
    const struct {
        const char* text;
        int32_t volume;
        const char* shown;
        int fader;
    } volumes[] = {{"300", 2147418112, "90.31", 110}, {"-300", 1, "-96.33", 0}, {"abc", 65535, "0.00", 90},
                   {"-6", 32845, "-6.00", 70},         {"-20", 6553, "-20.00", 50}};
    for (const auto& c : volumes) {
        Type(1010, c.text);
        EXPECT_EQ(ple_Volume(o), c.volume) << c.text;
        EXPECT_EQ(ItemText(1010), c.shown) << c.text;
        EXPECT_EQ(Editor()->volumeFader.GetPos(), c.fader) << c.text;
    }

    // With Alt a new start trims the start; without, the object moves.
    Type(681, "50000", Harness::kAlt);
    EXPECT_EQ(o->ple_StartZeit, 50000);
    EXPECT_EQ(o->ple_EndZeit, 88200);
    EXPECT_EQ(o->ple_SourceStart, 22050 + 5900);
    Type(681, "30000");
    EXPECT_EQ(o->ple_StartZeit, 30000);
    EXPECT_EQ(o->ple_EndZeit, 68200);
    // Length and end move the end edge; an end before the start is the start.
    Type(682, "20000");
    EXPECT_EQ(o->ple_EndZeit, 50000);
    Type(683, "45000");
    EXPECT_EQ(o->ple_EndZeit, 45000);
    EXPECT_EQ(Editor()->timeEdits[1].GetTime(), 15000);
    // The wave start slides the content inside the object.
    Type(4204, "30000");
    EXPECT_EQ(o->ple_SourceStart, 30000);
    EXPECT_EQ(o->ple_StartZeit, 30000);
    EXPECT_EQ(o->ple_EndZeit, 45000);
    // The nudge field sets the first object move step.
    const int32_t step = GetEditSettings().StepWidths[0];
    Type(726, "1234");
    EXPECT_EQ(GetEditSettings().StepWidths[0], 1234);
    // The range toolbar's step field shows a new step at once.
    const std::string shown = GetWindowString(MoveStepFieldWindow());
    Type(726, "441000");
    EXPECT_EQ(GetEditSettings().StepWidths[0], 441000);
    EXPECT_NE(GetWindowString(MoveStepFieldWindow()), shown);
    GetEditSettings().StepWidths[0] = step;
    // "Back Colour..." also switches object backgrounds on.
    h.AnswerColorDialog(plat::gfx::RGB(10, 20, 30));
    ClickItem(4);
    EXPECT_EQ(o->ple_Colour, plat::gfx::RGB(10, 20, 30));
    EXPECT_TRUE(DrawFlags(v) & 0x10u);
    h.AnswerColorDialog(plat::gfx::RGB(40, 50, 60));
    ClickItem(3);
    EXPECT_EQ(o->ple_ColourWord, plat::gfx::RGB(40, 50, 60));

    // A fade-in longer than allowed becomes the longest allowed; it does not mark
    // the project changed, a fade-out does at once.
    v->pi_ChangeCount = 5;
    const int32_t longest = LimitFadeInChange(o, 1 << 30, 0, 0);
    ASSERT_GT(longest, 0);
    Type(156, "9999999");
    EXPECT_EQ(o->ple_FadeIn, longest);
    EXPECT_EQ(Editor()->timeEdits[6].GetTime(), longest);
    EXPECT_EQ(v->pi_ChangeCount, 5);
    Type(156, "1000");
    EXPECT_EQ(o->ple_FadeIn, 1000);
    Type(154, "2000");
    EXPECT_EQ(o->ple_FadeOut, 2000);
    EXPECT_GT(v->pi_ChangeCount, 5);

    // Without a loop the loop fields are disabled and show 0.
    for (int id : {684, 685, 686}) {
        EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
        EXPECT_EQ(Editor()->timeEdits[3 + id - 684].GetTime(), 0) << id;
    }

    // 0 in an EQ edit of an object without equalizer makes none; a gain makes one.
    ASSERT_EQ(o->ple_Equalizer, nullptr);
    Type(357, "0");
    EXPECT_EQ(o->ple_Equalizer, nullptr);
    EXPECT_EQ(ItemText(357), "Low");
    Type(359, "3.5");  // the top band is the third band of the record
    ASSERT_NE(o->ple_Equalizer, nullptr);
    EXPECT_FLOAT_EQ(static_cast<ObjectEqualizer*>(o->ple_Equalizer)->bands[2].gain, 3.5f);
    EXPECT_TRUE(o->ple_Flags2 & 0x400u);
    // Knobs: EQ 250 is +5.0 dB, stretch 240 "2.00000", pitch 0 "-12.00".
    Knob(472, 250);
    EXPECT_FLOAT_EQ(static_cast<ObjectEqualizer*>(o->ple_Equalizer)->bands[0].gain, 5.0f);
    EXPECT_EQ(ItemText(357), "5.0");
    Knob(1122, 240);
    EXPECT_EQ(ItemText(217), "2.00000");
    Knob(1121, 0);
    EXPECT_EQ(ItemText(218), "-12.00");

    // The switches: EQ "ON", dynamics "ON" and "Lock" toggle their bits and show them.
    const struct {
        int id;
        uint32_t PlayListEntry::*word;
        uint32_t bit;
    } switches[] = {{1828, &PlayListEntry::ple_Flags2, 0x400u},
                    {1829, &PlayListEntry::ple_Flags2, 0x1000u},
                    {303, &PlayListEntry::ple_Flags, PLE_LOCKED}};
    for (const auto& c : switches) {
        const bool before = (o->*c.word & c.bit) != 0;
        ClickItem(c.id);
        EXPECT_NE((o->*c.word & c.bit) != 0, before) << c.id;
        EXPECT_EQ(Checked(c.id), !before) << c.id;
        ClickItem(c.id);
        EXPECT_EQ((o->*c.word & c.bit) != 0, before) << c.id;
    }
    // "Norm." shows the volume the normalization left (a fake that doubles it).
    GetObjectEditorFieldHooks().normalizeObjects = [](ProjektInfo*) { ple_Volume(GetObjectEditorObject()) = 65535 * 2; };
    ClickItem(4382);
    GetObjectEditorFieldHooks().normalizeObjects = nullptr;
    EXPECT_EQ(ItemText(1010), "6.02");
    EXPECT_EQ(Editor()->volumeFader.GetPos(), 110);
}

TEST_F(ObjectEditorFieldsTest, LoopFieldsKeepTheLoopInsideTheSource) {
    OpenSong();
    GetSettings().ObjectEditorID = kOeMaxi;
    PlayListEntry* o = Object(1, 0);  // 44100..88200, source 22050..66150
    OpenEditorOn(o);
    SendMessage(Editor()->Handle(), WM_SMPTE_FORMAT_CHANGED, TF_SAMPLES, 0);
    EXPECT_FALSE(IsWindowEnabled(Item(684)));
    // "Loop on" switches the loop the renderer plays.
    ClickItem(304);
    EXPECT_TRUE(o->ple_Flags & kObjLoop);
    EXPECT_TRUE(Checked(304));
    ple_LoopStart(o) = 30000;
    ple_LoopEnd(o) = 40000;
    Editor()->ShowEnd();
    // Arrangement positions: loop start 44100 + 30000 - 22050.
    EXPECT_TRUE(IsWindowEnabled(Item(684)));
    EXPECT_EQ(Editor()->timeEdits[3].GetTime(), 52050);
    EXPECT_EQ(Editor()->timeEdits[4].GetTime(), 10000);
    EXPECT_EQ(Editor()->timeEdits[5].GetTime(), 62050);
    const struct {
        int id;
        const char* text;
        uint32_t mods;
        int32_t start, end;
    } cases[] = {
        {684, "55000", Harness::kNone, 32950, 42950},  // the loop moves
        {684, "87000", Harness::kNone, 32950, 42950},  // its end would pass the source end: refused
        {684, "50000", Harness::kAlt, 27950, 42950},   // only the start
        {686, "70000", Harness::kNone, 27950, 47950},  // only the end
        {685, "5000", Harness::kNone, 27950, 32950},   // end = start + length
        {685, "2000", Harness::kAlt, 30950, 32950},    // start = end - length
        {686, "60000", Harness::kAlt, 35950, 37950},   // the loop moves to the end
    };
    for (const auto& c : cases) {
        Type(c.id, c.text, c.mods);
        EXPECT_EQ(ple_LoopStart(o), c.start) << c.id << " " << c.text;
        EXPECT_EQ(ple_LoopEnd(o), c.end) << c.id << " " << c.text;
    }
}

TEST_F(ObjectEditorFieldsTest, ATypedSourceFileThatCannotBeOpenedLeavesTheSource) {
    OpenSong();
    GetSettings().ObjectEditorID = kOeMaxi;
    PlayListEntry* o = Object(0, 0);
    ProjektInfo* before = o->ple_Source;
    OpenEditorOn(o);
    const std::string text = dir.File("notes.wav");
    std::ofstream(text) << "these are not samples";
    for (const std::string& name : {plat::os::ToWindowsPath(dir.File("missing.wav")), plat::os::ToWindowsPath(text)}) {
        int shown = 0;
        h.AnswerModalWith([&](HWND dlg) {
            ++shown;
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        Type(4205, name);
        EXPECT_EQ(o->ple_Source, before) << name;
        EXPECT_GE(shown, 1) << name;
        EXPECT_EQ(ItemText(4205), GetObjectSourceName(o)) << name;
    }
}

}  // namespace

namespace {

// The MIDI rows on an object whose source stands for a MIDI file of three tracks.
struct MidiFieldsTest : EditorFixture {
    ProjektInfo* midiSource = nullptr;
    ProjektInfo* realSource = nullptr;
    PlayListEntry* o = nullptr;

    void OpenMidi(int variant) {
        OpenSong();
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("tracks.VIP", 3, 44100, 44100, folder.c_str());
        midiSource = CreateProjekt(&r);
        ASSERT_NE(midiSource, nullptr);
        o = Object(1, 0);
        realSource = o->ple_Source;
        o->ple_Source = midiSource;
        o->ple_Sample->si_Flags |= SF_MIDI;
        GetSettings().ObjectEditorID = variant;
        OpenEditorOn(o);
        ASSERT_EQ(Editor()->TemplateId(), variant);
    }
    void TearDown() override {
        if (GetOpenObjectEditor()) CloseObjectEditor(nullptr, 1);
        if (o) {
            o->ple_Source = realSource;
            o->ple_Sample->si_Flags &= ~SF_MIDI;
        }
        if (midiSource) DeleteProjekt(midiSource);
        EditorFixture::TearDown();
    }
    void Choose(int id, int index) {
        SendMessage(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessage(Editor()->Handle(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
        h.Pump();
    }
    ObjectChannelMap* Map() { return o->ple_ChannelMap; }
};

TEST_F(MidiFieldsTest, TheCompactRowWritesAllSixteenChannels) {
    OpenMidi(kOeMidi);
    // Transpose is clamped to +-127 and shown with its sign.
    const struct {
        const char* typed;
        const char* shown;
        int8_t stored;
    } transposes[] = {{"200", "+127", 127}, {"-200", "-127", -127}, {"5", "+5", 5}, {"x", "+0", 0}};
    for (const auto& c : transposes) {
        Type(2101, c.typed);
        EXPECT_EQ(ItemText(2101), c.shown) << c.typed;
        ASSERT_NE(Map(), nullptr);
        for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(cm_Transpose(Map(), ch), c.stored) << c.typed << " " << ch;
        EXPECT_TRUE(cm_Flags(Map()) & CM_CHANGED);
    }
    // Banks: an empty or invalid entry stores 255 and stays empty.
    const struct {
        const char* typed;
        const char* shown;
        uint8_t stored;
    } banks[] = {{"12", "12", 12}, {"", "", 255}, {"300", "", 255}, {"abc", "", 255}, {"0", "0", 0}};
    for (const auto& c : banks) {
        Type(2301, c.typed);
        EXPECT_EQ(ItemText(2301), c.shown) << c.typed;
        for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(cm_BankHigh(Map(), ch), c.stored) << c.typed << " " << ch;
    }
    Type(2401, "");
    EXPECT_EQ(ItemText(2401), "");
    EXPECT_EQ(cm_BankLow(Map(), 7), 255);

    // Output channel 5 sends every channel to 5; "all" restores the identity.
    cm_SetDirty(Map(), 0);
    Choose(1101, 5 + 1);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(cm_OutChannel(Map(), ch), 4) << ch;
    EXPECT_EQ(cm_Dirty(Map()), 0xFFEF);  // every old output but 5 itself
    Choose(1101, 1);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(cm_OutChannel(Map(), ch), ch) << ch;
    EXPECT_EQ(SendMessage(Item(1101), CB_GETCURSEL, 0, 0), 1);

    // Unticking the channel while linked silences all and marks every output.
    cm_SetDirty(Map(), 0);
    ClickItem(1501);
    EXPECT_FALSE(Checked(1501));
    EXPECT_EQ(cm_ChannelMask(Map()), 0);
    EXPECT_EQ(cm_Dirty(Map()), 0xFFFF);
    ClickItem(1501);
    EXPECT_EQ(cm_ChannelMask(Map()), 0xFFFF);

    // Programs: "no change" is 255.
    Choose(2201, 11);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(cm_Program(Map(), ch), 10) << ch;
    Choose(2201, 0);
    EXPECT_EQ(cm_Program(Map(), 3), 255);

    // A single track: numbers above the source's three tracks become the last one.
    ClickItem(1406);
    EXPECT_EQ(cm_Track(Map()), 0);
    EXPECT_EQ(ItemText(1407), "1");
    EXPECT_TRUE(IsWindowEnabled(Item(1407)));
    Type(1407, "9");
    EXPECT_EQ(cm_Track(Map()), 2);
    EXPECT_EQ(ItemText(1407), "3");
    // OK takes the filter from the dialog once more.
    cm_SetTrack(Map(), 0xFFFF);
    Editor()->TakeMidiTrackFilter();
    EXPECT_EQ(cm_Track(Map()), 2);
    ClickItem(1405);
    EXPECT_EQ(cm_Track(Map()), 0xFFFF);
    EXPECT_EQ(ItemText(1407), "");
    EXPECT_FALSE(IsWindowEnabled(Item(1407)));

    // The options.
    ClickItem(700);
    EXPECT_TRUE(cm_Flags(Map()) & CM_BYPASS);
    ClickItem(587);
    EXPECT_TRUE(cm_Flags(Map()) & CM_MUTE_CONTROLLERS);
    ClickItem(1479);
    EXPECT_TRUE(cm_Flags(Map()) & CM_RELATIVE);
    Choose(1401, 4);
    EXPECT_EQ(cm_Quantize(Map()), 16);

    // The EQ, pan and stretch knobs change nothing in the MIDI editor.
    const int32_t pan = o->ple_Pan;
    const float stretch = o->ple_Stretch;
    Knob(472, 300);
    Knob(1024, 0);
    Knob(1122, 240);
    EXPECT_EQ(o->ple_Equalizer, nullptr);
    EXPECT_EQ(o->ple_Pan, pan);
    EXPECT_EQ(o->ple_Stretch, stretch);
}

TEST_F(MidiFieldsTest, RowsOfTheLargeLayoutAreSetOneByOne) {
    OpenMidi(kOeMidiBig);
    Type(2103, "-3");
    ASSERT_NE(Map(), nullptr);
    EXPECT_EQ(cm_Transpose(Map(), 2), -3);
    EXPECT_EQ(cm_Transpose(Map(), 3), 0);
    EXPECT_EQ(cm_Dirty(Map()), 1u << 2);
    Choose(1104, 9 + 1);  // channel 4 to output 9
    EXPECT_EQ(cm_OutChannel(Map(), 3), 8);
    EXPECT_EQ(cm_OutChannel(Map(), 4), 4);
    ClickItem(1506);
    EXPECT_EQ(cm_ChannelMask(Map()), 0xFFFF & ~(1u << 5));
    Choose(1104, 1);  // "all": the channel's own output again, shown by number
    EXPECT_EQ(cm_OutChannel(Map(), 3), 3);
    EXPECT_EQ(SendMessage(Item(1104), CB_GETCURSEL, 0, 0), 3 + 2);
}

}  // namespace
