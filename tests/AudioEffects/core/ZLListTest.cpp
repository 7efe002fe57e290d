// The list with its remembered position and the saved positions of nested walks.
#include <gtest/gtest.h>

#include "AudioEffects/core/ZLList.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace {
struct Lists : ::testing::Test {
    int a = 1, b = 2, c = 3, d = 4;
    CZLList<int> list;
    void Fill() {
        list.Append(&a);
        list.Append(&b);
        list.Append(&c);
    }
};
}  // namespace

TEST_F(Lists, EmptyListWalksNothing) {
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.RemoveCurrent(), nullptr);
    EXPECT_EQ(list.RemoveLast(), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Lists, RemoveCurrentStepsBackSoTheNextStepFindsTheFollower) {
    Fill();
    EXPECT_EQ(list.GetFirst(), &a);
    EXPECT_EQ(list.GetNext(), &b);
    EXPECT_EQ(list.RemoveCurrent(), &b);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetNext(), &c);
    EXPECT_EQ(list.GetNext(), nullptr);  // the end keeps the position
    EXPECT_EQ(list.RemoveCurrent(), &c);
}

TEST_F(Lists, RemovingTheFirstMakesTheNewFirstCurrent) {
    Fill();
    list.GetFirst();
    EXPECT_EQ(list.RemoveCurrent(), &a);
    // The current position already is the new first element; GetNext goes one further.
    EXPECT_EQ(list.GetNext(), &c);
    // Emptying by GetFirst/RemoveCurrent takes every element out.
    while (list.GetFirst()) list.RemoveCurrent();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Lists, InsertAfterCurrentAndRemoveLastMoveTheCursorAsSaid) {
    list.InsertAfterCurrent(&b);  // empty list: at the front
    list.InsertAfterCurrent(&a);  // current is still the head: at the front again
    list.GetFirst();
    list.InsertAfterCurrent(&d);  // after a
    list.Append(&c);
    std::vector<int> order;
    for (int* p = list.GetFirst(); p; p = list.GetNext()) order.push_back(*p);
    EXPECT_EQ(order, (std::vector<int>{1, 4, 2, 3}));
    // The cursor is on the last node: RemoveLast moves it to the new last node.
    EXPECT_EQ(list.RemoveLast(), &c);
    EXPECT_EQ(list.RemoveCurrent(), &b);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(Lists, NestedWalksRestoreTheOuterPosition) {
    Fill();
    list.PushIterator();
    list.GetFirst();
    list.GetNext();  // at b
    list.PushIterator();
    list.GetFirst();  // inner walk at a
    list.PopIterator();
    EXPECT_EQ(list.GetNext(), &c);
    list.PopIterator();
    EXPECT_EQ(list.IteratorDepth(), 0);
}

TEST_F(Lists, PopAfterTheSavedNodeWasRemovedKeepsTheRemovalsPosition) {
    Fill();
    list.GetFirst();
    list.GetNext();  // at b
    list.PushIterator();
    list.RemoveCurrent();  // b goes, the cursor moves to a
    list.PopIterator();    // the saved node is gone: the position stays at a
    EXPECT_EQ(list.GetNext(), &c);
}

TEST_F(Lists, DeletingAListLeavesTheElementsAlone) {
    auto* l = new CZLList<int>();
    l->Append(&a);
    l->Append(&b);
    delete l;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

// A walk between PushIterator and PopIterator keeps other threads out of the list.
TEST_F(Lists, AWalkHoldsTheListAgainstOtherThreads) {
    Fill();
    plat::os::Event started, appended;
    list.PushIterator();
    list.GetFirst();
    plat::os::Thread t;
    t.Start([&] {
        started.Set();
        list.Append(&d);  // blocks until the walk ends
        appended.Set();
    });
    started.Wait();
    EXPECT_FALSE(appended.Wait(0));
    EXPECT_EQ(list.GetNext(), &b);
    EXPECT_EQ(list.GetNext(), &c);
    EXPECT_EQ(list.GetNext(), nullptr);
    list.PopIterator();
    appended.Wait();
    t.Join();
    EXPECT_EQ(list.Count(), 4);
}
