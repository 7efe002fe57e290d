// Busy sections of the user-interface thread.
#include "app/shell/BusyScope.h"

#include <memory>
#include <vector>

namespace {
int32_t g_busyValue = 0;
int32_t g_busyCount = 0;
}  // namespace

// Each section puts back the value it found, so sections must close in reverse order of opening.
CBusyScope::CBusyScope(int32_t value) : previous_(g_busyValue) {
    g_busyValue = value;
    ++g_busyCount;
}

CBusyScope::~CBusyScope() {
    g_busyValue = previous_;
    --g_busyCount;
}

// The count test gives 0 with no section open, even if closing out of order left a value behind.
int32_t GetBusyValue() { return g_busyCount > 0 ? g_busyValue : 0; }
int32_t GetBusyCount() { return g_busyCount; }

namespace {
std::vector<std::unique_ptr<CBusyScope>> g_sections;
}  // namespace

void BeginBusySection() { g_sections.push_back(std::make_unique<CBusyScope>(1)); }

void EndBusySection() {
    // An end without a matching begin does nothing.
    if (!g_sections.empty()) g_sections.pop_back();
}
