// Object edits that cannot have the list lock give up: with a wait for the lock that
// could never end (another thread holds it and waits for a lock this thread holds),
// each edit answers its failure, the track's objects stay as they were, and the
// refusal is logged and shown once. With the lock free the same edits do their work.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

// Catches the boxes shown while it lives.
struct RefusalBoxes {
    RefusalBoxes() {
        AppHooks& h = GetAppHooks();
        saved = h.showMessageBox;
        h.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            std::lock_guard<std::mutex> lock(m);
            texts.push_back(text);
            return 1;
        };
    }
    ~RefusalBoxes() { GetAppHooks().showMessageBox = saved; }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m);
        return texts;
    }
    std::function<int(const std::string&, uint32_t, uint32_t)> saved;
    std::mutex m;
    std::vector<std::string> texts;
};

// While it lives, another thread holds ListAccess and waits for PageAccess, which
// this thread holds: this thread's wait for ListAccess could never end.
class ListLockCycle {
public:
    ListLockCycle() : page_(std::make_unique<PageAccess>(1)) {
        other_.Start([this] {
            ListAccess list(1);
            holds_.Set();
            PageAccess page(1);  // waits for the test thread
        });
        holds_.Wait();
        while (__atomic_load_n(&GetEngineLockState(kPageAccess).Waiting, __ATOMIC_SEQ_CST) < 1) plat::os::Sleep(0);
    }
    ~ListLockCycle() {
        page_.reset();
        other_.Join();
    }
    uint32_t Holder() const { return other_.Id(); }

private:
    std::unique_ptr<PageAccess> page_;
    plat::os::Event holds_;
    plat::os::Thread other_;
};

class ObjectLockRefusalTest : public ProjectFileTest {
public:
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetObjectEditHooks() = ObjectEditHooks();
        GetObjectOpsHooks() = ObjectOpsHooks();
        src = NewRamProject("src.RAP", 1, 441000, 1);
        vip = NewVirtualProject("song.VIP", 2, 441000);
        ASSERT_TRUE(src && vip);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        other = GetTrackByIndex(vip, 1);
        ASSERT_TRUE(track && other);
        deadLocks = GetEngineLockState(kListAccess).DeadLocks;
    }
    void TearDown() override {
        GetEngineLockState(kListAccess).DeadLocks = deadLocks;
        ProjectFileTest::TearDown();
    }
    PlayListEntry* Obj(int32_t start, int32_t end) {
        PlayListEntry* o = AddObject(track, src, 0, start, end, 0, "o");
        o->ple_Stretch = 1.0f;
        o->ple_Flags3 = 0;
        o->ple_EndZeit2 = end;
        UpdateObjectGeometry(o, 0x33, 0x20000);
        return o;
    }
    struct Placed {
        std::vector<PlayListEntry*> order;
        std::vector<int32_t> starts;
        int32_t count;
        int32_t otherCount;
        bool operator==(const Placed&) const = default;
    };
    Placed Snapshot() const {
        Placed p{{}, {}, track->si_Objects, other->si_Objects};
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
            p.order.push_back(o);
            p.starts.push_back(o->ple_StartZeit);
        }
        return p;
    }
    ProjektInfo* src = nullptr;
    ProjektInfo* vip = nullptr;
    SampleInfo* track = nullptr;
    SampleInfo* other = nullptr;
    int32_t deadLocks = 0;
};

TEST_F(ObjectLockRefusalTest, EditsWithoutTheListLockChangeNothingAndSayWhy) {
    struct Case {
        const char* name;
        // Runs the edit on objects a (at 1000, selected) and b (at 5000, placed
        // before a in the list); answers what the edit returned (1 for a void one).
        std::function<int(ObjectLockRefusalTest&, PlayListEntry* a, PlayListEntry* b)> edit;
        int refused;              // the answer without the lock
        int32_t countAfter;       // objects left on the track once done with the lock
        int32_t otherCountAfter;  // objects on the other track then
    };
    const Case cases[] = {
        {"move selected objects to another track",
         [](ObjectLockRefusalTest& t, PlayListEntry*, PlayListEntry*) {
             return MoveSelectedObjectsToTrack(t.track, t.other, 0);
         },
         0, 1, 1},
        {"resort an object out of place",
         [](ObjectLockRefusalTest& t, PlayListEntry*, PlayListEntry* b) { return ResortObject(t.track, b); }, 0, 2, 0},
        {"delete an object",
         [](ObjectLockRefusalTest& t, PlayListEntry* a, PlayListEntry*) {
             DeleteObject(t.vip, t.track, a);
             return 1;
         },
         1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&other->si_ObjectList)) DeleteObject(vip, other, o);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        PlayListEntry* a = Obj(1000, 2000);
        PlayListEntry* b = Obj(5000, 6000);
        a->ple_Flags |= PLE_SELECTED;
        // b first in the list although it starts later: out of place.
        RemoveNode(&b->node, &track->si_Objects);
        AddHead(&track->si_ObjectList, &b->node, &track->si_Objects);
        const Placed before = Snapshot();
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        {
            qortest::CrashLogCapture log;
            RefusalBoxes boxes;
            int answer;
            uint32_t holder;
            {
                ListLockCycle cycle;
                holder = cycle.Holder();
                answer = c.edit(*this, a, b);
            }
            EXPECT_EQ(answer, c.refused);
            EXPECT_TRUE(Snapshot() == before);
            EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
            const std::string logged = log.Text();
            EXPECT_NE(logged.find("The engine lock ListAccess could not be taken by thread "), std::string::npos)
                << logged;
            EXPECT_NE(logged.find("held by thread " + std::to_string(holder) + " ("), std::string::npos) << logged;
            EXPECT_NE(logged.find("which waits for PageAccess"), std::string::npos) << logged;
            EXPECT_EQ(boxes.Texts().size(), 1u);
        }
        // With the lock to be had the same edit does its work.
        EXPECT_EQ(c.edit(*this, a, b), 1);
        EXPECT_EQ(track->si_Objects, c.countAfter);
        EXPECT_EQ(other->si_Objects, c.otherCountAfter);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    }
}

}  // namespace
