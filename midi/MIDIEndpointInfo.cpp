/*
 * Builds endpoint records from interface paths and converts them to JSON text and back. Both
 * directions use the same key constants, so a changed key makes text written before unreadable.
 */
#include "midi/MIDIEndpointInfo.h"

namespace orvant {

namespace {
const char* const kDeviceNameKey = "MIDIDeviceNameKey";
const char* const kEntityNameKey = "MIDIEntityNameKey";
const char* const kUidKey = "MIDIEndpointUIDKey";
const char* const kIndexKey = "MIDIEndpointIndexKey";
} // namespace

std::string productNameOf(const std::string& path) {
    // Without a colon find returns npos and substr takes the whole path; a path that starts with a
    // colon gives an empty name.
    return path.substr(0, path.find(':'));
}

MIDIEndpointInfo MIDIEndpointInfo::fromInterfacePath(const std::string& path) {
    MIDIEndpointInfo info;
    info.deviceName = productNameOf(path);
    info.entityName = info.deviceName;
    // For "Synth:Out" the name is "Synth", the uid "SynthSynth:Out" and the index "Synth:Out".
    info.uid = info.deviceName + path;
    info.index = path.empty() ? info.deviceName : path;
    return info;
}

Json MIDIEndpointInfo::toJson() const {
    Json object = Json::object();
    object[kDeviceNameKey] = deviceName;
    object[kEntityNameKey] = entityName;
    object[kUidKey] = uid;
    object[kIndexKey] = index;
    return object;
}

MIDIEndpointInfo MIDIEndpointInfo::fromJson(const Json& value) {
    const Json& object = jsonObject(value);
    MIDIEndpointInfo info;
    info.deviceName = jsonString(jsonMember(object, kDeviceNameKey));
    info.entityName = jsonString(jsonMember(object, kEntityNameKey));
    info.uid = jsonString(jsonMember(object, kUidKey));
    info.index = jsonString(jsonMember(object, kIndexKey));
    return info;
}

MIDIEndpointInfo MIDIEndpointInfo::fromText(const std::string& text) {
    return fromJson(parseJson(text));
}

std::string endpointText(const MIDIEndpointInfo& endpoint) {
    return writeJson(endpoint.toJson());
}

std::string endpointListText(const std::vector<MIDIEndpointInfo>& list) {
    // Made an array before the loop, so that an empty list is still written as one.
    Json array = Json::array();
    for (const auto& endpoint : list)
        array.push_back(endpoint.toJson());
    return writeJson(array);
}

} // namespace orvant
