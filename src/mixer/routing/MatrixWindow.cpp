// The routing matrix windows: the input matrix and the surround panner's speaker matrix.
#include "mixer/routing/MatrixWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/play/PlayControl.h"
#include "engine/Lists.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/surround/SurroundPanner.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

namespace {
// Keys run from kFirstMatrixKey to kLastMatrixKey inclusive, one slot per key, so slot 0 belongs
// to kFirstMatrixKey.
constexpr int32_t kMatrixCount = kLastMatrixKey - kFirstMatrixKey + 1;
// Bits of si_TrackFlags; either one makes a track count as armed in ClickInputMatrixCell.
constexpr uint32_t kRecordArmed = 0x100, kMidiRecordArmed = 0x10000000;
constexpr int32_t kMatrixText = pg::RGB(225, 228, 236);

// Used both for reading the skin text and for writing it back, so a renamed entry no longer
// matches skin files already saved.
const SkinNameTable kMatrixTable[] = {
    {-1, 0, "", "", 0, "", "", 0, nullptr},
    {kMatrixCell, 2, "RECORD_BUTTON", "Record Input", 0, "", "", 0, nullptr},
    {kMatrixKnob, 2, "AUX_KNOB", "Speaker Level", 0, "", "dB", 0, nullptr},
    {kMatrixSideLabel, 2, "LEFT_LABEL", "", 0, "", "", 0, nullptr},
    {kMatrixNameLabel, 2, "TOP_LABEL", "", 0, "", "", 0, nullptr},
    {kMatrixClose, 1, "CLOSE_BUTTON", "Close", 0, "", "", 0, nullptr},
    {0, 0, "", "", 0, "", "", 0, nullptr},
};

// One matrix window and its state. A null pan marks an input matrix, anything else a speaker
// matrix. SctrlRegisterWindow is given the address of the window member, so an entry must stay in
// place on the heap until it is unregistered.
struct MatrixEntry {
    int32_t key = 0;
    SctrlControl* root = nullptr;
    SctrlWindow window;
    ProjektInfo* project = nullptr;  // the panner's project (speaker matrix)
    // Stays null until OpenSurroundMatrix fills it in after the controls are built; users must
    // allow for that.
    SurroundSetup* setup = nullptr;
    SurroundPanInfo* pan = nullptr;
    // The number of speakers that have controls, fixed at creation; a setup that grows later gets
    // no new knobs.
    int32_t speakers = 0;
    bool linked = false;
    // The template cell's place and size (the grid's pitch).
    int32_t cellX = 0, cellY = 0, cellW = 14, cellH = 14;
};

// Owns the entries. A null slot is free, and an entry's key is kFirstMatrixKey plus its slot.
MatrixEntry* g_Matrices[kMatrixCount] = {};
// The last plain click of the input matrix (track, column), -1 for none.
int32_t g_LastTrack = -1, g_LastColumn = -1;

// Null for a key outside the range as well as for a free slot, so callers need only the one test.
MatrixEntry* EntryOf(int32_t key) {
    return key >= kFirstMatrixKey && key <= kLastMatrixKey ? g_Matrices[key - kFirstMatrixKey] : nullptr;
}

// Goes from the control to its window and on through the key, so a control outside a registered
// matrix window gives null.
MatrixEntry* EntryOfControl(SctrlControl* c) {
    SctrlWindow* w = c ? SctrlWindowOfControl(c) : nullptr;
    return w ? EntryOf(w->key) : nullptr;
}

// The window's own project comes first; the current project stands in only when there is none. A
// project whose pi_Kind is not 2 gives null, without a second try.
ProjektInfo* InputProject(MatrixEntry* e) {
    ProjektInfo* pi = e ? GetSctrlWindowProject(e->root) : nullptr;
    if (!pi && GetMixerHooks().currentProject) pi = GetMixerHooks().currentProject();
    return pi && pi->pi_Kind == 2 ? pi : nullptr;
}

// A snapshot in list order, so the index in the vector is the track number the cells use. A null
// project gives an empty vector.
std::vector<SampleInfo*> TracksOf(ProjektInfo* pi) {
    std::vector<SampleInfo*> tracks;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t)) tracks.push_back(t);
    return tracks;
}

