// Colour scheme, time-display layout and analysis window slots.
#include "app/settings/SettingsColours.h"

#include <cstdio>

#include "app/settings/SettingsIo.h"
#include "engine/Startup.h"

using namespace settings_io;

namespace {

constexpr const char* kColors = "Colors";
// The slot sections number from 1, so the first output slot's own colours sit in "Colors_P1",
// while the scheme keeps its copy of them in "Colors_P0". Two loads therefore fill the same fields
// of `OutputSlots[0]`.
constexpr const char* kColorsP0 = "Colors_P0";

// One row per stored colour, so load and save share one list. `slot` decides which member pointer
// is followed; the other is null and must not be used, so a new row has to set the pointer that
// matches its flag.
struct ColourKey {
    const char* section;
    const char* key;
    bool slot;  // a colour of the first output slot
    uint32_t ColourScheme::*scheme;
    uint32_t AnalyzerSlotSettings::*slotField;
    bool plainInt;  // read with the integer reader instead of as text
    // A row with this flag is skipped by the load, so the record keeps the colour it already
    // holds, while the save treats it like the others.
    bool writtenOnly;
};

// In the order the scheme is written.
const ColourKey kColourKeys[] = {
    {kColors, "BackGround", false, &ColourScheme::BackGround, nullptr, false, false},
    {kColors, "BackGround2", false, &ColourScheme::BackGround2, nullptr, false, false},
    {kColors, "DlgBackGround", false, &ColourScheme::DlgBackGround, nullptr, false, false},
    {kColors, "DlgBackGround2", false, &ColourScheme::DlgBackGround2, nullptr, false, false},
    {kColors, "SelectedObjectColor", false, &ColourScheme::SelectedObjectColor, nullptr, false, false},
    {kColors, "SelectedObjectColor2", false, &ColourScheme::SelectedObjectColor2, nullptr, false, false},
    {kColorsP0, "OsciGridColor", true, nullptr, &AnalyzerSlotSettings::OsciGridColor, false, false},
    {kColorsP0, "OsciWaveColor", true, nullptr, &AnalyzerSlotSettings::OsciWaveColor, false, false},
    {kColorsP0, "OsciPeakColor0", true, nullptr, &AnalyzerSlotSettings::OsciPeakColor0, false, false},
    {kColorsP0, "OsciPeakColor1", true, nullptr, &AnalyzerSlotSettings::OsciPeakColor1, false, false},
    {kColorsP0, "OsciPeakColor2", true, nullptr, &AnalyzerSlotSettings::OsciPeakColor2, false, false},
    {kColorsP0, "OsciBackColor", true, nullptr, &AnalyzerSlotSettings::OsciBackColor, false, false},
    {kColors, "RubberBands", false, &ColourScheme::RubberBands, nullptr, false, false},
    {kColors, "PanoramaRubberBands", false, &ColourScheme::PanoramaRubberBands, nullptr, false, false},
    {kColors, "ForeGround", false, &ColourScheme::ForeGround, nullptr, false, false},
    {kColors, "Envelopes", false, &ColourScheme::Envelopes, nullptr, false, false},
    {kColors, "Grid", false, &ColourScheme::Grid, nullptr, true, false},
    {kColors, "VIP Background", false, &ColourScheme::VIPBackground, nullptr, false, false},
    {kColors, "VIP Background2", false, &ColourScheme::VIPBackground2, nullptr, false, false},
    {kColors, "VIP Background Transparent", false, &ColourScheme::VIPBackgroundTransparent, nullptr, false, false},
    {kColors, "VIP Background CrossFade", false, &ColourScheme::VIPBackgroundCrossFade, nullptr, false, false},
    {kColors, "HighlightCrossFadeBackGround", false, &ColourScheme::HighlightCrossFadeBackGround, nullptr, false,
     false},
    {kColors, "RulerTextColor", false, &ColourScheme::RulerTextColor, nullptr, false, false},
    {kColors, "Window", false, &ColourScheme::Window, nullptr, false, true},
    {kColors, "TimeWindowBack", false, &ColourScheme::TimeWindowBack, nullptr, false, false},
    {kColors, "TimeWindowFont", false, &ColourScheme::TimeWindowFont, nullptr, false, false},
};

// Returns a reference so that the load can hand the field itself to the reader. For the
// "OsciGridColor" row this is `s.OutputSlots[0].OsciGridColor`, for "Grid" it is `s.Colours.Grid`.
uint32_t& ColourOf(SettingsRecord& s, const ColourKey& k) {
    return k.slot ? s.OutputSlots[0].*k.slotField : s.Colours.*k.scheme;
}
uint32_t ColourOf(const SettingsRecord& s, const ColourKey& k) {
    return k.slot ? s.OutputSlots[0].*k.slotField : s.Colours.*k.scheme;
}

// Gives the text stored for one map: {4, 5, 9, 3, 8} becomes " 4, 5, 9, 3, 8". The padding does no
// harm on reading, since `%d` skips leading blanks. The save also compares maps in this form. Five
// 32-bit numbers with signs and commas need at most 60 bytes with the terminator, so 80 is enough.
std::string FormatMap(const int32_t (&map)[5]) {
    char text[80];
    std::snprintf(text, sizeof text, "%2d,%2d,%2d,%2d,%2d", map[0], map[1], map[2], map[3], map[4]);
    return text;
}

// The five section names of a slot.
struct SlotSections {
    // The initial values are the plain section names, which stay in force when `Format` is not
    // called.
    std::string factors = "Factors", colors = "Colors", ranges = "Ranges", fft = "FftStuff", window = "Window";
    // Applies one pattern to all five names. The pattern must take the plain name first as `%s`,
    // then `args` in order: "%s_P%d" with 3 gives "Factors_P3", "Colors_P3", "Ranges_P3" and so
    // on. The types of `args` must match the pattern, because `snprintf` does not check them.
    void Format(const char* pattern, auto... args) {
        char buf[96];
        for (auto [name, out] : {std::pair<const char*, std::string*>{"Factors", &factors}, {"Colors", &colors},
                                 {"Ranges", &ranges}, {"FftStuff", &fft}, {"Window", &window}}) {
            // `name` is a literal and not the current member, so formatting again starts from the
            // plain name and does not stack suffixes.
            std::snprintf(buf, sizeof buf, pattern, name, args...);
            *out = buf;
        }
    }
};

// The slot's place: 'P' with the index among the output slots, 'R' among the input
// slots, 0 when it is neither.
char SlotPlace(const SettingsRecord& owner, const AnalyzerSlotSettings* slot, int& index) {
    // Compares addresses, not contents: a copy of a slot, even with equal values, has no place.
    // The comma expression stores the index and then returns the letter.
    for (int i = 0; i < 10; ++i)
        if (slot == &owner.OutputSlots[i]) return index = i, 'P';
    for (int j = 0; j < 5; ++j)
        if (slot == &owner.InputSlots[j]) return index = j, 'R';
    index = -1;
    return 0;
}

float Clamp01(float v) {
    // NaN fails every comparison, so the negated test catches it where `v < 0.0f` would let it
    // pass. Thus -0.2 and NaN give 0, and 1.7 gives 1.
    if (!(v >= 0.0f)) return 0.0f;  // negative values and texts that give no number
    return v > 1.0f ? 1.0f : v;
}

// Both directions of one slot; `fl` kAlways writes every field.
void SlotKeys(Io& io, const SlotSections& n, AnalyzerSlotSettings& c, const AnalyzerSlotSettings& o,
              int32_t typeDefault, uint32_t flagsDefault, const int32_t (&window)[4], unsigned fl) {
    // `c` holds the values being read or written, `o` the ones a save compares with. One list for
    // both directions keeps key names and sections the same on load and save, so a field added
    // here is covered by both.
    const char* F = n.factors.c_str();
    const char* C = n.colors.c_str();
    io.IntText(F, "OsciType", c.OsciType, o.OsciType, typeDefault, fl);
    io.IntText(F, "OsciFlags", c.OsciFlags, o.OsciFlags, flagsDefault, fl);
    io.IntText(F, "OsciPeakDecay", c.OsciPeakDecay, o.OsciPeakDecay, 333, fl);
    io.IntText(F, "OsciPeakMax", c.OsciPeakMax, o.OsciPeakMax, 0, fl);
    io.IntText(F, "OsciPeakMin", c.OsciPeakMin, o.OsciPeakMin, -60, fl);
    io.IntText(F, "OsciPeakHold", c.OsciPeakHold, o.OsciPeakHold, 10000, fl);
    io.IntText(F, "OsciPeakHoldDownDecay", c.OsciPeakHoldDownDecay, o.OsciPeakHoldDownDecay, 868, fl);
    io.IntText(F, "OsciAnalyzerBands", c.OsciAnalyzerBands, o.OsciAnalyzerBands, 50, fl);
    io.RealText(F, "OsciReferencePeak", c.OsciReferencePeak, o.OsciReferencePeak, "0.0", fl);
    const char* X = n.fft.c_str();
    io.IntText(X, "OsciFftSize", c.OsciFftSize, o.OsciFftSize, 2048, fl);
    io.IntText(X, "OsciFftOverlap", c.OsciFftOverlap, o.OsciFftOverlap, 0, fl);
    io.IntText(X, "OsciFftSmoothingId", c.OsciFftSmoothingId, o.OsciFftSmoothingId, -1, fl);
    io.String(C, "OsciPalette", c.OsciPalette, o.OsciPalette, "", 255, fl);
    io.IntText(C, "OsciGridColor", c.OsciGridColor, o.OsciGridColor, 0xB0B0B0u, fl);
    io.IntText(C, "OsciWaveColor", c.OsciWaveColor, o.OsciWaveColor, 0x00FF00u, fl);
    io.IntText(C, "OsciBackColor", c.OsciBackColor, o.OsciBackColor, 0x000000u, fl);
    io.IntText(C, "OsciPeakColor0", c.OsciPeakColor0, o.OsciPeakColor0, 0x00FF00u, fl);
    io.IntText(C, "OsciPeakColor1", c.OsciPeakColor1, o.OsciPeakColor1, 0x00FFFFu, fl);
    io.IntText(C, "OsciPeakColor2", c.OsciPeakColor2, o.OsciPeakColor2, 0x0000FFu, fl);
    io.IntText(C, "OsciRmsColor", c.OsciRmsColor, o.OsciRmsColor, 0xFFFFFFu, fl);
    const char* R = n.ranges.c_str();
    io.RealText(R, "OsciRangeXStart", c.OsciRangeXStart, o.OsciRangeXStart, "0.0", fl);
    io.RealText(R, "OsciRangeXEnd", c.OsciRangeXEnd, o.OsciRangeXEnd, "1.0", fl);
    io.RealText(R, "OsciRangeYStart", c.OsciRangeYStart, o.OsciRangeYStart, "0.0", fl);
    io.RealText(R, "OsciRangeYEnd", c.OsciRangeYEnd, o.OsciRangeYEnd, "1.0", fl);
    // Done after all four reads and only when loading, so a stored 2.5 becomes 1.0 in the record;
    // a save writes the values as they stand.
    if (io.load)
        for (float* v : {&c.OsciRangeXStart, &c.OsciRangeXEnd, &c.OsciRangeYStart, &c.OsciRangeYEnd}) *v = Clamp01(*v);
    const char* W = n.window.c_str();
    // `window` is ordered top, left, bottom, right, unlike the Left, Top, Right, Bottom order of
    // the struct. Callers must fill it in this order.
    io.IntText(W, "Top", c.Top, o.Top, window[0], fl);
    io.IntText(W, "Left", c.Left, o.Left, window[1], fl);
    io.IntText(W, "Bottom", c.Bottom, o.Bottom, window[2], fl);
    io.IntText(W, "Right", c.Right, o.Right, window[3], fl);
}

}  // namespace

