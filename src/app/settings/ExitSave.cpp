// The exit's save: one batch of ini writes over the close and the shut-down.
#include "app/settings/ExitSave.h"

#include <memory>

#include "platform/os/files/Profile.h"

namespace {
std::unique_ptr<plat::os::ProfileBatch> g_exitBatch;
}  // namespace

void BeginExitSave() {
    if (!g_exitBatch) g_exitBatch = std::make_unique<plat::os::ProfileBatch>();
}

void EndExitSave() { g_exitBatch.reset(); }
