// A virtual project for the MIDI input tests: the engine's global record, a project
// of some tracks at 44.1 kHz, and helpers for curve points and objects.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/ControllerCurves.h"
#include "platform/os/files/Path.h"

namespace midiinput {

// Sets up a virtual project for MIDI input tests and turns a track's controller curve into plain
// pairs that can be compared. SetUpVip has to run before Track, which walks the project's track
// list. Bind then ties one of that track's curve slots to a controller, and Points reads the
// slot's points back. TearDownVip releases the projects and the global record they hang from.
struct Point {
    int32_t position;
    int32_t value;
    bool operator==(const Point& o) const { return position == o.position && value == o.value; }
};
// Lets gtest print the pairs when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.position << ", " << p.value << ")"; }

// Points come in list order without sorting, so a comparison also checks their order. An empty
// curve gives an empty vector.
inline std::vector<Point> Points(SampleInfo* t, int32_t slot) {
    std::vector<Point> out;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); p; p = NextOf(p))
        out.push_back({p->rle_Position, static_cast<int32_t>(p->rle_Value)});
    return out;
}

class VipFixture {
public:
    void SetUpVip(int32_t tracks) {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        ProjektRequest req{};
        req.pr_Sample.sr_Kind = 2;
        req.pr_Sample.sr_Tracks = tracks;
        req.pr_Sample.sr_Bits = 16;
        // One minute at 44.1 kHz, 2646000 samples.
        req.pr_Sample.sr_Length = 44100 * 60;
        req.pr_Sample.sr_Flags = SF_RAM;
        req.pr_Sample.sr_Name = "arr.VIP";
        req.pr_Sample.sr_Folder = folder.c_str();
        req.pr_SampleRate = 44100;
        req.pr_VisibleTracks = tracks;
        vip = CreateProjekt(&req);
        ASSERT_NE(vip, nullptr);
        GI->gi_CurrentProject = vip;
    }
    // The projects go first, because their lists live in the global record freed afterwards.
    void TearDownVip() {
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        FreeGlobalInfo();
        // Drops callbacks a test installed, which could otherwise run in the next one.
        GetControllerCurveHooks() = ControllerCurveHooks{};
    }
    // Counts from 0 and returns null when the index is past the last track.
    SampleInfo* Track(int32_t index) {
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
        return t;
    }
    // Binds slot `slot` of a track to a controller on a channel (1..16), active.
    static void Bind(SampleInfo* t, int32_t slot, int32_t controller, int32_t channel) {
        TrackCurve& c = t->si_Curves[slot];
        c.tc_Controller = controller;
        c.tc_ControllerSettings[0] = channel;
        // Assignment replaces whatever flags the slot had.
        c.tc_Flags = TC_ON | TC_ACTIVE;
    }
    qortest::ScratchDir dir;
    // Needs dir declared above it, since members are initialised in declaration order.
    std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektInfo* vip = nullptr;
};

}  // namespace midiinput