// Has to run before `LoadColorScheme`, which offers each field's current value as the default. The
// first slot gets colours that differ from the struct's initial values, for example grid 0xC0C0C0
// instead of 0xB0B0B0. Its other fields and the other slots are left alone.
void FillColourDefaults(SettingsRecord& s) {
    s.Colours = ColourScheme{};
    AnalyzerSlotSettings& first = s.OutputSlots[0];
    first.OsciWaveColor = 0x00FF00;
    first.OsciBackColor = 0x000000;
    first.OsciGridColor = 0xC0C0C0;
    first.OsciPeakColor0 = 0x5B9C3C;
    first.OsciPeakColor1 = 0x54CAF0;
    first.OsciPeakColor2 = 0x0B36F0;
    first.OsciRmsColor = 0x000000;
}

void LoadColorScheme(CQor4App& app, SettingsRecord& s, const char* file) {
    Io io(true, app, file);
    for (const ColourKey& k : kColourKeys) {
        if (k.writtenOnly) continue;
        // Passed as target, comparison value and default at once, so a key without a stored value
        // falls back to the colour already in the record.
        uint32_t& v = ColourOf(s, k);
        if (k.plainInt)
            io.Int(k.section, k.key, v, v, v);
        else
            io.IntText(k.section, k.key, v, v, v);
    }
    // It has no row in the table, so it needs its own read here.
    uint32_t& rms = s.OutputSlots[0].OsciRmsColor;  // read, never written by the scheme
    io.IntText(kColorsP0, "OsciRmsColor", rms, rms, rms);
}

