// The application started as `main` starts it, headless, with its own settings file
// in a scratch folder (also its temporary folder). The tear-down ends the instance
// and clears the run flags and the hooks tests commonly replace; a fixture that
// replaces more clears those in its own TearDown after calling this one.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "engine/base/AppServices.h"
#include "platform/audio/WaveDevice.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Window.h"
#include "platform/os/files/Path.h"
#include "storage/project/MixerImages.h"

// A settings file that keeps the Start Wizard away at start-up and says the Transport
// Console was closed at the last exit (the default flags word, 0x24108C03, without
// its bit 0x100000: a first start opens the console).
inline void WriteSettingsWithoutStartWizard(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        // No dither: the cases compare the program's integer output with rounded references.
        std::fputs("[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags=604015619\r\n[Sync]\r\nDitherFlags=1\r\n", f);
        std::fclose(f);
    }
}

struct AppInstanceFixture : ::testing::Test {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    plat::win::Harness h;
    AppOptions options;
    // The audio devices the case found; a case that chose others (a file in its own
    // folder, a null device) goes back to the default ones, which follow QOR_AUDIO and
    // QOR_AUDIO_IN again.
    std::string outputAtStart, inputAtStart;
    void SetUp() override {
        outputAtStart = plat::audio::OutputBackendSpec();
        inputAtStart = plat::audio::InputBackendSpec();
        setenv("TMPDIR", dir.Path().c_str(), 1);
        options.display = "headless";
        options.settingsFile = dir.File("Qor8_E.ini");
        // The Start Wizard stays away unless a test rewrites the file first.
        WriteSettingsWithoutStartWizard(options.settingsFile);
    }
    void TearDown() override {
        ExitInstance();
        GetMainFrameHooks().closeAllProjects = nullptr;
        GetMainTimerHooks() = MainTimerHooks{};
        RunFlags = 0;
        RunFlags2 = 0;
        setenv("TMPDIR", "/tmp", 1);
        if (plat::audio::OutputBackendSpec() != outputAtStart) plat::audio::SelectOutputBackend("");
        if (plat::audio::InputBackendSpec() != inputAtStart) plat::audio::SelectInputBackend("");
    }
    // A menu command sent to the main frame as the user's choice sends it.
    void Command(unsigned id) {
        plat::win::SendMessage(GetMainFrame()->Handle(), plat::win::WM_COMMAND, id, 0);
        h.Pump();
    }
    // Types into an edit of `dlg` as the user does: click, select all, type, Tab; then
    // the clock moves on so that the next click is no double click.
    void TypeAndLeave(plat::win::HWND dlg, int id, const std::string& text) {
        plat::win::HWND edit = plat::win::GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        h.Click(h.Centre(edit));
        h.Pump();
        plat::win::SendMessage(edit, plat::win::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(plat::win::VK_TAB);
        h.Pump();
        h.Advance(600);
    }
    // The null device plays in real time; the window system's clock follows the wall
    // clock until `done` holds (false after 20 s).
    template <class Done>
    bool RunUntil(Done done) {
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t followed = 0;
        while (!done()) {
            const auto real = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
            if (real > 20000) return false;
            if (real > followed) {
                h.Advance(real - followed);
                followed = real;
            }
            h.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// The application started in SetUp (a failed start fails the test there).
struct StartedAppFixture : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ASSERT_TRUE(InitInstance(options));
        // The working mixer images of each test stay in its own folder (the program's
        // folder is shared by the tests that run at the same time).
        SetMixerImageFolder(plat::os::ToWindowsPath(dir.Path()));
    }
};
