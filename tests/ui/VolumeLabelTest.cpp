// The file browser's volume-label reader: always 1, always a terminated buffer, an
// empty label for paths that do not exist or file systems without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/files/Volume.h"
#include "ui/FileBrowserMessage.h"

TEST(VolumeLabel, ReadsIntoATerminatedBufferAndNeverFails) {
    struct Case {
        const char* root;
        bool empty;
    };
    const std::vector<Case> cases = {{"/no/such/volume/", true}, {"Q:\\nowhere\\", true}, {nullptr, true}, {"/", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root ? c.root : "(null)");
        std::vector<char> buffer(kVolumeLabelSize + 8, 'x');
        EXPECT_EQ(ReadVolumeLabel(c.root, buffer.data()), 1);
        const size_t len = strnlen(buffer.data(), buffer.size());
        ASSERT_LT(len, static_cast<size_t>(kVolumeLabelSize));
        if (c.empty) EXPECT_EQ(len, 0u);
        else EXPECT_EQ(std::string(buffer.data()), plat::os::GetVolumeLabel("/").substr(0, kVolumeLabelSize - 1));
    }
    EXPECT_EQ(ReadVolumeLabel("/", nullptr), 1);
}