// With `compare` only the colours that differ from it are written; with null every row of the
// table is written.
void SaveColorScheme(CQor4App& app, const SettingsRecord& s, const SettingsRecord* compare, const char* file) {
    for (const ColourKey& k : kColourKeys) {
        const uint32_t v = ColourOf(s, k);
        if (compare && ColourOf(*compare, k) == v) continue;
        app.WriteProfileIntEx(k.section, k.key, static_cast<int32_t>(v), file);
    }
}

// Values already in the record act as defaults, so they must be filled in first. Each of the four
// displays is read on its own, and a bad entry for one does not affect the others.
void LoadTimeDisplayLayout(CQor4App& app, SettingsRecord& s, const char* file) {
    char key[40];
    for (int d = 0; d < 4; ++d) {
        std::snprintf(key, sizeof key, "TimeDisplayRows%d", d);
        int32_t rows = app.GetProfileIntEx("Factors", key, s.TimeDisplayRows[d], file);
        // Keeps the row count within 0 to 5: a stored 9 becomes 5, a stored -1 becomes 0.
        s.TimeDisplayRows[d] = rows < 0 ? 0 : rows > 5 ? 5 : rows;
        std::snprintf(key, sizeof key, "TimeEditMap%d", d);
        const std::string text = app.GetProfileString("Factors", key, "", file);
        int m[5];
        // All five numbers must be present. A missing key gives the empty text, and a short one
        // such as "1,2,3" fills only three, so in both cases the map in the record stays whole.
        // Parsing into `m` first is what prevents a half-replaced map.
        if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d", &m[0], &m[1], &m[2], &m[3], &m[4]) != 5) continue;
        // A field number outside 0 to 22 is replaced by 0 without rejecting the rest: "4,5,30,3,8"
        // is stored as 4, 5, 0, 3, 8.
        for (int i = 0; i < 5; ++i) s.TimeEditMap[d][i] = m[i] < 0 || m[i] > 22 ? 0 : m[i];
    }
}

