// The developer page of the list pieces and small shared controls
// (`Qor8_E --gallery=lists --snapshot=DIR`): an etched frame around two level
// meters, the point control with three points, a latched and a plain icon button,
// and a rich tooltip with a link.
#pragma once

#include <string>

// Writes DIR/gallery-lists.png and DIR/gallery-lists-tip.png when dir is given.
int RunListsGallery(const std::string& dir);
