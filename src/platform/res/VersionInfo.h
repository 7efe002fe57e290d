// The program file's version record: its translations and the strings of each,
// queried by block path as the system's version API does.
#pragma once

#include <string>

namespace plat::res {

// "\VarFileInfo\Translation": the first language and code page pair, written as two
// numbers; "\StringFileInfo\<llllcccc>\<name>": that string. False when the block
// or the value is not in the record.
bool QueryVersionValue(const std::string& block, std::string* value);
bool QueryVersionTranslation(unsigned* language, unsigned* codePage);

}  // namespace plat::res
