#pragma once

#include "core/Json.h"

#include <string>
#include <vector>

namespace orvant {

// One input or output endpoint as the content sees it. Built from a port's interface path
// ("A:B"): the product name is A, the uid is the product name followed by the path.
struct MIDIEndpointInfo {
    std::string deviceName;
    std::string entityName;
    std::string uid;
    std::string index;

    static MIDIEndpointInfo fromInterfacePath(const std::string& path);

    // Exactly the four keys, every value a string.
    Json toJson() const;
    // The value must be an object with the four keys as strings (others are ignored);
    // anything else throws JsonKindError.
    static MIDIEndpointInfo fromJson(const Json& value);
    static MIDIEndpointInfo fromText(const std::string& text);

    bool operator==(const MIDIEndpointInfo&) const = default;
};

// The product name of an interface path: the text before its first ':', or all of it.
std::string productNameOf(const std::string& path);

std::string endpointText(const MIDIEndpointInfo& endpoint);
std::string endpointListText(const std::vector<MIDIEndpointInfo>& list);

} // namespace orvant