void SaveTimeDisplayLayout(CQor4App& app, const SettingsRecord& s, const SettingsRecord* compare, const char* file) {
    char key[40];
    for (int d = 0; d < 4; ++d) {
        std::snprintf(key, sizeof key, "TimeDisplayRows%d", d);
        if (!compare || compare->TimeDisplayRows[d] != s.TimeDisplayRows[d])
            app.WriteProfileIntEx("Factors", key, s.TimeDisplayRows[d], file);
        std::snprintf(key, sizeof key, "TimeEditMap%d", d);
        const std::string map = FormatMap(s.TimeEditMap[d]);
        if (!compare || FormatMap(compare->TimeEditMap[d]) != map)
            app.WriteProfileStringEx("Factors", key, map.c_str(), file);
    }
}

// The position is the stored `OsciType` number and the name becomes part of the "_Def_" section
// names, so reordering or renaming entries would make existing settings be read under another
// type. Numbers outside 0 to 9, including the -1 used as a load default, give null, which callers
// must test.
const char* GetAnalyzerTypeName(int32_t type) {
    static constexpr const char* kNames[10] = {"Osci", "Phase", "Peak", "Fft1", "Fft2",
                                               "Fft3", "Corr",  "Dir",  "Bit",  "Tuner"};
    return type >= 0 && type < 10 ? kNames[type] : nullptr;
}

