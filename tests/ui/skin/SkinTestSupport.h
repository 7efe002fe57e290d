// Shared set-up of the skinned-window tests: the framework started on a scratch
// bitmaps folder with the fixture skin, the messages it shows captured, a memory
// drawing target for paint tests, and a project of plain track records.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/win/backend/Harness.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"
#include "ui/skin/SkinFixture.h"

namespace skintest {

struct Message {
    std::string text, title;
};

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSkinBitmapsFolder(dir.Path());
        SetSkinMessageSink([this](const std::string& t, const std::string& title) { messages.push_back({t, title}); });
        SctrlInitFramework();
        ResetSkinMixerGeometry();
        SctrlSetModifierOverride(-1);
        SctrlSetKnobRotaryMode(true);
    }
    void TearDown() override {
        SctrlExitFramework();
        SetSkinMessageSink(nullptr);
        SetSkinBitmapsFolder("");
        SctrlSetModifierOverride(-1);
        ResetSkinMixerGeometry();
    }
    plat::win::Harness harness;
    qortest::ScratchDir dir;
    std::vector<Message> messages;
};

// A memory DC on a surface of its own, standing in for a window's DC.
struct PaintTarget {
    plat::gfx::Bitmap bitmap;
    plat::gfx::DC dc;
    PaintTarget(int32_t w, int32_t h, plat::gfx::COLORREF fill) : bitmap(w, h) {
        bitmap.surface.Fill(fill);
        dc.SelectObject(&bitmap);
    }
    ~PaintTarget() { dc.SelectObject(static_cast<plat::gfx::HBITMAP>(nullptr)); }
    plat::gfx::COLORREF At(int32_t x, int32_t y) const { return bitmap.surface.GetColor(x, y); }
    // Paints a root's tree at the root's zoom.
    void Paint(SctrlControl* root) {
        root->rf->dc = &dc;
        g_SkinZoomX = root->rf->paintMode == 3 ? root->rf->zoomX : 1.0;
        g_SkinZoomY = root->rf->paintMode == 3 ? root->rf->zoomY : 1.0;
        SctrlPaintControl(root);
        g_SkinZoomX = g_SkinZoomY = 1.0;
        root->rf->dc = nullptr;
    }
};

// A virtual project of plain records with tracks.
struct MiniProject {
    std::unique_ptr<ProjektInfo> pi{new ProjektInfo{}};
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    MiniProject() {
        InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
        pi->pi_Kind = 2;
    }
    ~MiniProject() {
        for (auto& t : tracks) ReleaseSampleMixerControls(t.get());
    }
    SampleInfo* AddTrack() {
        tracks.emplace_back(new SampleInfo{});
        AddTail(&pi->pi_TrackList, &tracks.back()->node, &pi->pi_Mode);
        return tracks.back().get();
    }
};

// A solid 24-bit image file.
inline bool SolidBmp(const std::string& path, int32_t w, int32_t h, uint32_t rgb) {
    return WriteBmp24(path, w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, rgb));
}

}  // namespace skintest
