// Mixer layout services of the skinned control framework: a project's mixer block
// (root, fixed sections, master strips), the strips of its tracks, strip scrolling,
// showing and hiding the optional rows by visual groups, and growing the window.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/skin/Sctrl.h"

// The mixer block of a virtual project: its root (kind 1000) and its sections are
// found by id (head 700, track section 701, master 702, tail 703, second master
// 707, surround 705).
struct SctrlMixerBlock {
    SctrlControl* root = nullptr;
    std::vector<SctrlControl*> masters;  // master strips, placed one after another
    int32_t mixerState = 0;              // 1: the head section shows without strips
    bool surroundSetup = false;
};

// Binds a mixer block to a project (null removes it); the owner keeps the block.
void SetProjectMixerBlock(ProjektInfo* pi, SctrlMixerBlock* block);
SctrlMixerBlock* GetProjectMixerBlock(ProjektInfo* pi);
SctrlControl* GetProjectMixerWindow(ProjektInfo* pi);
SctrlControl* GetMixerSection(SctrlControl* root, int32_t section);
// A track's strip placed in a track section at a position (not in its child list).
void SctrlPlaceStrip(SctrlControl* trackSection, SctrlControl* strip, int32_t x, int32_t y);
int32_t MixerChannelKey(ProjektInfo* pi, SampleInfo* track, int32_t n, int32_t plain);
int32_t MixerChannelFromKey(ProjektInfo* pi, int32_t key, int32_t plain);
// Every strip of the project in track order, each track's strip before its sub-channel strips.
void MixerForEachStrip(ProjektInfo* pi, const std::function<void(SctrlControl* strip, bool sub)>& fn);
void MixerScrollStrips(ProjektInfo* pi, int32_t stripWidth, int32_t stripHeight);
void MixerRelayoutStrips(ProjektInfo* pi);
void MixerLayoutSections(ProjektInfo* pi);
void MixerRelayout(ProjektInfo* pi, int32_t stripWidth, int32_t stripHeight);
void MixerAppendStrips(ProjektInfo* pi, bool withoutSurround);
void MixerResizeScrollBar(ProjektInfo* pi, int32_t dw, int32_t dy, int32_t show);
void MixerResizeTrackSection(ProjektInfo* pi, int32_t dw, int32_t dh);
void MixerMoveSection(ProjektInfo* pi, int32_t section, int32_t dx, int32_t dh, int32_t show);
void MixerGrowHeight(ProjektInfo* pi, int32_t d);
void MixerShiftTailSections(ProjektInfo* pi, int32_t d);
void MixerToggleSection(ProjektInfo* pi, int32_t rowGroup, bool hide);
bool IsTrackFlag11(ProjektInfo* pi, SampleInfo* track);