// ---- Handlers ----

void OnMatrixDestroy(SctrlWindow* w, uint32_t, uintptr_t, intptr_t) {
    // Only the two copies of the handle are cleared. The entry and its controls live on, which
    // lets ToggleMatrixWindow open the same key again.
    if (MatrixEntry* e = EntryOf(w->key)) {
        e->window.hwnd = nullptr;
        if (e->root) e->root->rf->hwnd = nullptr;
    }
}

// Space plays or stops the play project; every other key goes on.
bool OnMatrixKey(SctrlWindow*, uint32_t msg, uintptr_t vk, intptr_t) {
    if (msg == pw::WM_KEYDOWN && vk == pw::VK_F1) {
        if (GetMixerHooks().openHelp) GetMixerHooks().openHelp(kMatrixHelpContext);
        return true;
    }
    // The space key (its key-down: the character it types is not a second press).
    if (msg != pw::WM_KEYDOWN || vk != pw::VK_SPACE) return false;
    // The play project goes before the current one, so space stops what is sounding even when
    // another project is in front.
    ProjektInfo* pi = GetPlayProject();
    if (!pi && GetMixerHooks().currentProject) pi = GetMixerHooks().currentProject();
    if (pi) MySpace(pi, 0);
    return true;
}

void OnCloseButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) { c->stateValue = 0; }

// Here channel is the track number and column the input channel. A null project is passed on:
// ClickInputMatrixCell then finds no tracks and just redraws the cells.
void OnCellClicked(SctrlControl* c, ProjektInfo*, int32_t channel, int32_t column, float) {
    MatrixEntry* e = EntryOfControl(c);
    ClickInputMatrixCell(InputProject(e), channel, column, SctrlShiftHeld());
}

bool IsMono(const MatrixEntry* e) { return e && e->linked; }

void SpeakerKnobText(SctrlControl* c, double v, char* out) { FormatSpeakerKnob(v, IsMono(EntryOfControl(c)), out, 52); }

// Position to dB (units below 200 x < 1 read -40) and back.
double SpeakerKnobToUnits(SctrlControl* c, double x) {
    // The gain is 200 * f * x: unlinked, 0.5 is 0 dB and 1.0 is about +6 dB; linked, 0.25 is 0 dB
    // and 1.0 is about +12 dB.
    const double f = IsMono(EntryOfControl(c)) ? 0.02 : 0.01;
    // Catches x below 0.005, which also keeps log10 away from zero. Unlinked, the curve itself
    // reaches -40 dB at that point (gain 0.01).
    if (200.0 * x < 1.0) return -40.0;
    return 20.0 * std::log10(200.0 * f * x);
}

// Undoes SpeakerKnobToUnits: 0 dB is gain 1, giving 0.5, or 0.25 when linked. Gains under 0.01 go
// to 0, and the clamp holds large entries at full travel, so +20 dB (gain 10, x = 5) ends at 1.
double SpeakerKnobFromUnits(SctrlControl* c, double u) {
    const double g = std::pow(10.0, u / 20.0);
    double x = 100.0 * g >= 1.0 ? g / 2.0 : 0.0;
    if (IsMono(EntryOfControl(c))) x /= 2.0;
    return std::clamp(x, 0.0, 1.0);
}

// Stores the knob as a gain and recomputes the panner's gains at once. The factor is 2 for linked
// knobs too: position 0.5 stores 1.0 in both cases, while the linked text reads 6 dB higher.
void OnSpeakerKnob(SctrlControl* c, ProjektInfo*, int32_t channel, int32_t side, float value) {
    MatrixEntry* e = EntryOfControl(c);
    if (!e || !e->pan || !e->setup || side < 0 || side > 1) return;
    // Controls are numbered by speaker channel but MatrixVol by the speaker's index in the setup,
    // so the channel has to be translated first.
    const int32_t speaker = FindSpeakerIndex(e->setup, channel);
    if (speaker < 0 || speaker >= kMaxSurroundSpeakers) return;
    e->pan->MatrixVol[speaker][side] = 2.0f * value;
    if (e->project) {
        ComputeSurroundGains(e->project, e->pan, 0, 2, nullptr);
        ++e->project->pi_Changed;
    }
}

