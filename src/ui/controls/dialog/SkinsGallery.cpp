// The skins gallery: the effect editors' skin set-up on one test dialog.
#include "ui/controls/dialog/SkinsGallery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/Image.h"
#include "platform/win/controls/Controls.h"
#include "ui/controls/ControlsGallery.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Shows each chosen skin section as a modal test dialog and can save a picture of it.
// RunSkinsGallery picks entries from this table by name and runs one CSkinsGallery per entry;
// OnInitDialog then loads the section's skin and gives every control its style from it. The point
// field gets the dialog as its callback interface, through which the grid, the curve and the value
// texts are drawn and updated. A modal idle hook runs the caller's drive function, takes the
// snapshot and ends the dialog. The outcome travels back through skinLoaded, missingText and the
// two counters.
const std::vector<EffectSkinSection>& EffectSkinSections() {
    // Built once, on the first call; the reference stays valid afterwards, and copied entries stay
    // usable because their pointers refer to string literals.
    static const std::vector<EffectSkinSection> sections = {
        {"Qor-Dynamics", "v8_style_dynamics.bmp", "v8_style_dynamics_down.bmp"},
        {"Qor-AvancedDynamics", "v8_style_advanced_dynamics.bmp", "v8_style_advanced_dynamics_down.bmp"},
        {"Qor-MultiBand", "v8_style_multiband.bmp", "v8_style_multiband_down.bmp"},
        {"Qor-Distortion", "v8_style_distortion.bmp", "v8_style_distortion_down.bmp"},
        {"Qor-StEnh", "v8_style_stenh.bmp", "v8_style_stenh_down.bmp"},
        {"Qor-AmpSimulation", "v8_style_ampsim.bmp", "v8_style_ampsim_down.bmp"},
        {"Qor-RaumSimulator", "v8_style_roomsim.bmp", "v8_style_roomsim_down.bmp"},
        {"Qor-FFTFilter", "v8_style_fftfilter.bmp", "v8_style_fftfilter_down.bmp"},
        {"Qor-AdvPitchShifter", "v8_style_pitchshifter.bmp", "v8_style_pitchshifter_down.bmp"},
        {"Qor-ParaEQ", "v8_style_paraeq.bmp", "v8_style_paraeq_down.bmp"},
        {"Qor-ReverbEcho", "v8_style_echo.bmp", "v8_style_echo_down.bmp"},
        {"Qor-PanSur", "v8_style_pansur.bmp", "v8_style_pansur_down.bmp"},
    };
    return sections;
}

namespace {

// Button ids by style number 1..18.
const int kButtonIds[18] = {2504, 2501, 2502, 2503, 2505, 2506, 2507, 2508, 2509,
                            2510, 2511, 2512, 2513, 2514, 2515, 2516, 2517, 2518};
// Fader ids by style number 1..5.
const int kFaderIds[5] = {2605, 2601, 2606, 2602, 2603};
const int kEditIds[3] = {2201, 2202, 2203}, kEditStyles[3] = {2, 1, 2};
constexpr int kComboIds[2] = {2301, 2302};
constexpr int kMeterId = 2801, kKnobId = 2401, kFieldId = 2701;

// The static style of each label 2101..2120.
const int kLabelStyles[20] = {1, 2, 1, 1, 1, 1, 2, 1, 3, 4, 3, 2, 2, 2, 1, 2, 1, 1, 2, 4};

// A round handle on magenta (the transparent key).
CBK_DIB MakeHandle(int size, COLORREF fill, COLORREF ring) {
    CBK_DIB d;
    d.Create(size, size, 24, 0);
    // Distances run between pixel centres. For size 13, c is 6 and r is 6.5, so a pixel more than
    // 6.2 away from the centre is key colour, one more than 4.5 away is ring and the rest is fill:
    // (0,0) at 8.5 is magenta, (6,1) at 5 is ring, (6,2) at 4 is fill.
    const double c = (size - 1) / 2.0, r = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dist = std::hypot(x - c, y - c);
            const COLORREF col = dist > r - 0.3 ? pg::RGB(255, 0, 255) : dist > r - 2.0 ? ring : fill;
            d.FillRectColor(RECT{x, y, x + 1, y + 1}, col);
        }
    return d;
}

}  // namespace

