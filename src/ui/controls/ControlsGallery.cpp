// The control library's start-up settings and the controls gallery.
#include "ui/controls/ControlsGallery.h"

#include <cstdio>
#include <cstring>

#include "platform/gfx/Image.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "ui/controls/input/BK_Pads.h"
#include "ui/controls/dialog/SkinsGallery.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Builds a dialog of sample controls from three style pictures and one ini file, and runs it
// modally for a snapshot or a test. OnInitDialog loads the pictures first, then fills one set-up
// record per kind of control and reuses it, changing a few fields between calls. Faders report
// through a listener and the knob through a window message; both end in ShowValues, which reads
// the positions back into the labels. RunControlsGallery starts the library, waits for the first
// idle call of the dialog, does its work there and closes it.
constexpr const char* kSkinIni = "v8_style.ini";
constexpr const char* kGallerySection = "QorControlsGallery";
constexpr const char* kFallbackSection = "QorStyleDefault";

// The ids lie between 1001 and 1050, inside the range 1000 to 1099 that OnCommand claims. A
// control added outside that range would have its otherwise unused notifications reported as
// unhandled.
enum : int {
    kShadowId = 1010, kEllipsisId = 1011, kMarqueeId = 1012, kEditLabelId = 1021, kEditId = 1020, kApplyId = 1030,
    kBypassId = 1031, kRepeatId = 1035, kSoftId = 1032, kMediumId = 1033, kHardId = 1034, kVolumeId = 1040,
    kVolumeValueId = 1044, kPanLabelId = 1046, kKnobId = 1043, kKnobValueId = 1047, kSendLabelId = 1048,
    kSendId = 1041, kLevelLabelId = 1049, kLevelId = 1042, kHintId = 1050, kLabelsFrameId = 1001,
    kEditFrameId = 1002, kButtonsFrameId = 1003, kFadersFrameId = 1004
};
}  // namespace

void InitControlLibrary() {
    CBK_Monitor::CreatePictureMutex();
    SetKnobMode(1);
    SetAlphaBlendEnabled(1);
    SetDefaultEditColors(pg::GetSysColor(pg::COLOR_BTNFACE), pg::CLR_NONE);
    SetDefaultDragCursors(kEditDragCursor, kEditDragCursorCtrl, kEditDragCursorShift);
    RegisterControlMessages();
}

// The program folder must already end in a separator, since the name is joined straight to it. The
// second choice is returned without a check, so a missing folder first shows when OnInitDialog
// fails to read a bitmap.
std::string GetBitmapsFolder() {
    const std::string program = plat::os::ProgramFolder();
    if (plat::os::IsDirectory(program + "bitmaps")) return program + "bitmaps/";
    return program + "../bitmaps/";
}

CControlsGallery::CControlsGallery() : CBK_BeautyDialog(kGalleryTemplateId, nullptr) {}