// ---- Building ----

SctrlControl* AddLabel(SctrlControl* root, int32_t id, int32_t channel, int32_t column, int32_t x, int32_t y, int32_t w,
                       int32_t h) {
    SctrlControl* l = SctrlAddChild(root, SK_IMAGE, x, y, w, h);
    SctrlSetIds(l, id, channel, column);
    l->style |= SS_NOFOCUS | SS_PARENTIMAGE | SS_CENTER | SS_SMALLFONT;
    l->textColor = kMatrixText;
    return l;
}

// Places a control at a grid position (column j, row k) of the template's pitch.
void PlaceAt(const MatrixEntry* e, SctrlControl* c, int32_t j, int32_t k, int32_t dx, int32_t dy) {
    // cellX and cellY are relative to the root, so its own position is added back. With cellX 22
    // and cellW 14, column 3 starts 22 + 42 = 64 to the right of the root's left edge.
    SctrlSetPosition(c, e->root->left + e->cellX + j * e->cellW + dx, e->root->top + e->cellY + k * e->cellH + dy);
}

// Gives the cells the template's size and images. It must run after the skin is read, because
// until then the template has only its built-in place and size.
void LayOutInputMatrix(MatrixEntry* e, SctrlControl* templ) {
    for (SctrlControl* c = e->root->firstChild; c; c = c->next) {
        // The template carries the same group id as the cells, so it has to be skipped by pointer.
        if (c->kind != SK_BUTTON || c->groupId != kMatrixCell || c == templ) continue;
        SctrlSetSize(c, e->cellW, e->cellH);
        for (int s = 0; s < 10; ++s)
            if (templ->image[s]) c->image[s] = templ->image[s], c->source[s] = templ->source[s];
        // The track number goes across and the input channel goes down, although the control's
        // field for the latter is called column.
        PlaceAt(e, c, c->channel, c->column, 0, 0);
    }
    templ->state &= ~ST_SHOWN;
}

// A speaker's column: its name on top, then a row per side with the side's letter
// above its knob and the knob's value below it.
void PlaceSpeaker(MatrixEntry* e, int32_t channel, int32_t column, bool shown) {
    // Half a cell must hold the letter (12), the knob, a gap of 1 and the value (13), hence the
    // 26. A 28 by 100 cell gives min(24, 24) = 24; a 28 by 60 cell gives 4, raised to 12.
    const int32_t knob = std::clamp(std::min(e->cellW - 4, e->cellH / 2 - 26), 12, 24);
    for (int32_t side = 0; side < 2; ++side) {
        if (SctrlControl* k = SctrlFindControl(e->root, kMatrixKnob, channel, side)) {
            SctrlSetSize(k, knob, knob);
            PlaceAt(e, k, column, 0, (e->cellW - knob) / 2, side * (e->cellH / 2) + 12);
            // These follow from the knob's size and must be set again whenever it changes; a 24
            // pixel knob gets 12, 12, 10 and 4.
            k->geom[0] = knob / 2, k->geom[1] = knob / 2, k->geom[2] = knob / 2 - 2, k->geom[3] = knob / 6;
            // The box is placed relative to the knob: for a 24 pixel knob in a 28 pixel cell it
            // starts at 12 - 14 = -2, the cell's left edge.
            SctrlSetValueBox(k, knob / 2 - e->cellW / 2, knob + 1, e->cellW, 13);
            k->state = shown ? (k->state | ST_SHOWN) : (k->state & ~ST_SHOWN);
        }
        if (SctrlControl* l = SctrlFindControl(e->root, kMatrixSideLabel, channel, side)) {
            SctrlSetSize(l, e->cellW, 12);
            PlaceAt(e, l, column, 0, 0, side * (e->cellH / 2));
            l->state = shown ? (l->state | ST_SHOWN) : (l->state & ~ST_SHOWN);
        }
    }
    if (SctrlControl* n = SctrlFindControl(e->root, kMatrixNameLabel, channel, 0)) {
        SctrlSetSize(n, e->cellW, 14);
        // The name lies above the cell's origin, 14 high with 2 pixels to spare, so a skin must
        // leave at least 16 pixels over the template.
        PlaceAt(e, n, column, 0, 0, -16);
        n->state = shown ? (n->state | ST_SHOWN) : (n->state & ~ST_SHOWN);
    }
}

