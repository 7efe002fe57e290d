// Engine lists and the categorised allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"

namespace {
// Tests the engine's linked lists and its allocator, both of which keep totals that must match
// what was put in and taken out. List nodes sit inside the caller's own structures, and the
// counter is a separate variable handed to the calls that change the list. The allocator books
// bytes by category, so a block is freed with the size and category it was allocated with; misuse
// is checked through the captured log.
struct Item {
    EngineNode node;
    int value;
};

std::vector<int> Walk(const EngineList& l) {
    std::vector<int> v;
    for (Item* i = HeadOf<Item>(&l); i; i = NextOf(i)) v.push_back(i->value);
    return v;
}
// Follows the backward links. Together with Walk it shows that a change has kept both directions
// in step.
std::vector<int> WalkBack(const EngineList& l) {
    std::vector<int> v;
    for (Item* i = TailOf<Item>(&l); i; i = PrevOf(i)) v.push_back(i->value);
    return v;
}
}  // namespace

TEST(EngineLists, AddInsertRemoveKeepLinksAndCounter) {
    EngineList l;
    // Starts at a value other than zero so that the reset by InitList can be seen.
    int32_t count = 77;
    InitList(&l, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetHeadNode(&l), nullptr);
    // Removing from an empty list gives null and must not take the counter below zero.
    EXPECT_EQ(RemHead(&l, &count), nullptr);
    EXPECT_EQ(RemTail(&l, &count), nullptr);
    EXPECT_EQ(count, 0);

    // The items live on the stack: the list links them but does not own or free them.
    Item a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4};
    AddTail(&l, &b.node, &count);
    AddHead(&l, &a.node, &count);
    AddTail(&l, &d.node, &count);
    // The third argument is the predecessor, so c goes between b and d.
    InsertNode(&l, &c.node, &b.node, &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Walk(l), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(WalkBack(l), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(GetNextNode(&d.node), nullptr);
    EXPECT_EQ(GetPrevNode(&a.node), nullptr);
    EXPECT_EQ(GetNextNode(nullptr), nullptr);

    // No list is passed; the node's own links are enough to take it out.
    RemoveNode(&b.node, &count);
    EXPECT_EQ(Walk(l), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(FromNode<Item>(RemHead(&l, &count))->value, 1);
    EXPECT_EQ(FromNode<Item>(RemTail(&l, &count))->value, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FromNode<Item>(RemHead(&l, &count))->value, 3);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(IsListEmpty(&l));

    InsertNode(&l, &a.node, nullptr, nullptr);  // no predecessor: at the head; no counter
    EXPECT_EQ(Walk(l), (std::vector<int>{1}));
}

TEST(EngineMemory, CategoriesCountAndZeroFill) {
    qortest::CrashLogCapture log;
    const int64_t before = GetMemTypeTotal(3);
    auto* p = static_cast<unsigned char*>(MyGlobalAlloc(100, 3));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(GetMemTypeTotal(3), before + 100);
    MyGlobalFree(p, 100, 3);
    EXPECT_EQ(GetMemTypeTotal(3), before);
    MyGlobalFree(nullptr, 100, 3);
    EXPECT_EQ(GetMemTypeTotal(3), before);
    EXPECT_EQ(log.Text(), "");

    const int zeroFilled[] = {0, 3, 4, 5, 7, 8, 9, 10, 12, 13, 17, 26, 33, 34, 35};
    int n = 0;
    for (int t = 0; t < kMemTypeCount; ++t) n += IsZeroFilledMemType(t);
    // The count and the loop below belong together: 15 categories in total and these 15 among them
    // means that no other is zero-filled.
    EXPECT_EQ(n, 15);
    for (int t : zeroFilled) EXPECT_TRUE(IsZeroFilledMemType(t)) << t;
}

TEST(EngineMemory, MisuseIsReported) {
    qortest::CrashLogCapture log;
    // A size of zero is refused as well and reported with the same text as a negative one.
    EXPECT_EQ(MyGlobalAlloc(0, 12), nullptr);
    EXPECT_NE(log.Text().find("Negative memory allocation!"), std::string::npos);
    log.Clear();

    // An unknown category is reported, yet the memory is still handed out, so it has to be freed;
    // that call reports again.
    void* bad = MyGlobalAlloc(16, 50);
    ASSERT_NE(bad, nullptr);
    EXPECT_NE(log.Text().find("Bad MemType"), std::string::npos);
    log.Clear();
    MyGlobalFree(bad, 16, 50);
    EXPECT_NE(log.Text().find("Bad MemType"), std::string::npos);
    log.Clear();

    void* q = MyGlobalAlloc(8, 12);
    MyGlobalFree(q, -8, 12);  // kept, reported
    EXPECT_NE(log.Text().find("Negative memory free!"), std::string::npos);
    // The negative size left the block allocated, so q is still valid and is released here.
    MyGlobalFree(q, 8, 12);
}

TEST(EngineMemory, OutOfMemoryWritesTheCategoryReport) {
    qortest::CrashLogCapture log;
    // Holds bytes in category 12 so that its line in the report shows a total above zero.
    void* keep = MyGlobalAlloc(4096, 12);
    SimulateAllocationFailures(1);
    EXPECT_EQ(MyGlobalAlloc(64, 12), nullptr);
    std::string text = log.Text();
    EXPECT_NE(text.find("************* No Memory in MyGlobalAlloc *************"), std::string::npos);
    EXPECT_NE(text.find("  MemType 00:  "), std::string::npos);
    EXPECT_NE(text.find("  MemType 44:  "), std::string::npos);
    char line[64];
    // The total is read after the failure and must equal the one in the report, so the 64 bytes
    // that were refused may not stay booked.
    std::snprintf(line, sizeof line, "  MemType 12:  %lld Bytes", static_cast<long long>(GetMemTypeTotal(12)));
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_NE(text.find("Free Virtual Memory: "), std::string::npos);
    void* again = MyGlobalAlloc(64, 12);  // the heap works again
    EXPECT_NE(again, nullptr);
    MyGlobalFree(again, 64, 12);
    MyGlobalFree(keep, 4096, 12);
}
