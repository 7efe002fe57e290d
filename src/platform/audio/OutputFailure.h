// What an output device lost: a device that keeps what it plays (the file device)
// tells why some of it was not kept.
#pragma once

#include <string>

namespace plat::audio {

// Why the output device last opened lost some of what was played to it, with the
// system's reason ("cannot write out.wav: No space left on device"); "" when
// everything it was given was kept.
std::string WaveOutFailure();

}  // namespace plat::audio