void RefreshSpeakerMatrix(MatrixEntry* e) {
    // Limited to the speakers that have controls; without a setup the count is 0 and everything
    // stays hidden.
    const int32_t count = std::min(e->setup ? GetSpeakerCount(e->setup) : 0, e->speakers);
    const int32_t shown = std::min(count, kMatrixShownSpeakers);
    // Speakers past the twelfth are not shown.
    for (int32_t ch = 0; ch < e->speakers; ++ch) PlaceSpeaker(e, ch, ch, false);
    // Two numberings meet here: b, the index in the setup, picks the column on screen and the
    // MatrixVol row, while ch finds the controls. All were hidden just before, so a speaker
    // skipped here stays hidden.
    for (int32_t b = 0; b < shown; ++b) {
        const int32_t ch = GetSpeakerChannel(e->setup, b);
        if (ch < 0 || ch >= e->speakers) continue;
        PlaceSpeaker(e, ch, b, true);
        for (int32_t side = 0; side < 2; ++side) {
            if (SctrlControl* k = SctrlFindControl(e->root, kMatrixKnob, ch, side)) {
                // The reverse of OnSpeakerKnob: a stored 1.0 shows as 0.5. Levels above 2 are
                // clamped for display only; the stored value is untouched.
                k->value = std::clamp(e->pan->MatrixVol[b][side] / 2.0, 0.0, 1.0);
                SctrlUpdateValueText(k, 0);
            }
            if (SctrlControl* l = SctrlFindControl(e->root, kMatrixSideLabel, ch, side)) SctrlUpdateText(l, side ? "R" : "L", 1);
        }
        if (SctrlControl* n = SctrlFindControl(e->root, kMatrixNameLabel, ch, 0)) {
            char name[6] = "";
            AbbreviateName(e->setup->SpeakerName[b], name, sizeof name);
            SctrlUpdateText(n, name, 5);
        }
    }
}

void RefreshInputMatrix(MatrixEntry* e) {
    ProjektInfo* pi = InputProject(e);
    std::vector<SampleInfo*> tracks = TracksOf(pi);
    for (int32_t i = 0; i < kInputMatrixSize; ++i) {
        // Starts all dark, so places beyond the last track are cleared too.
        bool lit[kInputMatrixSize] = {};
        if (i < static_cast<int32_t>(tracks.size())) {
            const SampleInfo* t = tracks[i];
            // Each device is a pair of channels: device 3 covers columns 6 and 7. Modes 4 and 8
            // light both, mode 1 the even one, mode 2 the odd one, other modes none. Each column
            // is tested by itself, as the device number may lie outside the grid.
            const int32_t c = t->si_InputDevice * 2;
            if (t->si_InputMode == 4 || t->si_InputMode == 8) {
                if (c >= 0 && c < kInputMatrixSize) lit[c] = true;
                if (c + 1 >= 0 && c + 1 < kInputMatrixSize) lit[c + 1] = true;
            } else if (t->si_InputMode == 2) {
                if (c + 1 >= 0 && c + 1 < kInputMatrixSize) lit[c + 1] = true;
            } else if (t->si_InputMode == 1) {
                if (c >= 0 && c < kInputMatrixSize) lit[c] = true;
            }
        }
        for (int32_t j = 0; j < kInputMatrixSize; ++j)
            if (SctrlControl* cell = SctrlFindControl(e->root, kMatrixCell, i, j)) cell->stateValue = lit[j] ? 1 : 0;
    }
}

