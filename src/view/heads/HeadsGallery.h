// A developer page of the arrangement's head and scale drawing: skinned and classic
// track heads, the time ruler with its grid and labels, amplitude lines, the range
// overlay and the section scroll bars, written as DIR/gallery-heads.png.
#pragma once

#include <string>

// 0 when the page was drawn (and written, when a folder is given).
int RunHeadsGallery(const std::string& dir);
