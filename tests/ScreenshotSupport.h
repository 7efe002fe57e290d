// Pictures of windows for review: `make screenshots` names a folder in
// QOR_SCREENSHOT_DIR, and tests write the windows they show there as PNG files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gfx/Surface.h"
#include "platform/win/backend/Harness.h"

namespace qortest {

// The screenshot folder, created; empty when no screenshots are asked for.
inline std::string ScreenshotDir() {
    const char* d = std::getenv("QOR_SCREENSHOT_DIR");
    if (!d || !*d) return {};
    std::filesystem::create_directories(d);
    return d;
}

// What a screenshot checks of the window's picture (the whole window, frame included).
enum class ShotCheck {
    None,
    NotEmpty,  // the picture has pixels
    Drawn,     // and more than 500 of them differ from a fill of its bottom middle colour
};

// Paints the window, checks its picture and, with a screenshot folder, writes it
// there as `name`.png.
inline void Screenshot(plat::win::Harness& h, plat::win::HWND w, const std::string& name, ShotCheck check) {
    h.Paint();
    if (check != ShotCheck::None) {
        const plat::gfx::Surface s = h.Snapshot(w, false);
        ASSERT_FALSE(s.Empty()) << name;
        if (check == ShotCheck::Drawn) {
            const plat::gfx::Surface flat(s.Width(), s.Height(), s.GetColor(s.Width() / 2, s.Height() - 3));
            EXPECT_GT(s.CountDifferences(flat), 500) << name;
        }
    }
    const std::string d = ScreenshotDir();
    if (!d.empty()) EXPECT_TRUE(h.SavePng(w, d + "/" + name + ".png", false)) << name;
}

}  // namespace qortest
