// The started application with the project-window fixture song.VIP (SongVipFixture.h,
// sines at volume 0.4) opened through the File menu, as most window tests use it.
// SetUp only starts the program: a test or its fixture opens the song when its
// preparation (the splash closing, a device chosen) is done.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "AppInstanceFixture.h"
#include "OpenFromFileMenu.h"
#include "SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "view/arrangement/Qor4View.h"

struct SongWindowFixture : StartedAppFixture {
    ProjektInfo* v = nullptr;

    // song.VIP written and opened from the File menu; with `fill` its window fills
    // the main frame's client area. The project of the only window, or nullptr.
    ProjektInfo* OpenFromFileMenu(bool fill = true) {
        return qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"), fill);
    }
    // The same into `v`; a missing window fails the test.
    void OpenSong(bool fill = true) {
        v = OpenFromFileMenu(fill);
        ASSERT_NE(v, nullptr);
    }
    plat::win::HWND View() const { return static_cast<CQor4View*>(v->pi_View)->Handle(); }
    // Object `index` (counted from 0) of track `track` of the open project; nullptr
    // past the last one.
    PlayListEntry* Object(int track, int index) {
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (int i = 0; t && i < track; ++i) t = NextOf(t);
        PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
        for (int i = 0; o && i < index; ++i) o = NextOf(o);
        return o;
    }
};
