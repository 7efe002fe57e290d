// Modal dialogs opened by the mouse from a menu entry that lies over a toolbar button,
// the pointer left resting there past the tooltip delay: the toolbar's tip stays away,
// the dialog keeps its active caption, takes clicks on its controls and closes with
// Escape.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// A menu dialog and where the user reaches it, in pixels from the frame's top-left
// corner: the menu title, the entry (lying over a toolbar button), the entry of its
// sub-menu when it has one; the dialog's caption; a control of the dialog (from the
// dialog's top-left corner) whose click shows: a radio button, a check box, a field or
// the first line of a list, or a push button that is pressed (`press`).
struct MenuDialog {
    const char* path;
    int menuX;
    int entryX, entryY;
    int subX, subY;  // 0: no sub-menu
    const char* caption;
    int controlX, controlY;
    bool press = false;
    // A dialog that opens once this one closes (an export's name dialog after its format
    // dialog, whose Cancel keeps the settings as they came), closed with Escape as well.
    const char* then = nullptr;
};

constexpr MenuDialog kMenuDialogs[] = {
    {"Tools > Track Bouncing (internal Mixdown)...", 352, 396, 31, 0, 0, "Trackbouncing", 129, 230},
    {"File > Open Project > HD Wave (*.HDP)...", 17, 56, 31, 281, 31, "Load Wave Project", 30, 64},
    {"File > Open Project > RAM Wave (*.RAP)...", 17, 56, 31, 281, 56, "Load RAM Project", 30, 64},
    {"File > Open Project > Virtual Project (*.VIP)...", 17, 56, 31, 281, 67, "Load Virtual Project", 30, 64},
    {"File > Load Audio file...", 17, 56, 56, 0, 0, "Open Audio File", 30, 64},
    {"File > New Virtual Project...", 17, 56, 67, 0, 0, "Setup for new Project", 28, 227},
    {"Options > Program Preferences > Edit Keyboard Shortcuts and Menu...", 551, 576, 31, 796, 31,
     "Edit Keyboard Shortcuts", 94, 70},
};

// The other dialogs of the menus of a virtual project's window, by menu. Entries
// further down a menu lie over the project window (its hover texts) rather than a
// toolbar button. The file dialogs' control is the first line of their list.
constexpr MenuDialog kFileMenuOpenSaveDialogs[] = {
    {"File > Open Project > Session (*.QOR)...", 16, 56, 31, 281, 85, "Load Session", 30, 64},
    {"File > Open More > Object (*.OBJ)...", 16, 56, 85, 281, 85, "Open Object File", 30, 64},
    {"File > Open More > Table of Content (*.TOC)...", 16, 56, 85, 281, 103, "Load a TCX file", 30, 64},
    {"File > Save Project as...", 16, 56, 139, 0, 0, "Project save as", 30, 64},
    {"File > Save complete VIP in...", 16, 56, 237, 0, 0, "Save complete VIP", 22, 83},
    {"File > Save Project as EDL..", 16, 56, 255, 0, 0, "Save Project as EDL", 30, 64},
    {"File > Rename Project...", 16, 56, 309, 0, 0, "Rename project", 30, 64},
    {"File > Delete Virtual Project (VIP)...", 16, 56, 327, 0, 0, "Delete project", 522, 43, true},
    {"File > Save Session...", 16, 56, 461, 0, 0, "Save Session", 30, 64},
};

