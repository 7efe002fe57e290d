// String-table lookup: the generated table is indexed once into a sorted map.
#include "platform/res/Strings.h"

#include <algorithm>
#include <vector>

#include "platform/res/ResTables.h"

namespace plat::res {

namespace {
// The table is sorted on the first call, inside the initializer of a static, which C++ runs once
// even when threads race for it. FindString's binary search depends on this order by id.
const std::vector<StringEntry>& SortedTable() {
    static const std::vector<StringEntry> table = [] {
        std::vector<StringEntry> t(kStringTable, kStringTable + kStringTableSize);
        std::sort(t.begin(), t.end(), [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}
}  // namespace

const char* FindString(int id) {
    const auto& t = SortedTable();
    auto it = std::lower_bound(t.begin(), t.end(), id, [](const StringEntry& e, int v) { return e.id < v; });
    // A missing id makes the search stop at the next larger one, hence the second test.
    if (it == t.end() || it->id != id) return nullptr;
    return it->text;
}

}  // namespace plat::res
