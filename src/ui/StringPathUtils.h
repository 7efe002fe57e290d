// Small string and path helpers of the skinned-control framework: the bounded
// copy every settings string passes through, the extraction of a quoted string
// from a skin-file line, and the folder of the skin bitmaps.
#pragma once

#include <cstdint>
#include <string>

// Copies at most size - 1 characters of source and always terminates dest (for a
// size above 0); a shorter source pads dest with zero characters up to size.
// A null source copies as an empty text. Returns dest.
char* SafeStrCopy(char* dest, const char* source, int32_t size);

// Copies the characters after the first double quote of text into buffer, up to
// the next double quote or the end of the text, at most size - 1 of them (size 0:
// no limit, the caller providing room). The buffer is always terminated. Returns
// the offset of the first character not consumed plus one (a closing quote is
// consumed), or 0 when the text holds no double quote.
int32_t ExtractQuoted(const char* text, char* buffer, int32_t size);

// The folder of the skin bitmaps for a program folder (ending in a separator):
// its "bitmaps/" sub-folder when that exists, else "../bitmaps/" beside it.
std::string BitmapsFolderFor(const std::string& programFolder);

// The bitmaps folder of the running program into out (260 characters).
void GetBitmapsFolder(char* out);

// The skin file of a skinned window kind: 0 "vip.ini" (arrangement track heads),
// 1 "mixer.ini", 2 "transport.ini"; other kinds have none (null).
const char* SkinFileName(int32_t kind);
// Whether the kind's skin file in the skin folder `skinName` under `bitmapsFolder`
// (a local folder ending in a separator) can be opened for reading. An empty name
// is the bitmaps folder itself (the default skin).
bool SkinFileExistsIn(const std::string& bitmapsFolder, int32_t kind, const std::string& skinName);
// The same under the running program's bitmaps folder.
bool SkinFileExists(int32_t kind, const std::string& skinName);
