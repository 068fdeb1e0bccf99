#pragma once

#include <string>

namespace tk30 {

// The only format the network link carries: 16-bit stereo PCM at 44,100 frames a second.
// The link's sample bytes are exactly a WAV file's data chunk of this format.

// A whole WAV file around `pcm`.
std::string wavFile(const std::string& pcm);
// The data chunk of a WAV file of that format; false, with the reason, for any other file.
bool wavData(const std::string& file, std::string& pcm, std::string& error);

} // namespace tk30