bool LoadAnalyzerSlotSettings(CQor4App& app, const SettingsRecord& owner, AnalyzerSlotSettings* slot,
                              const char* file, int32_t type, uint32_t kindFlags, const SettingsServices& sv) {
    // The section names are chosen in this order: the plain flag, then a given type, then the
    // slot's place in `owner`. A slot outside `owner` loaded with type -1 ends up with the plain
    // names and the defaults set here.
    SlotSections names;
    int32_t typeDefault = 2;
    uint32_t flagsDefault = 26;
    bool inputWindow = false;
    if (!slot) return false;
    if (kindFlags & kSlotPlainSections) {
        // the plain names
    } else if (type != -1) {
        const char* name = GetAnalyzerTypeName(type);
        if (!name) return false;
        // The output flag wins if both feed flags are set. With neither, the feed used last
        // decides; if that gives no feed either, the load fails before the slot is touched.
        char letter = (kindFlags & kSlotOutputFeed) ? 'P' : (kindFlags & kSlotInputFeed) ? 'R' : 0;
        if (!letter && sv.recentAnalyzerFeed) letter = sv.recentAnalyzerFeed();
        if (letter != 'P' && letter != 'R') return false;
        // Type 3 for the output feed gives "Factors_Def_P_Fft1" and its four companions.
        names.Format("%s_Def_%c_%s", letter, name);
        // No type number equals -1, so when the section stores no type the final comparison fails
        // and the caller learns that nothing was kept for this type.
        typeDefault = -1;
        inputWindow = letter == 'R';
    } else {
        int index = -1;
        const char place = SlotPlace(owner, slot, index);
        if (place) {
            names.Format(place == 'P' ? "%s_P%d" : "%s_R%d", index + 1);
            typeDefault = -1;
            // 27 is 26 with bit 0 set, so without stored flags the first slot of either feed
            // counts as open.
            if (index == 0) flagsDefault = 27;
            inputWindow = place == 'R';
        }
    }
    // Stand in when the service is absent. An output window then defaults to top 605, left 0,
    // bottom 687, right 554, and an input window to top 30, left 924, bottom 430, right 1024.
    int32_t right = 1024, cx = 1024, cy = 740;
    if (sv.screenMetrics) sv.screenMetrics(right, cx, cy);
    int32_t window[4];  // top, left, bottom, right
    if (inputWindow) {
        window[0] = 30, window[1] = right - 100, window[2] = 430, window[3] = right;
    } else {
        window[0] = cy - 135, window[1] = 0, window[2] = cy - 53, window[3] = right - 470;
    }
    Io io(true, app, file);
    SlotKeys(io, names, *slot, *slot, typeDefault, flagsDefault, window, 0);
    // By now the slot has been overwritten, so a false result from this line, unlike the earlier
    // ones, does not leave the old values in place.
    return type == -1 || slot->OsciType == type;
}

void SaveAnalyzerSlotSettings(CQor4App& app, const SettingsRecord& owner, const AnalyzerSlotSettings* slot,
                              const AnalyzerSlotSettings* compare, const char* file, char kindLetter, bool plain) {
    if (!slot) return;
    SlotSections names;
    if (plain) {
        // the plain names
    } else if (kindLetter != 0 && kindLetter != '?') {
        // The section is named after the slot's own type. A type without a name, such as -1, means
        // nothing is written.
        const char* name = GetAnalyzerTypeName(slot->OsciType);
        if (!name) return;
        names.Format("%s_Def_%c_%s", kindLetter, name);
    } else {
        int index = -1;
        const char place = SlotPlace(owner, slot, index);
        if (place) names.Format(place == 'P' ? "%s_P%d" : "%s_R%d", index + 1);
    }
    // The defaults matter to a load only, so a save passes zeros for them.
    static constexpr int32_t kNoWindow[4] = {};
    Io io(false, app, file);
    // `SlotKeys` takes a modifiable slot because it also loads; the copy keeps the caller's slot
    // const. The place was looked up above with the original pointer, as the copy's address would
    // match no slot.
    AnalyzerSlotSettings c = *slot;
    // Without `compare` the slot is compared with itself and would show no change, so `kAlways` is
    // needed to get the fields written.
    SlotKeys(io, names, c, compare ? *compare : *slot, 0, 0, kNoWindow, compare ? 0u : unsigned{kAlways});
}