bool CControlsGallery::OnInitDialog() {
    const std::string folder = GetBitmapsFolder();
    SetSkinFile((folder + kSkinIni).c_str(), kGallerySection);
    const char* files[3] = {"v8_style_default.bmp", "v8_style_default_down.bmp", "v8_style_default_dis.bmp"};
    const char* keys[3] = {"bitmap_default", "bitmap_pressed", "bitmap_disabled"};
    // Starts true so that the loop runs; the first picture that fails ends it and leaves the flag
    // false for RunControlsGallery to report.
    skinLoaded = true;
    for (int i = 0; i < 3 && skinLoaded; ++i)
        skinLoaded = ReadBitmap(&styles[i], folder.c_str(), files[i], keys[i], "", "", kFallbackSection) != 0;
    // Mode 2 ends the dialog with IDCANCEL and shows no message box. Returning here keeps the
    // controls from being set up with pictures that did not load.
    if (!OnSkinError(skinLoaded, 2, "Dialog graphics missing in: ", folder.c_str())) return true;

    // The empty section and file stand for the ones SetSkinFile stored above, so that call has to
    // come before any of these readers.
    auto rect = [&](const char* key, const char* def) {
        RECT r{};
        ReadRect(&r, def, key, "", "", kFallbackSection);
        return r;
    };
    auto color = [&](const char* key, const char* def) {
        COLORREF c = 0;
        ReadColor(&c, def, key, "", "", kFallbackSection);
        return c;
    };
    // One key stem names two entries: "static_default" reads "static_default_font" and
    // "static_default_fontstyle". The quality is set after the read, so it overrides whatever
    // ReadFont put there.
    auto font = [&](const char* key, const char* defStyle) {
        LOGFONT lf;
        std::string face = std::string(key) + "_font", style = std::string(key) + "_fontstyle";
        ReadFont(&lf, "Arial", defStyle, face.c_str(), style.c_str(), "", "", kFallbackSection);
        lf.lfQuality = pg::ANTIALIASED_QUALITY;
        return lf;
    };
    const COLORREF dialogColor = color("dialog_bkgcolor", "222 225 230");
    // The flags value 58 is 0x02 + 0x08 + 0x10 + 0x20: brush background, Space key hook, focus on
    // a click in the dialog, and wheel steps sent to the window under the cursor. Without 0x04 no
    // background picture is drawn, which fits the null bitmap.
    ApplySkin(kGallerySkinFlags, dialogColor, nullptr, nullptr, nullptr);
    HWND dlg = Handle();

    // Frames: a picture frame with a caption band over the dialog colour.
    const COLORREF captionColor = color("frame_groupbox_textcolor", "80 96 124");
    const COLORREF interior = dialogColor;
    ColorFrameSetup fs;
    fs.mask = 0x1 | 0x8 | 0x20 | 0x40 | 0x100;
    fs.frameStyle = 0x10 | 0x20;
    fs.frame = &styles[0];
    fs.frameRect = rect("frame_groupbox_placement", "0 421 100 471");
    fs.frameMargins = rect("frame_groubox_margins", "5 20 5 5");
    fs.interiorColor = interior;
    fs.captionFont = font("frame_groupbox", "13 700 0 0");
    fs.captionColor = captionColor;
    // The first element spells out std::pair to fix the element type for the plain braces after
    // it; without it the list would not compile.
    for (auto [frame, id] : {std::pair{&labelsFrame, kLabelsFrameId}, {&editFrame, kEditFrameId},
                             {&buttonsFrame, kButtonsFrameId}, {&fadersFrame, kFadersFrameId}}) {
        frame->SetName("IDC_GALLERY_FRAME");
        frame->SetupFromSkin(dlg, id, &fs);
    }

    // Labels.
    const COLORREF textColor = color("static_default_textcolor", "105 115 145");
    const COLORREF activeText = color("static_default_activetextcolor", "6 13 39");
    // One record serves all the labels, and a field that is not assigned again carries over to the
    // next call. Moving a label within this block can therefore change its font, colours or style.
    StaticSetup ss;
    ss.mask = 0x1 | 0x10 | 0x20;
    ss.textHeight = 14;
    ss.textColor = textColor;
    ss.color = interior;
    ss.style = 0x1 | 0x80 | 0x2 | 0x10;
    ss.textColor = pg::RGB(16, 18, 22);
    ss.color = pg::RGB(86, 96, 114);
    shadowLabel.SetupFromSkin(dlg, kShadowId, &ss);
    ss.mask = 0x1 | 0x10 | 0x20 | 0x40;
    ss.font = font("static_defaultsmall", "12 400 0 0");
    // Puts back the skin's colours after the fixed pair used for the shadow label.
    ss.textColor = textColor;
    ss.color = interior;
    ss.style = 0x1 | 0x80 | 0x20 | 0x10;
    ellipsisLabel.SetupFromSkin(dlg, kEllipsisId, &ss);
    ss.style = 0x1 | 0x80 | 0x40 | 0x10;
    ss.textColor = activeText;
    marqueeLabel.SetupFromSkin(dlg, kMarqueeId, &ss);
    ss.textColor = textColor;
    ss.style = 0x1 | 0x80 | 0x10;
    editLabel.SetupFromSkin(dlg, kEditLabelId, &ss);
    sendLabel.SetupFromSkin(dlg, kSendLabelId, &ss);
    levelLabel.SetupFromSkin(dlg, kLevelLabelId, &ss);
    knobLabel.SetupFromSkin(dlg, kPanLabelId, &ss);
    ss.style = 0x1 | 0x80 | 0x10 | 0x800;
    ss.textColor = color("static_defaultsmall_textcolor", "105 115 145");
    hintLabel.SetupFromSkin(dlg, kHintId, &ss);
    // The two value read-outs share the active text colour and the heavier font, and differ in
    // style bits alone.
    ss.style = 0x100 | 0x10;
    ss.textColor = activeText;
    ss.font = font("static_default", "13 700 0 0");
    faderValue.SetupFromSkin(dlg, kVolumeValueId, &ss);
    ss.style = 0x80 | 0x10;
    knobValue.SetupFromSkin(dlg, kKnobValueId, &ss);

    // The numeric edit with its skinned frame and level bar.
    editDrawFrame.SetFrameStyle(0x10 | 0x40);
    const RECT margins = rect("edit_default_framemargins", "4 4 4 4");
    const RECT editRect = rect("edit_default_placement", "0 396 100 421");
    editDrawFrame.SetFramePicture(&styles[0], &editRect, margins.left, margins.top, margins.right, margins.bottom);
    EditSetup es;
    es.mask = 0x1 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200;
    es.flags = 0x0400 | 0x0800 | 0x2000 | 0x0020 | 0x0040;
    es.step = 0.5f;
    es.maximum = 24.0f;
    es.minimum = -24.0f;
    es.background = color("edit_default_bkgcolor", "231 235 244");
    es.textColor = color("edit_default_textcolor", "0 0 0");
    es.dialogColor = dialogColor;
    es.frame = &editDrawFrame;
    es.borderIndent = rect("edit_default_activeborderindent", "4 4 3 4");
    // A rectangle entry used as a pair of numbers: left and top are taken, right and bottom
    // ignored.
    const RECT edge = rect("edit_default_activeborderedge", "5 5 0 0");
    es.edgeX = edge.left;
    es.edgeY = edge.top;
    ReadInt(&es.borderWidth, 1, "edit_default_activeborderwidth", "", "", kFallbackSection);
    es.borderColor = color("edit_default_activebordercolor", "255 0 0");
    es.levelColor = color("edit_default_levelcolor", "114 113 131");
    es.levelBackground = color("edit_default_levelbkgcolor", "231 235 244");
    int offset = 2, width = 2;
    ReadInt(&offset, 2, "edit_default_leveloffset", "", "", kFallbackSection);
    ReadInt(&width, 2, "edit_default_levelwidth", "", "", kFallbackSection);
    // The edit gets one more than the skin's offset, so the default 2 becomes 3.
    es.levelOffset = static_cast<short>(offset + 1);
    es.levelWidth = static_cast<short>(width);
    es.format = "%.1f";
    gainEdit.SetName("IDC_EDIT_GAIN");
    gainEdit.SetupFromSkin(dlg, kEditId, &es);
    LOGFONT ef = font("static_default", "14 700 0 0");
    // The message passes the address of the font and not its ownership, so the font is a member
    // that outlives this method; a local would leave the edit with a dangling pointer.
    editFont = pg::Font(ef);
    pw::SendMessage(gainEdit.Handle(), pw::WM_SETFONT, reinterpret_cast<WPARAM>(&editFont), 1);
    gainEdit.SetValue(-6.0f, nullptr, false);

    // Buttons cut from the style pictures, stretched to their width by end caps.
    UniButtonSetup bs;
    bs.mask = 0x1 | 0x8 | 0x10 | 0x20 | 0x40;
    bs.normal = &styles[0];
    bs.pressed = &styles[1];
    bs.disabled = &styles[2];
    bs.font = font("button_default", "13 700 0 0");
    bs.textColor = color("button_default_textcolor", "125 138 152");
    bs.pressedColor = color("button_default_downtextcolor", "255 255 255");
    bs.hoverColor = bs.textColor;
    bs.slice = RECT{10, 0, 10, 0};
    bs.sliceMode = 1;
    bs.style = 0x2 | 0x4000000 | 0x20000000;
    bs.placement = rect("button_default_placement", "50 0 100 25");
    bs.xflags = 0x2;  // a non-client ring that carries the focus marks
    applyButton.SetupFromSkin(dlg, kApplyId, &bs);
    bs.style = 0x2 | 0x4000 | 0x4000000 | 0x20000000;
    bs.placement = rect("button_defaultsmall_placement", "0 25 50 45");
    repeatButton.SetupFromSkin(dlg, kRepeatId, &bs);
    // The mask gains 0x80 together with the text offset, which the two push buttons above do not
    // fill in. Everything else not reassigned, such as the three pictures and xflags, carries over
    // to the check box and the radios.
    bs.mask |= 0x80;
    bs.font = font("static_default", "13 400 0 0");
    bs.style = 0x2 | 0x1 | 0x4000000 | 0x100000 | 0x20000000;
    bs.placement = rect("checkbox_blue_placement", "56 86 100 107");
    bs.slice = RECT{18, 0, 4, 0};
    bs.textOffset = RECT{22, 1, 0, 0};
    bs.pressedColor = activeText;
    bypassButton.SetupFromSkin(dlg, kBypassId, &bs);
    bs.style = 0x2 | 0x1 | 0x10 | 0x4000000 | 0x100000 | 0x20000000;
    bs.placement = rect("radio_blue_placement", "4 136 50 156");
    bs.slice = RECT{19, 0, 4, 0};
    for (auto [b, id] : {std::pair{&softRadio, kSoftId}, {&mediumRadio, kMediumId}, {&hardRadio, kHardId}})
        b->SetupFromSkin(dlg, id, &bs);
    mediumRadio.SetCheck(true);
    const COLORREF accent = color("button_default_focuscolor", "103 116 134");
    for (CBK_UniButton* b : {&applyButton, &repeatButton, &bypassButton, &softRadio, &mediumRadio, &hardRadio})
        b->SetFrame(0x8 | 0x4, 2, 2, 2, 2, 1, 5, 5, 0, accent);

    // Faders and the knob.
    FaderSetup vf;
    vf.mask = 0x1 | 0x10 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400;
    vf.maximum = 100;
    vf.reference = 0;
    vf.pos = 30;
    vf.trackPicture = vf.thumbPicture = vf.referencePicture = &styles[0];
    vf.disabledPicture = &styles[2];
    vf.trackRect = rect("fader_big_bkgplacement", "0 156 40 326");
    vf.thumbRect = rect("fader_big_thbplacement", "18 327 36 364");
    vf.referenceRect = rect("fader_big_defplacement", "0 327 18 364");
    vf.disabledRect = rect("fader_big_displacement", "36 327 54 364");
    vf.margins = rect("fader_big_margins", "62 10 43 10");
    volumeFader.SetName("IDC_FAD_VOLUME");
    volumeFader.SetupFromSkin(dlg, kVolumeId, &vf);
    // Starting from a copy keeps the pictures and mask bits of the volume fader. The rectangles,
    // margins and positions are all replaced, so a new field set in vf also reaches this fader
    // unless it is overridden here.
    FaderSetup hf = vf;
    hf.mask |= 0x8;
    hf.style = 0x1 | 0x8000;
    hf.maximum = 100;
    hf.reference = 50;
    hf.pos = 72;
    hf.sliceB = 8;
    hf.sliceD = 8;
    hf.sliceStyle = 3;
    hf.trackRect = rect("fader_hsmall_bkgplacement", "45 735 93 750");
    hf.thumbRect = rect("fader_hsmall_thbplacement", "44 769 75 782");
    hf.referenceRect = rect("fader_hsmall_defplacement", "44 755 75 768");
    hf.disabledRect = rect("fader_hsmall_displacement", "44 782 75 795");
    hf.margins = rect("fader_hsmall_margins", "10 0 10 0");
    sendFader.SetupFromSkin(dlg, kSendId, &hf);
    // A fresh record, so no picture carries over; the level bar gets its colours from SetBarColors
    // instead.
    FaderSetup bf;
    bf.mask = 0x1 | 0x10;
    bf.style = 0x1 | 0x80 | 0x100;
    bf.maximum = 100;
    bf.pos = 64;
    levelBar.SetupFromSkin(dlg, kLevelId, &bf);
    levelBar.SetBarColors(es.levelColor, pg::RGB(70, 80, 96), pg::RGB(12, 14, 18), pg::RGB(217, 83, 79),
                          pg::RGB(38, 43, 52));
    // Registered after set-up, so the listener hears later changes only. The knob is absent
    // because it reports through kMsgKnobChanged, handled in OnMessage.
    for (CBK_Fader* f : {&volumeFader, &sendFader, &levelBar}) f->AddListener(this);
    KnobSetup ks;
    ks.mask = 0x1 | 0x8 | 0x10;
    ks.style = 0x1 | 0x10;
    ks.maximum = 100;
    ks.pos = 35;
    ks.reference = 50;
    ks.picture = &styles[0];
    ks.sourceRect = rect("knob_default_placement", "43 265 76 298");
    ks.pointerColor = pg::RGB(226, 232, 240);
    ks.neutralPointerColor = accent;
    panKnob.SetupFromSkin(dlg, kKnobId, &ks);
    // Fills the read-outs for the first time; it reads all three faders and the knob, so it must
    // follow their set-up.
    ShowValues();
    // The push button starts with the focus.
    pw::SetFocus(applyButton.Handle());
    // False tells the dialog that the focus has been set here; true would let it move the focus to
    // its own first choice.
    return false;
}