// Sets the cells from the track data in each input matrix, which also corrects a button whose own
// click changed its state without changing a track.
void RefreshAllInputMatrices() {
    for (MatrixEntry* e : g_Matrices)
        if (e && !e->pan) RefreshMatrixWindow(e->key);
}
}  // namespace

void FormatSpeakerKnob(double position, bool mono, char* out, int size) {
    if (!out || size <= 0) return;
    if (position <= 0) {
        std::snprintf(out, static_cast<size_t>(size), "off");
        return;
    }
    // Same scale as SpeakerKnobToUnits, so text and typed values agree: 0.5 unlinked and 0.25
    // linked both print 0.0. Position 0 has returned above, as log10 has no finite value there.
    const double db = 20.0 * std::log10(200.0 * (mono ? 0.02 : 0.01) * position);
    // Adding 0.0 turns a negative zero into a plain one, which would otherwise print with a minus
    // sign.
    std::snprintf(out, static_cast<size_t>(size), "%.1f", db + 0.0);
}

// Builds the entry and its controls but opens no window; ToggleMatrixWindow does that. Returns the
// new key, or 0 when all slots are taken. The pan pointer is kept, not copied, so the panner's
// data must outlive the entry.
int32_t CreateMatrixWindow(SurroundPanInfo* pan, int32_t speakers, bool linked) {
    int32_t slot = 0;
    while (slot < kMatrixCount && g_Matrices[slot]) ++slot;
    if (slot == kMatrixCount) return 0;
    auto* e = new MatrixEntry;
    e->key = kFirstMatrixKey + slot;
    e->pan = pan;
    // Clamped to kMaxSurroundSpeakers, so no more knobs are built than OnSpeakerKnob accepts
    // speaker indexes for.
    e->speakers = pan ? std::clamp(speakers, 0, kMaxSurroundSpeakers) : 0;
    e->linked = pan && linked;
    e->root = SctrlCreateRoot(SK_WINDOWROOT, 100, 100);
    e->root->rf->binding = 2;
    e->root->rf->windowFlags |= pan ? WF_CHILD : WF_CAPTION;
    SctrlLoadImage(e->root, 0, "matrix_bg.bmp");
    SctrlRegisterWindow(&e->window, e->key, e->root);
    e->window.tables[0] = kMatrixTable;
    e->window.onDestroy = &OnMatrixDestroy;
    e->window.onKeyDown = &OnMatrixKey;
    e->window.onSaveSkin = &WriteMatrixSkin;
    // From here on the handlers can find the entry, since they look it up by key in this table.
    g_Matrices[slot] = e;

    // The close box, then the template cell the skin places.
    SctrlControl* close = SctrlAddChild(e->root, SK_BUTTON, 360, 4, 14, 14);
    SctrlSetIds(close, kMatrixClose, 0xffff, 0);
    SctrlLoadImage(close, 1, "transport_close.bmp");
    close->buttonMode = 0x4;
    close->onChange = &OnCloseButton;
    SctrlControl* templ = SctrlAddChild(e->root, SK_BUTTON, 22, 22, 14, 14);
    // Channel 0xffff keeps the template apart from the real cells, which are looked up by track
    // and input number.
    SctrlSetIds(templ, kMatrixCell, 0xffff, 0);
    if (!pan) {
        SctrlLoadImage(templ, 1, "matrix_cell.bmp");
        SctrlLoadImage(templ, 2, "matrix_cell_on.bmp");
        for (int32_t i = 0; i < kInputMatrixSize; ++i)
            for (int32_t j = 0; j < kInputMatrixSize; ++j) {
                // Created at 0, 0 because the pitch is not known yet; LayOutInputMatrix places the
                // cells once the skin is read.
                SctrlControl* c = SctrlAddChild(e->root, SK_BUTTON, 0, 0, 14, 14);
                SctrlSetIds(c, kMatrixCell, i, j);
                c->buttonMode = 0;
                c->style |= SS_NOFOCUS;
                c->onChange = &OnCellClicked;
            }
    } else {
        SctrlSetSize(templ, 28, 60);
        for (int32_t i = 0; i < e->speakers; ++i) {
            for (int32_t j = 0; j < 2; ++j) {
                SctrlControl* k = SctrlAddChild(e->root, SK_KNOB, 0, 0, 24, 24);
                SctrlSetIds(k, kMatrixKnob, i, j);
                SctrlLoadImage(k, 1, "mixer_knob_small.bmp");
                k->fillColor = pg::RGB(250, 200, 60), k->fillColorDefault = pg::RGB(170, 176, 190);
                // Position 0.5 stores a gain of 1.0.
                k->defaultValue = 0.5;
                k->formatValue = &SpeakerKnobText;
                k->toOwner = &SpeakerKnobToUnits;
                k->fromOwner = &SpeakerKnobFromUnits;
                k->valueTextColor = kMatrixText;
                k->onChange = &OnSpeakerKnob;
                // Both sides of a speaker share one link group; the groups count from 1, so
                // speaker 0 uses group 1.
                if (e->linked) SctrlSetLinkGroup(k, i + 1, 0);
                AddLabel(e->root, kMatrixSideLabel, i, j, 0, 0, 28, 12);
            }
            AddLabel(e->root, kMatrixNameLabel, i, 0, 0, 0, 28, 14);
        }
    }
    // The skin may move and resize the template, so it is read after the controls exist and before
    // the pitch is taken from the template.
    LoadSkinText(e->root, pan ? "matrix_surpan.ini" : "matrix.ini", 0, kMatrixTable, nullptr, 0);
    e->cellX = templ->left - e->root->left, e->cellY = templ->top - e->root->top;
    // At least 8 pixels, so a template with no size cannot pile all the cells on one spot.
    e->cellW = std::max(8, templ->width), e->cellH = std::max(8, templ->height);
    if (!pan) LayOutInputMatrix(e, templ);
    templ->state &= ~ST_SHOWN;
    // Without a skin the window takes the grid's size.
    if (e->root->width <= 100 || e->root->height <= 100) {
        // At least one column, even with no speakers. Six speakers on the built-in template need
        // 22 * 2 + 6 * 28 = 212, which the minimum width raises to 380.
        const int32_t cols = pan ? std::max(1, std::min(e->speakers, kMatrixShownSpeakers)) : kInputMatrixSize;
        const int32_t rows = pan ? 1 : kInputMatrixSize;
        SctrlSetSize(e->root, std::max(380, e->cellX * 2 + cols * e->cellW), e->cellY + rows * e->cellH + 12);
    }
    return e->key;
}