constexpr MenuDialog kFileMenuExportDialogs[] = {
    {"File > Export Audio > Wave...", 16, 56, 165, 249, 165, "Choose Wave Codec", 93, 65},
    {"File > Export Audio > MP3...", 16, 56, 165, 249, 183, "Format Settings", 178, 140, false, "Choose name"},
    {"File > Export Audio > MP3 with external Encoder...", 16, 56, 165, 249, 201, "Format Settings", 178, 140, false,
     "Choose name"},
    {"File > Export Audio > MPEG...", 16, 56, 165, 249, 219, "Format Settings", 178, 140, false, "Choose name"},
    {"File > Export Audio > Windows Media...", 16, 56, 165, 249, 237, "Windows Media Export Settings", 363, 55, true},
    {"File > Export Audio > AIFF...", 16, 56, 165, 249, 273, "Choose name for Wave Project", 30, 64},
    {"File > Export Audio > AIFF file with Quicktime...", 16, 56, 165, 249, 291, "Choose name for Wave Project", 30, 64},
    {"File > Export Audio > Ogg Vorbis...", 16, 56, 165, 249, 309, "Format Settings", 21, 251, false, "Choose name"},
    {"File > Export Audio > 32 Bit Float as 16 Bit...", 16, 56, 165, 249, 335, "Export Sample", 30, 64},
    {"File > Export Audio > 32 Bit Float as 20 Bit...", 16, 56, 165, 249, 353, "Export Sample", 30, 64},
    {"File > Export Audio > 32 Bit Float as 24 Bit...", 16, 56, 165, 249, 371, "Export Sample", 30, 64},
};

constexpr MenuDialog kEditViewCdMenuDialogs[] = {
    {"Edit > Insert Silence...", 48, 88, 353, 0, 0, "Value Input", 285, 113, true},
    {"View > Marker with name...", 128, 168, 255, 0, 0, "Marker Name", 255, 110, true},
    {"CD/DVD > Set Pause Time...", 220, 260, 219, 0, 0, "Value Input", 285, 113, true},
    {"CD/DVD > Set Start Pause Time...", 220, 260, 237, 0, 0, "Value Input", 285, 113, true},
    {"CD/DVD > CD Disc Options...", 220, 260, 335, 0, 0, "CD Disc Options", 21, 125},
    {"CD/DVD > CD Track/ Index Manager...", 220, 260, 353, 0, 0, "Marker / CD Index Manager", 331, 163},
    {"CD/DVD > Make CD...", 220, 260, 389, 0, 0, "Make CD", 46, 112},
};

constexpr MenuDialog kToolsTrackPlaybackMenuDialogs[] = {
    {"Tools > Collect project files...", 352, 392, 103, 0, 0, "Collect project files", 178, 65},
    {"Tools > Waveform Generator...", 352, 392, 139, 0, 0, "Waveform Generator", 31, 71},
    {"Tools > SMPTE Generator...", 352, 392, 157, 0, 0, "^Dialog$", 31, 53},
    {"Tools > Text Comments...", 352, 392, 237, 0, 0, "Project Info", 124, 422},
    {"Tools > Project Options...", 352, 392, 255, 0, 0, "Project Options", 193, 106},
    {"Tools > Project Status...", 352, 392, 273, 0, 0, "Project Status", 124, 389},
    {"Tools > Mixer Setup...", 352, 392, 291, 0, 0, "Project Mixer Setup", 367, 104},
    {"Tools > Media Link...", 352, 392, 309, 0, 0, "Media Link", 495, 370, true},
    {"Track > Track Informations...", 394, 434, 129, 0, 0, "Track Info - Mixer Track 1", 412, 41},
    {"Track > MIDI Controllers / VST Automation...", 394, 434, 147, 0, 0,
     "MIDI controller / VST automation curves settings", 247, 137},
    {"Track > Track Routing Dialog...", 394, 434, 513, 0, 0, "Effect Routing - Mixer Track 1", 301, 212, true},
    {"Playback > Record Options...", 493, 533, 657, 0, 0, "Record Parameter", 112, 110},
};

