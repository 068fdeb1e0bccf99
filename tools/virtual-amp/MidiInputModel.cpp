#include "MidiInputModel.h"

#include <algorithm>
#include <cmath>

namespace tk30 {

bool MidiInputModel::accept(size_t bytes, uint64_t atUs) {
    if (capacity_ == 0) {
        return true;
    }
    // A clock that steps back (pieces of one read stamped apart) counts as no time passing.
    if (started_ && atUs > lastUs_) {
        level_ =
            std::max(0.0, level_ - static_cast<double>(atUs - lastUs_) * kBytesPerSecond / 1e6);
    }
    if (!started_ || atUs > lastUs_) {
        lastUs_ = atUs;
    }
    started_ = true;
    if (level_ + static_cast<double>(bytes) > static_cast<double>(capacity_)) {
        ++dropped_;
        droppedBytes_ += static_cast<long>(bytes);
        return false;
    }
    level_ += static_cast<double>(bytes);
    peak_ = std::max(peak_, static_cast<size_t>(std::ceil(level_)));
    return true;
}

} // namespace tk30
