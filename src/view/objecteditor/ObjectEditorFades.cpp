// The object editor's fade controls: shape buttons, shape edits and faders, the
// fade offsets, the fade curve files, the global crossfade settings and the fade
// graphics.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "edit/objects/ObjectGeometry.h"
#include "engine/signal/LiveFields.h"
#include "engine/Lists.h"
#include "engine/signal/RubbBandObject.h"
#include "platform/gfx/Objects.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "view/fades/FadeCurveFile.h"
#include "view/fades/FadeGain.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/fades/Crossfade.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Turns fade entries into changes of the object and of the shared fade-in and fade-out
// descriptions. A shape is kept twice, in ple_Halves and in the description; the preview is given
// the descriptions, so both must stay in step. fieldUpdate guards against echoes: while it is on,
// the shape and offset edit handlers ignore texts the editor sets itself. Two paths leave it off
// on purpose, because the edit handler then does the storing. Changes end in a repaint of the
// graphics, the change mark and the delayed redraw of the arrangement.
constexpr uint32_t kCosineIn = 1u << 25, kCosineOut = 1u << 26;
uint32_t CosineBit(int side) { return side == 0 ? kCosineIn : kCosineOut; }
int ShapeEdit(int side) { return side == 0 ? 143 : 149; }
int OffsetEdit(int side) { return side == 0 ? 580 : 581; }

// Takes a loaded shape curve out of use and rebuilds the fade curve, which then goes
// out of use too.
void ClearFadeShapeCurve(PlayListEntry* o, int id) {
    // Curve ids are the side plus 2, so id - 2 below gives the side back. The rebuild runs even
    // when no shape curve is found.
    if (RubberBand* c = FindObjectCurve(o, id, 0)) {
        CreateRubberBand(o, id);
        c->rb_Name[0] = 0;
    }
    BuildFadeCurve(o, id - 2, nullptr);
}
}  // namespace

// The faders run from 0 to 200 for shapes -100 to 100, so a shape of -40 sits at 60. The previous
// guard state is put back at the end, so a caller that has fieldUpdate on keeps its protection.
void CFadeObject::ShowFadeShapes() {
    if (!object) return;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    for (int side = 0; side < 2; ++side) {
        fadeShapeFaders[side].SetPos(object->ple_Halves[side] + 100);
        SetText(ShapeEdit(side), std::to_string(object->ple_Halves[side]).c_str());
    }
    fieldUpdate = keep;
}