void LoadColoursAndTimeDisplay(CQor4App& app, SettingsRecord& s) {
    LoadColorScheme(app, s, nullptr);
    LoadTimeDisplayLayout(app, s, nullptr);
}

// Type -1 lets each slot's address choose its sections, "_P1" to "_P10" and "_R1" to "_R5". This
// also reads the first output slot's colours, so whichever of this and `LoadColorScheme` runs
// later decides them.
void LoadAllAnalyzerSlots(CQor4App& app, SettingsRecord& s, const SettingsServices& sv) {
    for (AnalyzerSlotSettings& slot : s.OutputSlots)
        LoadAnalyzerSlotSettings(app, s, &slot, nullptr, -1, kSlotOutputFeed, sv);
    for (AnalyzerSlotSettings& slot : s.InputSlots)
        LoadAnalyzerSlotSettings(app, s, &slot, nullptr, -1, kSlotInputFeed, sv);
}

void SaveColoursLayoutAndSlots(CQor4App& app, const SettingsRecord& s, const SettingsRecord& asLoaded,
                               const SettingsServices& sv) {
    SaveColorScheme(app, s, &asLoaded, nullptr);
    SaveTimeDisplayLayout(app, s, &asLoaded, nullptr);
    // Must come before the slot loops, so that the current state of open windows and the cleared
    // open bit of closed ones are what gets written.
    if (s.VisualisationEnabled && sv.refreshVisualisations) sv.refreshVisualisations();
    // The null `compare` has every slot written in full at each save, unlike the colours and the
    // layout above, which are checked against `asLoaded`.
    for (const AnalyzerSlotSettings& slot : s.OutputSlots) SaveAnalyzerSlotSettings(app, s, &slot, nullptr, nullptr, 0, false);
    for (const AnalyzerSlotSettings& slot : s.InputSlots) SaveAnalyzerSlotSettings(app, s, &slot, nullptr, nullptr, 0, false);
}

// Copies values, so a later change to the record reaches the engine only when this runs again. The
// engine has one set of analysis colours, taken from the first output slot.
void ApplyColoursToEngine(const SettingsRecord& s) {
    DisplayColours& d = GetDisplayColours();
    const ColourScheme& c = s.Colours;
    d.ForeGround = c.ForeGround, d.BackGround = c.BackGround, d.BackGround2 = c.BackGround2;
    d.SelectedObjectColor = c.SelectedObjectColor, d.SelectedObjectColor2 = c.SelectedObjectColor2;
    d.HighlightCrossFadeBackGround = c.HighlightCrossFadeBackGround, d.Envelopes = c.Envelopes;
    d.DlgBackGround = c.DlgBackGround, d.DlgBackGround2 = c.DlgBackGround2;
    d.VIPBackground = c.VIPBackground, d.VIPBackground2 = c.VIPBackground2;
    d.VIPBackgroundTransparent = c.VIPBackgroundTransparent, d.VIPBackgroundCrossFade = c.VIPBackgroundCrossFade;
    d.Grid = c.Grid, d.RubberBands = c.RubberBands, d.PanoramaRubberBands = c.PanoramaRubberBands;
    d.TimeWindowFont = c.TimeWindowFont, d.TimeWindowBack = c.TimeWindowBack;
    d.RulerTextColor = c.RulerTextColor, d.Unnamed = c.Window;
    const AnalyzerSlotSettings& p = s.OutputSlots[0];
    d.OsciGridColor = p.OsciGridColor, d.OsciWaveColor = p.OsciWaveColor, d.OsciBackColor = p.OsciBackColor;
    d.OsciPeakColor0 = p.OsciPeakColor0, d.OsciPeakColor1 = p.OsciPeakColor1, d.OsciPeakColor2 = p.OsciPeakColor2;
    d.OsciRmsColor = p.OsciRmsColor;
}