// The section is copied, so the gallery doesn't depend on the vector its caller took it from.
CSkinsGallery::CSkinsGallery(const EffectSkinSection& s, const std::string& f)
    : CBK_BeautyDialog(kSkinsGalleryTemplateId, nullptr), section(s), folder(f), field(nullptr, nullptr, this) {}

bool CSkinsGallery::OnInitDialog() {
    pw::SetWindowText(Handle(), (std::string("Skin ") + section.section).c_str());
    const std::string dir = folder.empty() ? GetBitmapsFolder() : folder;
    // What the effect editors do: load, check, colour the dialog, skin each control.
    CBK_DialogSkin skin;
    skinLoaded = skin.Load(section.section, this, kEffectSkinMode, kDialogSkinIni, dir.c_str(), section.picture,
                           section.pressedPicture, "", "") != 0;
    missingText = skin.MissingText();
    // When OnSkinError returns false the set-up ends here: no control is skinned and both counters
    // stay 0, while skinLoaded and missingText keep the reason for RunSkinsGallery.
    if (!OnSkinError(skinLoaded, 2, missingText.c_str(), "")) return true;
    skin.ApplyToDialog(this, kEffectSkinFlags);
    HWND dlg = Handle();
    // Each Skin operation adds its result, so skinResults equals skinCalls when all of them
    // returned 1. A full run makes 64 calls: 11 frames, 20 labels, 3 edits, 2 combo boxes, 20
    // buttons, 5 faders, the knob, the meter and the point field.
    auto count = [&](int r) {
        ++skinCalls;
        skinResults += r;
    };
    char name[64];

    // Frames in styles 1 to 11.
    for (int i = 0; i < 11; ++i) {
        std::snprintf(name, sizeof name, "IDC_FRAME_STYLE%d", i + 1);
        count(skin.SkinColorFrame(name, &frames[i], 2901 + i, i + 1, 0, 0, 0, nullptr));
    }
    // Labels in styles 1 to 4, left-aligned and vertically centred.
    for (int i = 0; i < 20; ++i) {
        StaticSetup t;
        t.style = 0x1 | 0x80 | 0x10;
        std::snprintf(name, sizeof name, "IDC_STATIC_%d", 2101 + i);
        count(skin.SkinStatic(name, &labels[i], 2101 + i, kLabelStyles[i], 0, 0, 0, &t));
    }
    // Edits with the skinned frame around them.
    editFont = pg::Font(skin.Font("static_default_font"));
    for (int i = 0; i < 3; ++i) {
        // The frame is prepared before the edit because the edit's set-up points to it. This call
        // isn't counted.
        skin.SkinEditFrame(&editFrames[i]);
        EditSetup t;
        t.mask = 0x200;
        t.step = 0.5f;
        t.maximum = 0.0f;
        t.minimum = -60.0f;
        t.flags = 0x0020 | 0x0040;
        t.frame = &editFrames[i];
        t.format = "%.1f";
        std::snprintf(name, sizeof name, "IDC_EDIT_%d", kEditIds[i]);
        count(skin.SkinEdit(name, &edits[i], kEditIds[i], kEditStyles[i], 0, 0, 0, &t));
        // The message carries the address of editFont, which is why the font is a member: a local
        // one would be gone while the edits still use it.
        pw::SendMessage(edits[i].Handle(), pw::WM_SETFONT, reinterpret_cast<WPARAM>(&editFont), 1);
    }
    // The three start values lie within the -60 to 0 range given to each edit above.
    edits[0].SetValue(-18.0f, nullptr, false);
    edits[1].SetValue(-4.0f, nullptr, false);
    edits[2].SetValue(-30.0f, nullptr, false);
    // Combo boxes: items with bit 28 set are enabled; an empty text is a separator.
    const char* knees[] = {"Soft knee", "Medium knee", "", "Hard knee", "Brick wall"};
    const char* presets[] = {"Vocal leveller", "Drum bus", "Mastering glue"};
    for (int i = 0; i < 2; ++i) {
        HWND c = pw::GetDlgItem(dlg, kComboIds[i]);
        // The two lists differ in length and have no end mark, so these counts must be changed
        // together with the arrays.
        const int n = i == 0 ? 5 : 3;
        for (int k = 0; k < n; ++k) {
            const char* text = i == 0 ? knees[k] : presets[k];
            // The message returns the index where the item landed. The item data goes to that
            // index and not to k, which keeps text and data together even if the box sorts its
            // items.
            const LRESULT at = pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            // Just "Brick wall" (first box, k = 4) gets 0 and is disabled; the separator at k = 2
            // carries the bit too.
            const bool enabled = !(i == 0 && k == 4);
            pw::SendMessage(c, pw::CB_SETITEMDATA, static_cast<WPARAM>(at), enabled ? 0x10000000 : 0);
        }
        pw::SendMessage(c, pw::CB_SETCURSEL, 0, 0);
        std::snprintf(name, sizeof name, "IDC_COMBO_%d", kComboIds[i]);
        // The free id is looked up again in each pass, so the second search sees any window the
        // first box's skinning has added.
        count(skin.SkinComboBox(name, &combos[i], kComboIds[i], FindFreeControlId(dlg), i + 1, 0, 0, 0, nullptr));
    }
    // Buttons in styles 1 to 18, then a second subline button and a second radio.
    for (int s = 1; s <= 20; ++s) {
        // Passes 19 and 20 repeat styles 1 and 10 with ids of their own. The name is built from
        // the style, so pass 20 uses "IDC_BUTTON_STYLE10" again, but with id 2520 and buttons[19].
        const int style = s <= 18 ? s : (s == 19 ? 1 : 10);
        const int id = s <= 18 ? kButtonIds[s - 1] : (s == 19 ? 2519 : 2520);
        std::snprintf(name, sizeof name, "IDC_BUTTON_STYLE%d", style);
        count(skin.SkinUniButton(name, &buttons[s - 1], id, style, 0, 0, 0, nullptr));
    }
    // The array counts from 0, so these are styles 6, 8 and 10. The second radio button,
    // buttons[19], stays unchecked.
    buttons[5].SetCheck(true);
    buttons[7].SetCheck(true);
    buttons[9].SetCheck(true);
    // Faders in styles 1 to 5.
    const int positions[5] = {70, 40, 55, 65, 30};
    for (int i = 0; i < 5; ++i) {
        FaderSetup t;
        t.mask = 0x10;
        t.maximum = 100;
        t.reference = 50;
        // Positions go by style and lie within 0 to 100: the style 3 fader (i = 2, id 2606) starts
        // at 55.
        t.pos = positions[i];
        std::snprintf(name, sizeof name, "IDC_FAD_STYLE%d", i + 1);
        count(skin.SkinFader(name, &faders[i], kFaderIds[i], i + 1, 0, 0, 0, &t));
    }
    // The knob.
    KnobSetup kt;
    kt.mask = 0x10;
    kt.style = 0x1 | 0x10;
    kt.maximum = 100;
    kt.pos = 35;
    kt.reference = 50;
    kt.pointerColor = skin.Color("static_default_activetextcolor");
    kt.neutralPointerColor = skin.Color("button_default_focuscolor");
    count(skin.SkinKnob("IDC_KNOB_DRIVE", &knob, kKnobId, 1, 0, 0, 0, &kt));
    // The peak meter: two bars in decibels below full scale.
    count(skin.SkinPeakMeter("IDC_PEAK_METER", &meter, kMeterId, 1, 0, 0, 0, nullptr));
    meter.SetLevel(-9.0f, false, 0, true);
    meter.SetLevel(-16.0f, false, 1, true);
    // The point field: set up from the template alone (no built-in style).
    handlePictures = {MakeHandle(13, skin.Color("button_default_focuscolor"), pg::RGB(236, 244, 252)),
                      MakeHandle(13, pg::RGB(217, 83, 79), pg::RGB(236, 244, 252))};
    // These pointers lead into handlePictures, so the vector has to be complete before this line;
    // growing or reassigning it later would leave them dangling.
    CBK_DIB* const handleList[2] = {&handlePictures[0], &handlePictures[1]};
    PointFieldSetup pt;
    pt.mask = 0x08 | 0x40;
    pt.area = pw::GetDlgItem(dlg, kFieldId);
    pt.style = 0x10 | 0x20 | 0x40;
    pt.handleOpacity = 255;
    pt.handleBitmaps = handleList;
    pt.handleCount = 2;
    count(skin.SkinPointField("IDC_POINTFIELD", &field, kFieldId, 1, 0, 0, 0, &pt));
    field.SetBackgroundColor(skin.Color("frame_graph_interiorcolor"));
    // Both axes run from -60 to 0. DrawCurve starts its curve at the same (-60, -60) corner and
    // DrawBackground divides the same span by six, so a change of range concerns all three.
    field.SetXRange(-60, 0, 1, false);
    field.SetYRange(-60, 0, 1, false);
    const PointFieldValue threshold{-24, -24}, ceiling{-6, -15};
    // The points are added with 1 and 2 but addressed as 0 and 1 from here on, in the order of
    // adding. DrawCurve relies on this order: 0 is the threshold, 1 the ceiling.
    field.AddPoint(1, &threshold, 0, 666.0f);
    field.AddPoint(2, &ceiling, 0, 666.0f);
    field.SetPointDefault(0, &threshold);
    field.SetPointDefault(1, &ceiling);
    field.SetPointLabels(0, "Threshold", "In", "Out", skin.Color("frame_subline_interiorcolor"),
                         skin.Color("static_default_activetextcolor"));
    field.SetPointLabels(1, "Ceiling", "In", "Out", skin.Color("frame_subline_interiorcolor"),
                         skin.Color("static_default_activetextcolor"));
    // The first texts are set by hand; later ones come from OnPointMoved.
    field.SetPointValueTexts(0, threshold.x, threshold.y);
    field.SetPointValueTexts(1, ceiling.x, ceiling.y);
    // The focus is set here, so the method returns false: a true result would let the dialog
    // manager move it to its default control.
    pw::SetFocus(buttons[1].Handle());
    return false;
}

