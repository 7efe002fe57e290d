// A developer view of the spectral graphs: the offline FFT filter's graph in its
// Filter, Direct/Match and freehand states and the noise graph, painted from the
// analysis of one second of white noise and a 1 kHz sine.
#pragma once

#include <string>

// Writes DIR/gallery-spectral.png (nothing with an empty dir); 0 when painted.
int RunSpectralGallery(const std::string& dir);