// The Offline Effects menu of a wave project's window, whose commands work on the
// whole wave without a range.
constexpr MenuDialog kWaveOfflineEffectsMenuDialogs[] = {
    {"Offline Effects > Normalize ...", 289, 329, 31, 0, 0, "Normalization", 166, 173},
    {"Offline Effects > Parametric Equalizer...", 289, 329, 67, 0, 0, "Parametric Equalizer", 82, 368},
    {"Offline Effects > Dynamics...", 289, 329, 103, 0, 0, "Compressor / Expander", 499, 404},
    {"Offline Effects > Advanced Dynamics...", 289, 329, 121, 0, 0, "Advanced Dynamics", 657, 46},
    {"Offline Effects > Change Sample Rate...", 289, 329, 247, 0, 0, "Change Sample Rate", 31, 53},
    {"Offline Effects > DirectX / VST Plugins...", 289, 329, 409, 0, 0, "DirectX / VST Plugins", 21, 287},
    {"Offline Effects > Fade In/Out...", 289, 329, 471, 0, 0, "Fade In/Out", 48, 58},
};

// The rest of that menu's dialogs, skinned ones among them; the Stereo Enhancer is
// greyed for a mono wave, Digital Filters asks for a range first. Bit Resolution opens
// its sub-menu.
constexpr MenuDialog kWaveOfflineEffectsMoreDialogs[] = {
    {"Offline Effects > Graphic Equalizer...", 289, 329, 85, 0, 0, "5 Band Equalizer", 599, 398, true},
    {"Offline Effects > Distortion...", 289, 329, 139, 0, 0, "Distortion", 23, 419},
    {"Offline Effects > Ampsimulation...", 289, 329, 157, 0, 0, "Ampsimulation", 420, 441},
    {"Offline Effects > Echo / Delay / Reverb", 289, 329, 175, 0, 0, "Echo / Delay / Reverb", 30, 295},
    {"Offline Effects > Convolution...", 289, 329, 193, 0, 0, "Convolution", 258, 156},
    {"Offline Effects > Room Simulator...", 289, 329, 211, 0, 0, "Room Simulator", 87, 460},
    {"Offline Effects > Resample / Time Stretching...", 289, 329, 229, 0, 0, "Resampling / Time Stretching", 26, 189},
    {"Offline Effects > FFT Filter / Analyzer...", 289, 329, 265, 0, 0, "FFT Filter/ Spectrum Analyser", 168, 457},
    {"Offline Effects > Noise Reduction...", 289, 329, 283, 0, 0, "Noise Reduction", 530, 148},
    {"Offline Effects > Dehissing...", 289, 329, 301, 0, 0, "Dehisser", 158, 317},
    {"Offline Effects > Vocoder...", 289, 329, 337, 0, 0, "Vocoder", 139, 564},
    {"Offline Effects > Declipping...", 289, 329, 355, 0, 0, "Declipping", 22, 338},
    {"Offline Effects > Remove DC Offset...", 289, 329, 373, 0, 0, "Remove DC Offset", 314, 223, true},
    {"Offline Effects > Multi Band Dynamics", 289, 329, 427, 0, 0, "Multiband Dynamics", 148, 605},
    {"Offline Effects > Bit Resolution > Change Bit Resolution...", 289, 329, 641, 500, 641, "Change Bit Resolution", 97,
     93},
};

// The Object menu's dialogs of a virtual project whose one object is selected (its
// entries are greyed without a selection); the object's real-time effects open from
// their sub-menu, which rises to stay on the screen.
constexpr MenuDialog kObjectMenuDialogs[] = {
    {"Object > Duplicate Objects multiple...", 88, 126, 175, 0, 0, "Multiple Object Copy", 20, 204},
    {"Object > Object Background Color...", 88, 126, 291, 0, 0, "Color", 71, 50},
    {"Object > Object Foreground Color...", 88, 126, 309, 0, 0, "Color", 71, 50},
    {"Object > Objectname...", 88, 126, 327, 0, 0, "Object Name", 185, 86, true},
    {"Object > Realtime Effects > Object Dynamics...", 88, 126, 711, 346, 711, "Compressor / Expander", 497, 401},
    {"Object > Realtime Effects > Object FFT Filter...", 88, 126, 711, 346, 745, "FFT Filter Realtime", 717, 360},
    {"Object > Realtime Effects > Object Dehisser...", 88, 126, 711, 346, 763, "Dehisser - Object Editor", 589, 408},
};