// Closes the window if it is open, otherwise opens it. Null is returned after closing as well as
// for an unknown key or a failed creation, so it does not by itself mean an error.
pw::HWND ToggleMatrixWindow(int32_t key, pw::HWND parent) {
    MatrixEntry* e = EntryOf(key);
    if (!e) return nullptr;
    if (e->window.hwnd) {
        pw::SendMessage(e->window.hwnd, pw::WM_CLOSE, 0, 0);
        return nullptr;
    }
    if (!parent && GetMixerHooks().frameWindow) parent = GetMixerHooks().frameWindow();
    pw::HWND h = SctrlCreateWindow(e->root, false, false, "Matrix Window", parent);
    if (!h) return nullptr;
    // Stored before the refresh, which invalidates only when there is a handle; refreshing before
    // ShowWindow puts the current values in the first picture.
    e->window.hwnd = h;
    RefreshMatrixWindow(key);
    pw::ShowWindow(h, pw::SW_SHOW);
    pw::UpdateWindow(h);
    return h;
}

// Reuses the first input matrix there is, so a second call closes its window and still returns the
// key. A new entry is made only when none exists.
int32_t OpenInputMatrix() {
    for (MatrixEntry* e : g_Matrices)
        if (e && !e->pan) {
            ToggleMatrixWindow(e->key, nullptr);
            return e->key;
        }
    const int32_t key = CreateMatrixWindow(nullptr, 0, false);
    if (key) ToggleMatrixWindow(key, nullptr);
    return key;
}

