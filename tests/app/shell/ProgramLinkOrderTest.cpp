// The program's link order: the functions a command-line mixdown runs, named in the
// order file, lie side by side at the start of the program's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unordered_set>

#include "EndToEndSupport.h"

namespace {

struct Symbol {
    unsigned long long address = 0, size = 0;
    bool function = false;
};

#ifdef QOR_LINK_ORDER
// The program's symbols with their addresses and sizes, from nm.
std::map<std::string, Symbol> ProgramSymbols(const std::string& program) {
    std::map<std::string, Symbol> out;
    FILE* p = popen(("nm -S --defined-only " + qortest::Quote(program) + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        unsigned long long a = 0, s = 0;
        char type = 0;
        char name[4000];
        if (std::sscanf(line, "%llx %llx %c %3999s", &a, &s, &type, name) != 4) continue;
        const bool function = type == 't' || type == 'T' || type == 'W' || type == 'w';
        out.emplace(name, Symbol{a, s, function});  // the first of local symbols of one name
    }
    pclose(p);
    return out;
}
#endif

}  // namespace

TEST(ProgramLinkOrder, TheMixdownsFunctionsLieTogether) {
#ifndef QOR_LINK_ORDER
    GTEST_SKIP() << "the program is linked without an order";
#else
    const auto symbols = ProgramSymbols(std::string(QOR_BINARY_DIR) + "/Qor8_E");
    ASSERT_FALSE(symbols.empty()) << "nm listed no symbols";
    std::ifstream order(QOR_LINK_ORDER);
    ASSERT_TRUE(order) << QOR_LINK_ORDER;
    size_t named = 0, found = 0;
    unsigned long long first = ~0ull, end = 0, bytes = 0;
    std::unordered_set<std::string> seen;
    for (std::string name; std::getline(order, name);) {
        if (name.empty() || !seen.insert(name).second) continue;
        ++named;
        const auto it = symbols.find(name);
        if (it == symbols.end()) continue;  // no longer the program's
        ++found;
        if (!it->second.function) continue;
        first = std::min(first, it->second.address);
        end = std::max(end, it->second.address + it->second.size);
        bytes += it->second.size;
    }
    // Most of the named symbols are still the program's (else the order is stale:
    // tools/linkorder/collect.py writes it afresh), and the functions fill one
    // stretch of code (the linker's alignment between them aside), not the program's
    // whole code.
    ASSERT_GT(named, 0u);
    EXPECT_GE(4 * found, 3 * named) << found << " of the " << named << " symbols named are the program's";
    EXPECT_LT(end - first, bytes + bytes / 4) << "the named functions are spread over " << (end - first) << " bytes";
#endif
}
