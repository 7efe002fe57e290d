// A small skinned window of its own for the gallery, the tests and the benchmarks:
// WriteSkinFixture paints a skin folder (skin text, 8- and 24-bit images, a core-
// header image, RLE8 and RLE4 images) and SkinFixtureWindow builds a window from it
// through the framework (the owner's part: tree, ids, name table, callbacks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/skin/Sctrl.h"
#include "ui/skin/SctrlWindows.h"

constexpr const char* kFixtureSkinFile = "fixture.ini";
enum : int32_t {
    kFixFader = 10, kFixKnob = 11, kFixHFader = 12, kFixToggle = 13, kFixCounter = 14, kFixTitle = 15,
    kFixScroll = 16, kFixPad = 17, kFixValueKnob = 18, kFixDrag = 19
};
extern const SkinNameTable kFixtureTable[];

// Writes the fixture skin into `folder` (created when missing); false on a write error.
bool WriteSkinFixture(const std::string& folder);

// BMP writers of the fixture (our own byte layout, little-endian fields).
bool WriteBmp24(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& rgbTopDown,
                bool coreHeader = false);
// An 8-bit (or 4-bit) paletted image, uncompressed or run-length encoded.
bool WriteBmpIndexed(const std::string& path, int32_t width, int32_t height, int bits,
                     const std::vector<uint32_t>& palette, const std::vector<uint8_t>& indexTopDown, bool rle);

struct SkinFixtureWindow {
    SctrlWindow entry;
    SctrlControl* root = nullptr;
    SctrlControl* fader = nullptr;
    SctrlControl* knob = nullptr;
    SctrlControl* hfader = nullptr;
    SctrlControl* toggle = nullptr;
    SctrlControl* counter = nullptr;
    SctrlControl* title = nullptr;
    SctrlControl* scroll = nullptr;
    SctrlControl* pad = nullptr;
    SctrlControl* valueKnob = nullptr;
    int32_t changes = 0;       // change callbacks seen
    double lastValue = -1;     // value of the last change callback
    int32_t saves = 0;

    // Builds the tree, reads the skin from `folder` and (with a window) creates it.
    bool Build(const std::string& folder, bool createWindow);
    void Destroy();
    ~SkinFixtureWindow() { Destroy(); }
};
// The window whose callbacks are running (the fixture keeps one at a time).
SkinFixtureWindow* CurrentSkinFixture();

// The gallery page "skin": the fixture window at zoom 1, at 0.5 and in layout edit
// mode, written as gallery-skin.png, gallery-skin-zoom50.png, gallery-skin-edit.png.
int RunSkinGallery(const std::string& snapshotDir);
