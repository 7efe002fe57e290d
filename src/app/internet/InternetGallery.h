// The developer view of the dialogs no command opens on this system: the Real Media
// export settings (399) and the dial-up connection (2141); --gallery=internet
// --snapshot=DIR writes DIR/gallery-internet-<id>.png of each.
#pragma once

#include <string>

int RunInternetGallery(const std::string& dir);