// Rewrites every read-out on each call, so a handler need not know which control moved.
void CControlsGallery::ShowValues() {
    char text[32];
    std::snprintf(text, sizeof text, "%d %%", volumeFader.GetPos());
    faderValue.SetText(text);
    // The knob runs to 100 with its centre at 50: the starting position 35 gives -15 and shows as
    // "Left 15". The word carries the side, so the sign is dropped.
    const int pan = panKnob.GetPos() - 50;
    if (pan == 0) std::snprintf(text, sizeof text, "Centre");
    else std::snprintf(text, sizeof text, "%s %d", pan < 0 ? "Left" : "Right", pan < 0 ? -pan : pan);
    knobValue.SetText(text);
    // Here the sign stays: position 72 shows as 22, position 30 as -20.
    std::snprintf(text, sizeof text, "Send  %d", sendFader.GetPos() - 50);
    sendLabel.SetText(text);
    std::snprintf(text, sizeof text, "Level  %d %%", levelBar.GetPos());
    levelLabel.SetText(text);
}

// Returning true makes PreTranslateMessage stop at this point, so the key press is counted here
// instead of going on to the base dialog's handling. The id is 0 when no window has the focus.
bool CControlsGallery::OnSpaceKey(int controlId) {
    ++spaceKeys;
    lastSpaceControl = controlId;
    return true;
}

