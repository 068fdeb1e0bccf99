#include "modules/player/PeakCache.h"

#include "audio/WavePeaks.h"
#include "platform/AtomicFile.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace orvant {

std::string PeakCache::keyOf(const std::string& path, int columns) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    char tail[96];
    std::snprintf(tail, sizeof tail, "|%lld|%lld.%09ld|%d", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, columns);
    return path + tail;
}

std::string PeakCache::nameOf(const std::string& key) {
    // FNV-1a: stable across runs and builds, which std::hash is not.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.peaks", static_cast<unsigned long long>(h));
    return name;
}

bool PeakCache::peaks(const std::string& path, int columns, std::string& text, bool* hit) {
    if (hit)
        *hit = false;
    const std::string key = keyOf(path, columns);
    if (key.empty() || key.find('\n') != std::string::npos)
        return false;
    const std::string entry = folder_ + nameOf(key);
    std::string kept;
    // The entry begins with its whole key, so two keys of one hash never mix.
    if (!folder_.empty() && readWholeFile(entry, kept) == 0 && kept.size() > key.size() &&
        kept.compare(0, key.size(), key) == 0 && kept[key.size()] == '\n') {
        text = kept.substr(key.size() + 1);
        if (hit)
            *hit = true;
        return true;
    }
    if (!WavePeaks::compute(path, columns, text))
        return false;
    // A cache that cannot be written only costs the next call the reading.
    if (!folder_.empty())
        writeFileAtomically(entry, key + "\n" + text, 0644, false);
    return true;
}

} // namespace orvant
