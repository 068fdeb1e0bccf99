#pragma once

namespace orvant {

// Starts the desktop's sound settings program when one is installed; false when none is.
bool openSoundSettings();

} // namespace orvant
