// The start-up registers the file browser page's message once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "platform/win/windows/Window.h"
#include "ui/FileBrowserMessage.h"

namespace pw = plat::win;

// Starts the program headless and obtains the message id by three routes: the stored value, a
// fresh registration of the same string and a repeated call of the program's own registration. All
// must agree, at 0xC000 or above, where registered window messages lie.
TEST(FileBrowserMessageStart, StartUpRegistersShowFileBrowserListWithAStableId) {
    qortest::ScratchDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    std::string backend;
    ASSERT_TRUE(StartProgram("headless", &backend, dir.File("Qor8_E.ini")));
    const pw::UINT id = FileBrowserListMessage();
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(pw::RegisterWindowMessage("ShowFileBrowserList"), id);
    EXPECT_EQ(RegisterFileBrowserMessage(), id);
    EXPECT_EQ(FileBrowserListMessage(), id);
    EXPECT_NE(pw::RegisterWindowMessage("ShowFileBrowserListOther"), id);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
}
