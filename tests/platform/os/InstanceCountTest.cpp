// Running copies counted through the per-user lock file: a second process holding a
// slot is counted, and its slot is free again once it has ended.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/os/system/InstanceCount.h"

TEST(InstanceCount, AnotherProcessHoldingASlotIsCountedUntilItEnds) {
    qortest::ScratchDir dir;
    const std::string path = dir.File("instances.lock");
    EXPECT_EQ(plat::os::CountOtherInstances(path), 0);  // no file yet
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other copy: takes its slot, says so, and holds it until told to end.
        const int32_t n = plat::os::TakeInstanceSlot(path);
        const char c = static_cast<char>(n);
        if (::write(fromChild[1], &c, 1) != 1) ::_exit(2);
        char x;
        if (::read(toChild[0], &x, 1) != 1) ::_exit(3);
        ::_exit(0);
    }
    char first = 0;
    ASSERT_EQ(::read(fromChild[0], &first, 1), 1);
    EXPECT_EQ(first, 1);  // alone when it started
    EXPECT_EQ(plat::os::TakeInstanceSlot(path), 2);
    EXPECT_EQ(plat::os::TakeInstanceSlot(path), 2);  // a second call keeps the one slot
    EXPECT_EQ(plat::os::CountOtherInstances(path), 1);
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(plat::os::CountOtherInstances(path), 0);
    EXPECT_EQ(plat::os::TakeInstanceSlot(path), 1);
    plat::os::ReleaseInstanceSlot();
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}