// The Range menu's dialogs of a virtual project: Range Bouncing asks for the new
// wave's name.
constexpr MenuDialog kRangeMenuDialogs[] = {
    {"Range > Range Editor...", 171, 211, 399, 0, 0, "Range Editor", 541, 257, true},
    {"Range > Range Bouncing", 171, 211, 515, 0, 0, "Choose name for Wave Project", 30, 64},
};

// The Edit menu of a wave project's window: Remove Silence marks the silences of a wave
// project only and is greyed elsewhere.
constexpr MenuDialog kWaveEditMenuDialogs[] = {
    {"Edit > Remove Silence ", 48, 88, 389, 0, 0, "Remove Silence", 339, 140, true},
};

constexpr MenuDialog kOptionsMenuDialogs[] = {
    {"Options > Advanced Buffer Settings...", 552, 592, 101, 0, 0, "Buffer Settings", 30, 161},
    {"Options > Resampling Quality...", 552, 592, 119, 0, 0, "Resampling Quality", 364, 166, true},
    {"Options > Destructive effect calculation...", 552, 592, 137, 0, 0, "Destructive effect calculation", 448, 257, true},
    {"Options > Undo Definitions...", 552, 592, 155, 0, 0, "Undo Options", 33, 56},
    {"Options > Lock Definitions...", 552, 592, 173, 0, 0, "Object Lock Definition", 28, 44},
    {"Options > Color Setup...", 552, 592, 191, 0, 0, "Colors", 343, 40, true},
    {"Options > VIP Display Mode > Definition...", 552, 592, 227, 767, 227, "Draw Mode / Properties in Virtual Projects", 16, 57},
};

// Whether the pixel shows an active caption (the system's dark blue) rather than the
// grey of an inactive one.
bool ActiveCaption(uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16 & 0xFF), b = static_cast<int>(rgb & 0xFF);
    return b > r + 40;
}