// A preset replaces a loaded curve: bit 0 of the description and the object's cosine bit are set
// alike, the shape curve is dropped, and bit 1, which OnLoadFadeCurve sets, is cleared.
void CFadeObject::OnFadeShapeButton(int side, int shape, bool cosine) {
    if (!object) return;
    FadeCurveDesc& d = FadeDescription(side);
    d.shape = static_cast<int16_t>(shape);
    object->ple_Halves[side] = static_cast<int16_t>(shape);
    d.flags = cosine ? (d.flags | 1u) : (d.flags & ~1u);
    LiveSetBits(object->ple_Flags, CosineBit(side), cosine);
    ClearFadeShapeCurve(object, side + 2);
    d.flags &= ~2u;
    fieldUpdate = true;
    SetText(ShapeEdit(side), std::to_string(shape).c_str());
    fadeShapeFaders[side].SetPos(shape + 100);
    fieldUpdate = false;
    DrawFadeGraphics();
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnFadeShapeEdit(int side) {
    if (fieldUpdate || !object) return;
    const std::string text = GetText(ShapeEdit(side), 10);
    // An empty field is a state while typing, not a 0, so the object keeps its shape.
    if (text.empty()) return;
    const long typed = std::strtol(text.c_str(), nullptr, 10);
    const int value = static_cast<int>(std::clamp<long>(typed, -100, 100));
    // Typing 150 gives 100: the field is rewritten under the guard, the fader goes to 200 and 100
    // is stored by this same call.
    if (value != typed) {
        fieldUpdate = true;
        SetText(ShapeEdit(side), std::to_string(value).c_str());
        fieldUpdate = false;
    }
    fadeShapeFaders[side].SetPos(value + 100);
    FadeCurveDesc& d = FadeDescription(side);
    d.shape = static_cast<int16_t>(value);
    // The fader and the description are already in step here. Leaving now keeps a text that merely
    // shows the object's own shape from marking the object as changed.
    if (value == object->ple_Halves[side]) return;
    object->ple_Halves[side] = static_cast<int16_t>(value);
    BuildFadeCurve(object, side, &d);
    DrawFadeGraphics();
    MarkObjectChanged();
    RestartRedrawTimer();
}

// Position 130 becomes shape 30. Unlike the edit there is no test for an unchanged value, so each
// unguarded call rebuilds the curve and marks the object.
void CFadeObject::OnFadeShapeFader(int side, int position) {
    if (fieldUpdate || !object) return;
    const int shape = position - 100;
    FadeDescription(side).shape = static_cast<int16_t>(shape);
    object->ple_Halves[side] = static_cast<int16_t>(shape);
    fieldUpdate = true;
    SetText(ShapeEdit(side), std::to_string(shape).c_str());
    fieldUpdate = false;
    BuildFadeCurve(object, side, &FadeDescription(side));
    DrawFadeGraphics();
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnFadeOffsetEdit(int side) {
    if (fieldUpdate || !object) return;
    const std::string text = GetText(OffsetEdit(side), 20);
    if (text.empty()) return;
    const double typed = std::strtod(text.c_str(), nullptr);
    const double value = std::clamp(typed, 0.0, 100.0);
    float& stored = side == 0 ? fadeInOffsetPercent : fadeOutOffsetPercent;
    // Typing 150 over a stored 50 takes two passes. The first stores 100, writes "100.0000" and
    // returns; the change this causes finds 100 already stored, skips this block and sets the
    // object's offset to 1.0. The guard must stay off for the second pass to run.
    if (std::fabs(value - stored) > 1e-6) {
        stored = static_cast<float>(value);
        if (value != typed) {
            // The corrected value arrives as a change of its own.
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.4f", value);
            SetText(OffsetEdit(side), buf);
            return;
        }
    }
    double& offset = side == 0 ? ple_FadeInOffset(object) : ple_FadeOutOffset(object);
    // The exact comparison holds because the offset is written from this same expression, a
    // percentage times 0.01.
    if (offset == stored * 0.01) return;
    offset = stored * 0.01;
    UpdateObjectGeometry(object, side == 0 ? 0x11 : 0x22, 0x20000);
    MarkObjectChanged();
    RestartRedrawTimer();
    DrawFadeGraphics();
}

// Sets both fades. The object is not written here: each SetText leads to OnFadeOffsetEdit, which
// finds the percentage already stored and carries it into the object, 50 as an offset of 0.5.
void CFadeObject::OnFadeOffsetButton(float percent) {
    if (!object) return;
    fadeInOffsetPercent = fadeOutOffsetPercent = percent;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(percent));
    SetText(580, buf);
    SetText(581, buf);
}

void CFadeObject::OnSetGlobalCrossfade() {
    if (!object || !project) return;
    // Brings the members up to date with the fields before the offsets are read below. The object
    // itself is not altered, so there is no change mark; the only length handed on is that of the
    // fade-in.
    UpdateData(true);
    FadeDescription(0).shape = object->ple_Halves[0];
    FadeDescription(1).shape = object->ple_Halves[1];
    SetGlobalCrossfadeFromFade(object->ple_FadeIn, project->pi_SampleRate, fadeInOffsetPercent, fadeOutOffsetPercent);
}

void CFadeObject::OnGetGlobalCrossfade() {
    if (!object || !project) return;
    const GlobalCrossfade g = ReadGlobalCrossfade();
    FadeDescription(0).shape = object->ple_Halves[0] = g.inShape;
    FadeDescription(1).shape = object->ple_Halves[1] = g.outShape;
    FadeDescription(0).flags = g.inFlags;
    FadeDescription(1).flags = g.outFlags;
    LiveSetBits(object->ple_Flags, kCosineIn, (g.inFlags & 1) != 0);
    LiveSetBits(object->ple_Flags, kCosineOut, (g.outFlags & 1) != 0);
    // Milliseconds become samples, cut to whole ones: 20 ms at 48000 Hz is 960. A project rate of
    // 0 or less counts as 44100.
    const int32_t rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    object->ple_FadeIn = static_cast<int32_t>(rate * static_cast<double>(g.timeMs) * 0.001);
    object->ple_FadeOut = static_cast<int32_t>(rate * static_cast<double>(g.outTimeMs) * 0.001);
    fadeInOffsetPercent = g.inRatio * 100.0f;
    fadeOutOffsetPercent = g.outRatio * 100.0f;
    ple_FadeInOffset(object) = fadeInOffsetPercent * 0.01;
    ple_FadeOutOffset(object) = fadeOutOffsetPercent * 0.01;
    // 0x33 joins the masks used for a single side, 0x11 for the fade-in and 0x22 for the fade-out.
    UpdateObjectGeometry(object, 0x33, 0x20000);
    // Without the guard, filling the fields would run the edit handlers in the middle of the
    // update.
    fieldUpdate = true;
    UpdateData(false);
    fieldUpdate = false;
    ShowObject();
    DrawFadeGraphics();
    MarkObjectChanged();
    RestartRedrawTimer();
}

int32_t CFadeObject::LoadFadeCurve(int32_t id, int32_t* typeOut) {
    int32_t type = -1;
    if (typeOut) *typeOut = -1;
    if (!object || (id != 2 && id != 3)) return 100;
    auto choose = GetObjectEditorHooks().chooseFadeCurveFile;
    std::string path;
    if (!choose || !choose(&path)) return 100;
    // The extension is always ".crv", whatever was typed.
    const size_t slash = path.find_last_of("\\/"), dot = path.find_last_of('.');
    // Only a dot after the last slash starts an extension: "a.b\fade" becomes "a.b\fade.crv",
    // while "fade.txt" becomes "fade.crv".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    path += ".crv";
    // Asked for only once a file is chosen, so cancelling leaves the object's curves alone.
    RubberBand* shape = FindObjectCurve(object, id, 1);
    if (!shape) return 100;
    const int32_t amount = ReadFadeCurveFile(shape, path.c_str(), &type, 0);
    if (typeOut) *typeOut = type;
    return amount;
}

void CFadeObject::OnLoadFadeCurve(int side) {
    if (!object) return;
    int32_t type = -1;
    const int32_t amount = LoadFadeCurve(side + 2, &type);
    // The type decides, not the amount, since 100 is returned for a cancelled choice and can also
    // be a real amount.
    if (type == -1) return;
    FadeCurveDesc& d = FadeDescription(side);
    d.shape = static_cast<int16_t>(amount);
    d.flags = (d.flags & ~1u) | 2u;
    LiveSetBits(object->ple_Flags, CosineBit(side), false);
    BuildFadeCurve(object, side, &d);
    ShowObject();
    // The guard has to be off for the next line: OnFadeShapeEdit would otherwise return at once
    // and ple_Halves would keep the old shape.
    fieldUpdate = false;
    SetText(ShapeEdit(side), std::to_string(amount).c_str());  // stores it in the object
    DrawFadeGraphics();
}

// Only requests a repaint, so several calls in one handler cost little. The background is not
// erased because PaintFadeGraphics fills the whole area itself.
void CFadeObject::DrawFadeGraphics() {
    HWND area = Item(606);
    if (!area || (templateId_ != kOeFades && templateId_ != kOeMaxi)) return;
    pw::InvalidateRect(area, nullptr, false);
}

void CFadeObject::PaintFadeGraphics(pg::HDC dc, const RECT& r) {
    dc->FillSolidRect(&r, pg::RGB(0, 0, 0));
    if (!object) return;
    const int32_t mid = (r.left + r.right) / 2;
    for (int side = 0; side < 2; ++side) {
        std::vector<FadeShapePoint> points;
        FadeShapeCurve shape;
        // A shape curve counts only while bit 1 of its flags is set; otherwise no points are
        // collected and the preview gets a null curve.
        if (RubberBand* c = FindObjectCurve(object, side + 2, 0); c && (c->rb_Flags & 2)) {
            for (RubberListEntry* p = HeadOf<RubberListEntry>(&c->rb_Points); p; p = NextOf(p))
                points.push_back({p->rle_Position, static_cast<int32_t>(p->rle_Value)});
            // The pointer is taken after the last push_back, which may move the storage, and the
            // vector outlives the drawing call.
            shape.points = points.data();
            shape.count = static_cast<int32_t>(points.size());
        }
        const float marker = static_cast<float>(side == 0 ? ple_FadeInOffset(object) : ple_FadeOutOffset(object));
        // The fade-in fills the left half and the fade-out the right. Both descriptions are passed
        // each time, fade-out first; the third argument tells which side is drawn.
        DrawFadePreview(&FadeDescription(1), &FadeDescription(0), side == 0 ? 1u : 0u, dc, side == 0 ? r.left : mid,
                        side == 0 ? mid : r.right, r.top, r.bottom, shape.count ? &shape : nullptr, marker);
    }
}

void CFadeObject::ShowFadeMenu(int side) {
    if (!object) return;
    // The chosen command arrives later as a separate message without a side, so the side is
    // remembered for OnFadeMenuCommand.
    fadePopupSide = side;
    pw::HMENU menu = plat::res::LoadMenuResource(kPopupObjectEditorFadesMenu);
    if (!menu) return;
    if (pw::HMENU popup = pw::GetSubMenu(menu, 0)) {
        POINT p{};
        pw::GetCursorPos(&p);
        pw::TrackPopupMenu(popup, 0, p.x, p.y, Handle());
    }
    // Destroying the menu also frees its popup, which needs no call of its own.
    pw::DestroyMenu(menu);
}

bool CFadeObject::OnFadeMenuCommand(int id) {
    // Ids in this range count as handled even without an object, so they are not passed on.
    if (id < 39777 || id > 39788) return false;
    if (!object) return true;
    const int side = fadePopupSide;
    switch (id) {
        case 39777:
            // Reset: that fade's length goes to 0.
            (side == 0 ? object->ple_FadeIn : object->ple_FadeOut) = 0;
            UpdateObjectGeometry(object, side == 0 ? 0x11 : 0x22, 0x20000);
            ShowFadeLengths();
            MarkObjectChanged();
            RestartRedrawTimer();
            break;
        case 39778: OnFadeShapeButton(side, 0, false); break;
        case 39779: OnFadeShapeButton(side, 100, false); break;
        case 39780: OnFadeShapeButton(side, -100, false); break;
        case 39782: OnFadeShapeButton(side, 100, true); break;
        case 39781: OnFadeShapeButton(side, -100, true); break;
        case 39788: OnLoadFadeCurve(side); break;
        // The offset and global crossfade commands ignore the side the menu was opened for.
        case 39783: OnFadeOffsetButton(0.0f); break;
        case 39784: OnFadeOffsetButton(50.0f); break;
        case 39785: OnFadeOffsetButton(100.0f); break;
        case 39786: OnGetGlobalCrossfade(); break;
        case 39787: OnSetGlobalCrossfade(); break;
        default: break;
    }
    // The reset above does not repaint the graphics itself and relies on this call.
    DrawFadeGraphics();
    return true;
}
