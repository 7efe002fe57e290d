// Texts for showing write Windows-form paths as this machine names them: every
// separator '/', a drive at a word's start mapped to its folder, nothing else changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/files/Path.h"

namespace po = plat::os;

TEST(ShownText, WritesThePathsOfATextAsThisMachineNamesThem) {
    setenv("QOR_DRIVE_D", "/mnt/data/", 1);
    unsetenv("QOR_DRIVE_C");
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Write error in File \\tmp\\x\\big.VIP\nRequested: 4", "Write error in File /tmp/x/big.VIP\nRequested: 4"},
        {"\"\\home\\me\\.cache\\Qorvane\\a.H2\": damaged", "\"/home/me/.cache/Qorvane/a.H2\": damaged"},
        {"mixed src/\\s000.HDP", "mixed src/s000.HDP"},
        {"The project\n\\tmp\\a\\\\song.VIP\nalready exists!", "The project\n/tmp/a/song.VIP\nalready exists!"},
        {"share \\\\server\\songs", "share //server/songs"},
        {"C:\\Audio\\take.wav cannot be read", "/Audio/take.wav cannot be read"},
        {"in 'D:\\Songs\\' there", "in '/mnt/data/Songs/' there"},
        {"(d:/x.wav)", "(/mnt/data/x.wav)"},
        // A colon after a letter inside a word is no drive; texts without paths stay.
        {"Error:\\x", "Error:/x"},
        {"Track 1: 3 objects", "Track 1: 3 objects"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(po::ShownText(c.text), c.shown) << c.text;
    unsetenv("QOR_DRIVE_D");
}

TEST(ShownText, TheFolderOfAPathShowsInPlaceOfADriveLetter) {
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"\\home\\me\\songs\\take.wav", "/home/me/songs/"},
        {"\\home\\me\\songs\\", "/home/me/songs/"},
        {"\\", "/"},
        {"take.wav", "./"},
    };
    for (const auto& c : cases) EXPECT_EQ(po::ShownFolderOf(c.path), c.shown) << c.path;
}