// Makes a new entry on every call; the slot stays taken until DestroyMatrixWindow is called with
// the returned key.
int32_t OpenSurroundMatrix(ProjektInfo* pi, SurroundPanInfo* pan, pw::HWND parent) {
    SurroundSetup* setup = GetSurroundSetup(pi);
    if (!setup || !pan) return 0;
    // SourceMode 0 links the two knobs of each speaker and switches them to the mono scale.
    const int32_t key = CreateMatrixWindow(pan, GetSpeakerCount(setup), pan->SourceMode == 0);
    MatrixEntry* e = EntryOf(key);
    if (!e) return 0;
    // Both must be set before the window is toggled: the refresh in there reads the setup, and
    // without it no speaker would be shown.
    e->project = pi;
    e->setup = setup;
    e->root->rf->winX = 100, e->root->rf->winY = 70;
    ToggleMatrixWindow(key, parent);
    // Sets the window to 350 by 250 whatever size the root got from the skin or the grid.
    if (e->window.hwnd) pw::SetWindowPos(e->window.hwnd, nullptr, 100, 70, 350, 250, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    return key;
}

// The order matters: the window goes first, while its entry can still be found by key, then the
// registration, which points into the entry, then the controls, and the entry last. The pan info
// is not owned and stays.
void DestroyMatrixWindow(int32_t key) {
    MatrixEntry* e = EntryOf(key);
    if (!e) return;
    if (e->window.hwnd) pw::DestroyWindow(e->window.hwnd);
    SctrlUnregisterWindow(key);
    SctrlFreeControl(e->root);
    g_Matrices[key - kFirstMatrixKey] = nullptr;
    delete e;
}

void DestroyAllMatrixWindows() {
    // Free slots need no test, as DestroyMatrixWindow returns at once for them.
    for (int32_t key = kFirstMatrixKey; key <= kLastMatrixKey; ++key) DestroyMatrixWindow(key);
}

// Null for an input matrix as well as for an unknown key.
SurroundPanInfo* GetMatrixPanInfo(int32_t key) {
    MatrixEntry* e = EntryOf(key);
    return e ? e->pan : nullptr;
}

pw::HWND GetMatrixWindowHandle(int32_t key) {
    MatrixEntry* e = EntryOf(key);
    return e ? e->window.hwnd : nullptr;
}

SctrlControl* GetMatrixWindowRoot(int32_t key) {
    MatrixEntry* e = EntryOf(key);
    return e ? e->root : nullptr;
}

// Also works on a closed matrix: the controls are updated and only the redraw is left out.
void RefreshMatrixWindow(int32_t key) {
    MatrixEntry* e = EntryOf(key);
    if (!e) return;
    if (e->pan) RefreshSpeakerMatrix(e);
    else RefreshInputMatrix(e);
    if (e->window.hwnd) SctrlInvalidateControl(e->root);
}

// The remembered click is a track number, not a pointer, so it means another track once the list
// changes. After this, a shift click counts as a plain one.
void ResetInputMatrixClick() { g_LastTrack = g_LastColumn = -1; }

// Applies a click on track t and input channel a. A plain click sets one track and becomes the
// anchor; a shift click spreads inputs from the anchor to t and leaves the anchor where it is.
void ClickInputMatrixCell(ProjektInfo* pi, int32_t t, int32_t a, bool shift) {
    std::vector<SampleInfo*> tracks = TracksOf(pi);
    const int32_t count = static_cast<int32_t>(tracks.size());
    if (t < 0 || t >= count || a < 0 || a >= kInputMatrixSize) {
        RefreshAllInputMatrices();
        return;
    }
    // The anchor is checked against the present track count, as the list may have become shorter
    // since that click.
    const bool range = shift && g_LastTrack >= 0 && g_LastTrack < count;
    std::vector<SampleInfo*> changed;
    if (!range) {
        SampleInfo* track = tracks[t];
        // Channel 5 is device 2, side 2; channel 4 is device 2, side 1.
        const int32_t device = a / 2, side = (a & 1) ? 2 : 1;
        int32_t mode = track->si_InputMode;
        // On the track's present device, a stereo track drops to the clicked side, a mono track
        // moves to the other side, and a click on the side already set makes it stereo.
        if (track->si_InputDevice == device) {
            if (mode == 4) mode = side;
            else if (mode == 1 && side == 2) mode = 2;
            else if (mode == 2 && side == 1) mode = 1;
            else mode = 4;
        } else if (mode != 4) {
            // On a new device, a stereo track stays stereo and any other takes just the clicked
            // side.
            mode = side;
        }
        track->si_InputDevice = device;
        track->si_InputMode = mode;
        changed.push_back(track);
        g_LastTrack = t, g_LastColumn = a;
    } else {
        const int32_t t0 = g_LastTrack, a0 = g_LastColumn;
        // Only the direction of the second click counts, not its distance. With the anchor at
        // track 2, channel 4, a shift click on track 5, channel 7 or 9 gives mono tracks 3, 4 and
        // 5 channels 5, 6 and 7. The anchor's own column gives 0: every track gets the same input.
        const int32_t b = a == a0 ? 0 : (((t < t0 && a0 < a) || (t > t0 && a < a0)) ? -1 : 1);
        const int32_t lo = std::min(t, t0), hi = std::max(t, t0);
        // The first track of the range decides: a stereo track makes the range stereo,
        // one device pair a track.
        const int32_t first = lo == t0 ? lo + 1 : lo;
        // The test on first covers a shift click on the anchor track itself, where the range holds
        // no other track and first could lie past the end of the list.
        const bool stereo = first <= hi && tracks[first]->si_InputMode == 4;
        // Stereo moves by whole devices: from channel 4 on track 2, tracks 3 and 4 reach channels
        // 6 and 8, devices 3 and 4.
        const int32_t step = stereo ? 2 * b : b;
        for (int32_t i = lo; i <= hi; ++i) {
            if (i == t0) continue;
            const int32_t d = a0 + step * (i - t0);
            // Tracks whose channel would fall off the grid keep their old input and are not
            // counted as changed.
            if (d < 0 || d >= kInputMatrixSize) continue;
            tracks[i]->si_InputDevice = d / 2;
            tracks[i]->si_InputMode = stereo ? 4 : ((d & 1) ? 2 : 1);
            changed.push_back(tracks[i]);
        }
    }
    MixerHooks& h = GetMixerHooks();
    for (SampleInfo* track : changed) {
        // An armed track takes its new input at once.
        if ((track->si_TrackFlags & (kRecordArmed | kMidiRecordArmed)) && h.setTrackRecordReady)
            h.setTrackRecordReady(pi, static_cast<int32_t>(std::find(tracks.begin(), tracks.end(), track) - tracks.begin()), 1);
    }
    // A changed track can only have come from pi's own list, so pi is not null here.
    if (!changed.empty()) ++pi->pi_Changed;
    RefreshAllInputMatrices();
}

// Returns 1 only when the file was opened and also closed without failure, else 0.
int32_t WriteMatrixSkin(SctrlWindow* w) {
    MatrixEntry* e = w ? EntryOf(w->key) : nullptr;
    if (!e || !e->root) return 0;
    // Each matrix writes the file its layout was read from, so the speaker matrix
    // never overwrites the input matrix's layout.
    SkinWriter writer;
    bool missing = true;
    if (!OpenSkinForWriting(&writer, e->pan ? "matrix_surpan.ini" : "matrix.ini", &missing)) return 0;
    WriteSkinSection(e->root, &writer, kMatrixTable, 0);
    return CloseSkinWriter(&writer) ? 1 : 0;
}