// Opens each dialog of `dialogs` from its menu entry with the mouse in a virtual
// project of one track, leaves the pointer resting on the entry's place past the tip's
// delay, and checks that the dialog keeps its active caption, answers a click on its
// control and closes with Escape.
void ExpectMenuDialogsAlive(const journey::XServer& x, journey::Program& app, const journey::Rect& fr,
                            const MenuDialog* dialogs, size_t count) {
    auto rest = [&](int px, int py, int ms) {
        x.Xdo({"mousemove", std::to_string(fr.x + px - 1), std::to_string(fr.y + py)});
        x.Xdo({"mousemove", "--sync", std::to_string(fr.x + px), std::to_string(fr.y + py)});
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    auto grab = [&] {
        journey::Screen s;
        EXPECT_TRUE(x.Grab(&s));
        return s;
    };
    // The menu bar as the project window's menu shows it: a destructive effect's dialog
    // hides the project window while it runs, and the next menu waits for it back.
    const journey::Screen start = grab();
    auto menuBarBack = [&] {
        const journey::Screen now = grab();
        return now.width > 0 && now.CountDifferences(start, fr.x, fr.y, fr.x + std::min(fr.w, 700), fr.y + 18) == 0;
    };
    // Whether the screen differs from `ref` around a point of the frame (an entry's row).
    auto changedAt = [&](const journey::Screen& ref, int px, int py) {
        const journey::Screen now = grab();
        return now.width > 0 && now.CountDifferences(ref, fr.x + px - 12, fr.y + py - 4, fr.x + px + 12, fr.y + py + 4) > 0;
    };
    for (size_t k = 0; k < count; ++k) {
        const MenuDialog& d = dialogs[k];
        SCOPED_TRACE(d.path);
        ASSERT_TRUE(WaitUntil(menuBarBack, 10)) << "the project window's menu did not come back";
        // Each step of the walk waits for what the screen shows (the menu dropped, the
        // sub-menu opened, the entry lit under the pointer) before the next: on a busy
        // machine a fixed wait lets the click land on the toolbar button below a menu
        // that is not drawn yet.
        const journey::Screen shut = grab();
        x.Click(fr.x + d.menuX, fr.y + 9);
        ASSERT_TRUE(WaitUntil([&] { return changedAt(shut, d.entryX, d.entryY); }, 10)) << "the menu did not drop";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const journey::Screen dropped = grab();
        rest(d.entryX, d.entryY, d.subX ? 800 : 400);
        if (d.subX) {
            // Along the entry's row into the sub-menu first, then to its entry.
            rest(d.subX - 10, d.entryY, 300);
            ASSERT_TRUE(WaitUntil([&] { return changedAt(shut, d.subX, d.subY); }, 10)) << "the sub-menu did not open";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const journey::Screen opened = grab();
            rest(d.subX, d.subY, 400);
            // The sub-menu opens with its first entry lit.
            if (d.subY != d.entryY)
                ASSERT_TRUE(WaitUntil([&] { return changedAt(opened, d.subX, d.subY); }, 10)) << "the entry did not light";
        } else {
            ASSERT_TRUE(WaitUntil([&] { return changedAt(dropped, d.entryX, d.entryY); }, 10)) << "the entry did not light";
        }
        x.Xdo({"click", "1"});
        const std::string dialog = journey::WaitForWindow(x, d.caption, 15);
        ASSERT_FALSE(dialog.empty()) << app.Log();
        // The pointer rests on the entry's place far past the tip's delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const journey::Rect r = journey::WindowRect(x, dialog);
        const journey::Screen before = grab();
        ASSERT_GT(before.width, 0);
        EXPECT_TRUE(ActiveCaption(before.At(r.x + r.w - 60, r.y + 8)))
            << std::hex << before.At(r.x + r.w - 60, r.y + 8) << std::dec << " " << app.Log();
        // The control answers where it lies (a hover text of a window behind would
        // show below the pointer, not on it): a click, or for a push button a press
        // (seen while held, released off it).
        const int cx = r.x + d.controlX, cy = r.y + d.controlY;
        x.Xdo({"mousemove", std::to_string(cx - 1), std::to_string(cy)});
        x.Xdo({"mousemove", "--sync", std::to_string(cx), std::to_string(cy)});
        x.Xdo({"mousedown", "1"});
        if (!d.press) x.Xdo({"mouseup", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const journey::Screen after = grab();
        if (d.press) {
            x.Xdo({"mousemove", "--sync", std::to_string(cx), std::to_string(cy + 40)});
            x.Xdo({"mouseup", "1"});
        }
        EXPECT_GT(after.CountDifferences(before, cx - 8, cy - 6, cx + 9, cy + 7), 0) << app.Log();
        EXPECT_TRUE(ActiveCaption(after.At(r.x + r.w - 60, r.y + 8)));
        x.Key("Escape");
        bool closed = false;
        for (int i = 0; i < 50 && !closed; ++i) {
            closed = journey::WaitForWindow(x, d.caption, 0.1).empty();
            if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(closed) << "Escape left the dialog open " << app.Log();
        if (d.then) {
            ASSERT_FALSE(journey::WaitForWindow(x, d.then, 15).empty()) << app.Log();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            x.Key("Escape");
            EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x, d.then, 0.1).empty(); }, 5))
                << "Escape left " << d.then << " open";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_TRUE(app.Running()) << app.Log();
}

class MenuDialogJourney : public Journey {
protected:
    // The steps' opening: a virtual project of one track of a second's tone, or
    // (`wave`) that tone opened as a wave project.
    void StartWithToneProject(std::unique_ptr<journey::Program>& app, journey::Rect& fr, bool wave = false);
};

void MenuDialogJourney::StartWithToneProject(std::unique_ptr<journey::Program>& app, journey::Rect& fr, bool wave) {
    const std::string tone = dir_.File("tone.wav");
    Sox("-n -r 44100 -c 1 -b 16 " + tone + " synth 1 sine 440 gain -6");
    const std::string list = dir_.File("tips" + std::to_string(::getpid()) + ".edl");
    WriteEditList(list, {tone}, "Track 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n");
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {wave ? tone : list}));
    fr = journey::WindowRect(x_, frame);
}