void CSkinsGallery::DrawBackground(HWND, pg::HDC dc) {
    const RECT& p = field.PlotRect();
    pg::Pen grid(pg::PS_SOLID, 1, pg::RGB(34, 40, 50));
    pg::HPEN old = dc->SelectObject(&grid);
    for (int k = 0; k <= 6; ++k) {
        // Using the width less one keeps the last line inside the plot. In a plot 121 pixels wide
        // the lines stand 20 pixels apart, and k = 3 gives left + 60, the place of -30.
        const int x = p.left + (p.Width() - 1) * k / 6, y = p.top + (p.Height() - 1) * k / 6;
        dc->MoveTo(x, p.top);
        dc->LineTo(x, p.bottom);
        dc->MoveTo(p.left, y);
        dc->LineTo(p.right, y);
    }
    // The former pen goes back before the local one is destroyed, as a device context mustn't keep
    // a deleted object selected.
    dc->SelectObject(old);
}

void CSkinsGallery::DrawCurve(HWND, pg::HDC dc) {
    // The transfer curve through the handles, one table entry per pixel column.
    const RECT& p = field.PlotRect();
    // The curve is a member that is refilled at every paint, so it follows the handles without any
    // update elsewhere.
    curve.Clear();
    PointFieldValue a{-60, -60};
    const PointFieldValue t = field.GetPoint(0), c = field.GetPoint(1);
    for (const PointFieldValue& v : {a, t, c}) {
        const POINT q = field.ValueToPixel(&v);
        curve.AddPoint(static_cast<unsigned>(q.x - p.left), static_cast<float>(q.y));
    }
    // One more point at the plot's full width repeats the ceiling's height, which makes the curve
    // run level from the ceiling to the right edge.
    const POINT end = field.ValueToPixel(&c);
    curve.AddPoint(static_cast<unsigned>(p.Width()), static_cast<float>(end.y));
    // Without a table nothing is drawn; the pen isn't selected yet, so there is nothing to
    // restore.
    if (!curve.BuildTable()) return;
    pg::Pen pen(pg::PS_SOLID, 2, pg::RGB(79, 163, 217));
    pg::HPEN old = dc->SelectObject(&pen);
    for (int i = 0; i < curve.count; ++i) {
        // Table indices count from the plot's left edge, while the values are already device rows,
        // so just x needs the offset.
        const int x = p.left + static_cast<int>(curve.entries[static_cast<size_t>(i)].index);
        const int y = static_cast<int>(curve.entries[static_cast<size_t>(i)].value);
        if (i == 0) dc->MoveTo(x, y);
        else dc->LineTo(x, y);
    }
    dc->SelectObject(old);
}

