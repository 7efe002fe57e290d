// The surround panner's field drawing: where each speaker is shown in each panner
// mode, and the layers of the field (grid or angle dial, the sound field of the
// gain law as rings, wedges or level discs, the speakers, the source points).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

struct PannerField;
struct SurroundPath;

// A speaker's place in the field in pixels from the field's top-left corner, by the
// panner mode: the sound-field and matrix modes at its field position, the angle
// mode on the speaker circle at its angle, the panning-law mode from its place
// code. With label the place of its name below (or above) it.
void SpeakerDisplayPosition(const SurroundSetup* setup, int32_t pannerMode, const PannerField& f, int32_t speaker,
                            bool label, int32_t* x, int32_t* y);

// The rings of the sound field (mode 0) of a field W pixels wide: level in dB and
// pixel radius, outermost first, at least 2 pixels apart.
struct SoundFieldRing {
    double level;
    int32_t radius;
};
std::vector<SoundFieldRing> SoundFieldRings(SurroundPanInfo* sp, ProjektInfo* pi, int32_t width);

// The second source point from the first (from = 0) or the first from the second
// (from = 1) by the source mode: mirrored about the row, the column or the centre,
// or moved by the pair offset (y of the offset upwards). Modes 0 and 5 copy it.
void PartnerSourcePosition(const SurroundPanInfo* sp, int from, double* x, double* y);
// While playback runs the automated source is shown at most every `interval`
// samples of play position: the interval grows by 1000 (to 16000) while the playback
// load is above 85 % and shrinks by 1000 (to 2000) otherwise.
int32_t NextAutomationShowInterval(int32_t interval, float load);
// Whether the position is due to be shown: it moved on by more than the interval
// since the last showing, or moved back.
inline bool AutomationShowDue(int32_t position, int32_t lastShown, int32_t interval) {
    return position > lastShown + interval || position < lastShown;
}
// Source modes 0 ("Mono") and 5 ("Stereo Thru") have one source point.
inline bool HasSecondSourcePoint(int32_t sourceMode) { return sourceMode >= 1 && sourceMode <= 4; }

// The four ball pictures of the skin bitmaps folder, in the order red ball (the
// active source), passive red ball, ball (a speaker), passive ball (a muted
// speaker). Loaded is false when one is missing; the field then draws its own.
struct PannerBalls {
    std::vector<uint32_t> pixels[4];  // COLORREF rows, the key colour magenta left out when drawn
    int32_t width[4] = {}, height[4] = {};
    bool loaded = false;
};
// Loads the balls from the folder; on failure names the picture that failed.
bool LoadPannerBalls(const std::string& folder, PannerBalls* balls, std::string* failed);

// The colours of the field's grid, legends and speaker labels that the panner's skin
// gives ("colorDotedGridLine" and the others), with the skin's defaults.
struct PannerSkinColors {
    COLORREF dottedGrid = plat::gfx::RGB(44, 59, 92), legend = plat::gfx::RGB(196, 210, 223), shadowGrid = plat::gfx::RGB(34, 49, 82),
             zeroGrid = plat::gfx::RGB(64, 79, 112), name = plat::gfx::RGB(196, 210, 223), nameDisabled = plat::gfx::RGB(186, 186, 186),
             volumeText = plat::gfx::RGB(170, 197, 240), delayText = plat::gfx::RGB(255, 228, 0), volumeBack = plat::gfx::RGB(1, 0, 3),
             delayBack = plat::gfx::RGB(4, 0, 3);
};

// What the window hands the drawing: the field, the selected source point and
// whether the levels of the selected side are asked for (Shift held).
// The layers of a field drawing: background with grid or dial; the sound field; the
// level discs of the panning-law mode (with the sound field); the speakers' level
// and delay labels; the recorded automation path.
constexpr uint32_t kFieldBackgroundLayer = 0x001, kFieldSoundLayer = 0x080, kFieldDiscLayer = 0x100,
                   kFieldLevelLabelLayer = 0x004, kFieldDelayLabelLayer = 0x200, kFieldPathLayer = 0x010,
                   kFieldAllLayers = 0x395;
struct PannerDrawRequest {
    const PannerField* field = nullptr;
    ProjektInfo* project = nullptr;
    SurroundPanInfo* pan = nullptr;
    int selectedPoint = 0;
    bool selectedSide = false;
    plat::gfx::HFONT font = nullptr;
    const SurroundPath* path = nullptr;  // a drawn recording (field pixels)
    const PannerBalls* balls = nullptr;
    const PannerSkinColors* colours = nullptr;  // the skin's, or the defaults
    int opacity = 255;  // 0..255: scales the colours of the rings and wedges
    uint32_t layers = kFieldAllLayers;  // the kField... layers drawn
    int32_t mode = -1;  // the panner mode drawn; below 0 the pan info's
    COLORREF pathColour = plat::gfx::RGB(255, 228, 0);  // the pen of the recorded path
    bool points = true;  // false: the speakers and sources are not drawn (no ball pictures)
    // The field position (x, y) the first source is drawn at; without one, the place
    // PannerShownSource gives.
    bool sourceGiven = false;
    int32_t sourceX = 0, sourceY = 0;
};
// The first source's place as the field shows it: its automated place while the
// automation is read (and not written), else its own position.
void PannerShownSource(const SurroundPanInfo* sp, int32_t* x, int32_t* y);
// Draws the field for the pan info's panner mode into the window's client area.
void DrawPannerField(plat::gfx::HDC dc, const PannerDrawRequest& r);
// The field unit y (0 at the bottom, 666 at the top) of a pixel offset from the top.
int32_t PixelToFieldYUp(const PannerField& f, int32_t py);