TEST_F(MenuDialogJourney, AModalDialogOpenedFromAnEntryOverAToolbarButtonStaysAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    ExpectMenuDialogsAlive(x_, *app, fr, kMenuDialogs, std::size(kMenuDialogs));
}

TEST_F(MenuDialogJourney, TheFileMenusOpenAndSaveDialogsStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    ExpectMenuDialogsAlive(x_, *app, fr, kFileMenuOpenSaveDialogs, std::size(kFileMenuOpenSaveDialogs));
}

TEST_F(MenuDialogJourney, TheFileMenusExportDialogsStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    ExpectMenuDialogsAlive(x_, *app, fr, kFileMenuExportDialogs, std::size(kFileMenuExportDialogs));
}

TEST_F(MenuDialogJourney, TheEditViewAndCdMenusDialogsStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    ExpectMenuDialogsAlive(x_, *app, fr, kEditViewCdMenuDialogs, std::size(kEditViewCdMenuDialogs));
}

TEST_F(MenuDialogJourney, TheOptionsMenusDialogsStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    ExpectMenuDialogsAlive(x_, *app, fr, kOptionsMenuDialogs, std::size(kOptionsMenuDialogs));
}

TEST_F(MenuDialogJourney, TheToolsTrackAndPlaybackMenusDialogsStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    ExpectMenuDialogsAlive(x_, *app, fr, kToolsTrackPlaybackMenuDialogs, std::size(kToolsTrackPlaybackMenuDialogs));
}

TEST_F(MenuDialogJourney, TheOfflineEffectsDialogsOfAWaveProjectStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr, true));
    ExpectMenuDialogsAlive(x_, *app, fr, kWaveOfflineEffectsMenuDialogs, std::size(kWaveOfflineEffectsMenuDialogs));
}

TEST_F(MenuDialogJourney, TheOtherOfflineEffectsDialogsOfAWaveProjectStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr, true));
    ExpectMenuDialogsAlive(x_, *app, fr, kWaveOfflineEffectsMoreDialogs, std::size(kWaveOfflineEffectsMoreDialogs));
}

TEST_F(MenuDialogJourney, TheObjectMenusDialogsOfASelectedObjectStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    // A click on the tone's object selects it: it is drawn in the selection's colour.
    journey::Screen before;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(fr.x + 500, fr.y + 400);
    ASSERT_TRUE(WaitUntil(
        [&] {
            journey::Screen now;
            return x_.Grab(&now) && now.CountDifferences(before, fr.x + 400, fr.y + 150, fr.x + 600, fr.y + 240) > 0;
        },
        10))
        << "the object was not selected " << app->Log();
    ExpectMenuDialogsAlive(x_, *app, fr, kObjectMenuDialogs, std::size(kObjectMenuDialogs));
}

TEST_F(MenuDialogJourney, TheRangeMenusDialogsStayAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr));
    ExpectMenuDialogsAlive(x_, *app, fr, kRangeMenuDialogs, std::size(kRangeMenuDialogs));
}

TEST_F(MenuDialogJourney, TheEditMenusRemoveSilenceDialogOfAWaveProjectStaysAliveUnderTheRestingPointer) {
    std::unique_ptr<journey::Program> app;
    journey::Rect fr;
    ASSERT_NO_FATAL_FAILURE(StartWithToneProject(app, fr, true));
    ExpectMenuDialogsAlive(x_, *app, fr, kWaveEditMenuDialogs, std::size(kWaveEditMenuDialogs));
}

}  // namespace
