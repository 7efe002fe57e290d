// Skin files of the skinned windows ("mixer.ini", "transport.ini", "matrix.ini",
// "vip.ini"): the reader that places and dresses a control tree by section names,
// the mixer-wide geometry and switches it sets, the arrangement skin's elements,
// and the writer the layout editor saves with (header kept, file replaced whole).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/skin/Sctrl.h"

// Mixer-wide values of the mixer skin and of the framework (set before each read).
struct SkinMixerGeometry {
    int32_t head_width = 40, track_width = 120, master_width = 120, tail_width = 85, mixer_height = 580,
            track_height = 557, input_height = 0, aux_height = 95, aux_height2 = 0, fx_height = 230, fx_height2 = 0,
            eq_height = 0, tail_top = 0, visible_auxes = 4, visible_masterdirectxslots = 8,
            visible_trackpluginslots = 0, visible_snapshots = 8, fader_minDB = -70;
    int32_t itu_surround = 0, print_snapshot_numbers = 0, tracks_single = 0, stacked = 0, transport = 0,
            eq_bypassswitch = 0, aux_bypassswitch = 0, aux_nodestination = 0, tracks_verticalpairs = 0;
    // Switches of sections present in the mixer skin.
    int32_t eqFreqKnobs = 0, dynThreshKnob = 0, delayLenKnob = 0, peakMeterType = 0, clipButton = 0,
            snapshotScreen = 0;
    // The skin places controls of its own (named sections besides its header); without
    // them the mixer's built-in layout is the skin.
    int32_t controlSections = 0;
    // Dialog colours and options of window mode.
    int32_t clr_auxbg1 = 0, clr_auxbg2 = 0, clr_delbg1 = 0, clr_delbg2 = 0, clr_equbg1 = 0, clr_equbg2 = 0,
            clr_panbg1 = 0, clr_panbg2 = 0, clr_volbg1 = 0, clr_volbg2 = 0, clr_rightbg1 = 0, clr_rightbg2 = 0,
            clr_value = 0, clr_grayedpeak = 0, clr_active_snapshot_text = 0;
    int32_t zoomed_faderscale = 60, showplaystate = 0, showoscistate = 0, paint_selections = 5;
};
SkinMixerGeometry& GetSkinMixerGeometry();
// The mixer's reset of the geometry and colours before it reads its skin.
void ResetSkinMixerGeometry();

// One element of the arrangement skin ("vip.ini").
struct ArrangementSkinElement {
    int32_t groupId = 0, skin = 0;
    pg::RECT bbox{}, bbox2{}, bbox3{};
    uint32_t options = 0;
    int32_t textColor = -1, group = 0, yHide = 0;
    SkinBitmap* image[5] = {};
    pg::RECT source[5] = {};
};
struct ArrangementSkin {
    char path[260] = {};
    SkinBitmapStore store;
    std::vector<ArrangementSkinElement> elements;
    int32_t trackheight_skin[10] = {}, trackheight_minimized = 0, trackheight_initial = 0, trackheight_full = 0,
            directxslot_gap = 0, midislot_offset = 0, midi_hide_audio_outdevice = 0, grayedpeakheight = 0;
    int32_t textcolorRGBglobal = -1, trackgapcolor[4] = {-1, -1, -1, -1}, trackselectcolor = -1,
            tooltipcolor2 = -1, tooltipcolor3 = -1, clr_grayedpeak = -1;
    int32_t alternatingtrackcolor = 0, disablegradients = 0;
};

// Reads a skin file: the folder is the root's store path, the arrangement skin's
// path, or the bitmaps folder. Returns 0 when nothing was read.
int32_t LoadSkinText(SctrlControl* root, const char* fileName, int32_t resourceId, const SkinNameTable* table,
                     ArrangementSkin* arrangement, int32_t stripType);
// Parses skin text: window mode (root given), arrangement mode (arrangement skin
// given), mixer mode (neither).
int32_t ParseSkinText(SctrlControl* root, const SkinNameTable* table, const char* text, int32_t length,
                      ArrangementSkin* arrangement, int32_t stripType);
bool SkinFileReadable(const char* fileName, SctrlControl* c);
int32_t SkinTableIndexById(const SkinNameTable* table, int32_t groupId);
int32_t SkinTableIndexByName(const SkinNameTable* table, const char* name);
bool ReadSkinInt(const char* line, const char* key, int32_t* out);
bool ReadSkinColor(const char* line, const char* key, int32_t* out);
bool ReadSkinString(const char* line, const char* key, char* out, int32_t size);

// The writer. A skin file being rewritten: the header (everything up to and
// including the "[END_OF_HEADER]" line) is kept; the sections written after it go
// to a new file that replaces the old one only when it is complete.
struct SkinWriter {
    std::string path;       // the skin file (local path)
    std::string header;     // the kept bytes
    std::string body;       // what the sections wrote
    bool headerMissing = true;
    bool open = false;
};
// `fileName` is relative to the bitmaps folder (or a full local path when
// `bitmapsFolder` is given empty). False when the file exists but cannot be read.
bool OpenSkinForWriting(SkinWriter* w, const char* fileName, bool* headerMissing, const char* bitmapsFolder = nullptr);
// Writes the sections of a control tree (flags 0x1 this control only, 0x2 leave out
// containers, 0x4 leave out this container's own section).
void WriteSkinSection(SctrlControl* c, SkinWriter* w, const SkinNameTable* table, uint32_t flags);
// Writes the new file beside the old one and renames it over; false (the old file
// untouched) when any step fails.
bool CloseSkinWriter(SkinWriter* w);
