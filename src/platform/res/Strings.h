// String-table lookup over the compiled resource tables.
#pragma once

namespace plat::res {

// The text of string `id`, or nullptr when the table has no such string.
const char* FindString(int id);

}  // namespace plat::res