void CControlsGallery::OnPositionChanged(CBK_ControlEvent&, int, int) { ShowValues(); }

// The base class first reflects the notification to the control that sent it. If the control
// answers nonzero, nothing below runs and neither the counter nor the gain changes.
bool CControlsGallery::OnCommand(int id, int code, HWND control) {
    if (CBK_BeautyDialog::OnCommand(id, code, control)) return true;
    if (id == kEditId && code == pw::EN_CHANGE) {
        ++editChanges;
        return true;
    }
    if (id == kRepeatId && code == pw::BN_CLICKED) {
        // Raises the gain by the same 0.5 as the edit's own step, so the first click takes -6.0 to
        // -5.5.
        gainEdit.SetValue(gainEdit.GetValue(0, 0) + 0.5f, nullptr, false);
        return true;
    }
    // Claims the remaining notifications of the gallery's controls, while IDOK and IDCANCEL are
    // reported as unhandled.
    return id >= 1000 && id < 1100;
}

intptr_t CControlsGallery::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == kMsgKnobChanged) {
        ShowValues();
        *handled = true;
        return 0;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

int RunControlsGallery(const std::string& name, const std::string& dir,
                       const std::function<void(CControlsGallery&)>& drive) {
    // Any name that begins with "skins" goes to the other gallery before the start-up below, and
    // drive is not passed on.
    if (name.rfind("skins", 0) == 0) return RunSkinsGallery(name, dir);
    InitControlLibrary();
    if (name != "controls") {
        std::fprintf(stderr, "no gallery named \"%s\" (known: controls, skins)\n", name.c_str());
        return 1;
    }
    CControlsGallery gallery;
    // With no folder given there is nothing to write, so the snapshot counts as done from the
    // start.
    bool done = false, written = dir.empty();
    std::string error;
    pw::SetModalIdleHook([&](pw::HWND dlg) {
        // The hook can be called many times and for other dialogs. The flag is set before drive
        // runs, so a modal loop opened inside drive cannot start this work again.
        if (done || dlg != gallery.Handle()) return;
        done = true;
        if (drive) drive(gallery);
        if (!dir.empty()) {
            const std::string path = dir + "/gallery-" + name + ".png";
            // Taken after drive, so the picture shows the state drive left behind.
            written = plat::gfx::WritePng(path, pw::SnapshotWindow(dlg, false), &error);
            if (!written) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        }
        gallery.EndDialog(pw::IDOK);
    });
    const intptr_t result = gallery.DoModal();
    // The hook holds references to locals of this function and must be removed before they go out
    // of scope.
    pw::SetModalIdleHook(nullptr);
    if (!gallery.skinLoaded) std::fprintf(stderr, "the gallery's skin did not load from %s\n", GetBitmapsFolder().c_str());
    // A failed skin ends the dialog with IDCANCEL, so it already fails the first test; a failed
    // snapshot still closes with IDOK and is caught by the second.
    return (result == pw::IDOK && written && gallery.skinLoaded) ? 0 : 1;
}