// Keeps the texts beside a handle in step with its position. A negative index names no point and
// is ignored.
void CSkinsGallery::OnPointMoved(int, int, int point) {
    if (point < 0) return;
    const PointFieldValue v = field.GetPoint(point);
    field.SetPointValueTexts(point, v.x, v.y);
}

bool CSkinsGallery::OnCommand(int id, int code, HWND control) {
    // The base class goes first, so OK and Cancel keep their usual handling. What it leaves is
    // reported as handled for 2000 to 2999, a range that holds every control of the gallery, from
    // label 2101 to frame 2911.
    if (CBK_BeautyDialog::OnCommand(id, code, control)) return true;
    return id >= 2000 && id < 3000;
}

int RunSkinsGallery(const std::string& name, const std::string& dir, const std::string& folder,
                    const std::function<void(CSkinsGallery&)>& drive, std::vector<intptr_t>* results) {
    InitControlLibrary();
    std::vector<EffectSkinSection> sections;
    // The match is exact: "skins" takes all sections, "skins:Qor-ParaEQ" just that one.
    for (const EffectSkinSection& s : EffectSkinSections())
        if (name == "skins" || name == std::string("skins:") + s.section) sections.push_back(s);
    if (sections.empty()) {
        std::fprintf(stderr, "no gallery named \"%s\" (known: skins, skins:<section>)\n", name.c_str());
        return 1;
    }
    // A failing section sets rc and the loop goes on, so one run reports on every chosen section.
    int rc = 0;
    for (const EffectSkinSection& s : sections) {
        CSkinsGallery gallery(s, folder);
        // With no directory there is nothing to write, so written starts as true; otherwise it
        // stays false until the snapshot has succeeded.
        bool done = false, written = dir.empty();
        std::string error;
        const std::function<void(pw::HWND)> outer = pw::GetModalIdleHook();
        pw::SetModalIdleHook([&](pw::HWND dlg) {
            if (dlg != gallery.Handle()) {
                // Another modal window (a message of the set-up, a drop menu): the
                // hook in place before answers it (tests), else it is answered with OK.
                if (outer) outer(dlg);
                else pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
                return;
            }
            if (done) return;
            // Set before drive runs, because drive may open another modal loop that calls this
            // hook again; the guard stops a second drive and snapshot.
            done = true;
            if (drive) drive(gallery);
            if (!dir.empty()) {
                const std::string path = dir + "/skin-" + s.section + ".png";
                written = pg::WritePng(path, pw::SnapshotWindow(dlg, false), &error);
                if (!written) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            }
            gallery.EndDialog(pw::IDOK);
        });
        const intptr_t result = gallery.DoModal();
        // The hook refers to locals of this pass, so the former one must be back before they go
        // out of scope.
        pw::SetModalIdleHook(outer);
        if (results) results->push_back(result);
        if (!gallery.skinLoaded) std::fprintf(stderr, "%s\n", gallery.missingText.c_str());
        if (result != pw::IDOK || !written || !gallery.skinLoaded) rc = 1;
    }
    return rc;
}
