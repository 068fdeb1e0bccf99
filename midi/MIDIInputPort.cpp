#include "midi/MIDIInputPort.h"

#include "midi/MIDIClient.h"

namespace orvant {

const std::string* matchingPath(const std::vector<std::string>& paths,
                                const MIDIEndpointInfo& endpoint) {
    for (const auto& path : paths) {
        if (endpoint.uid.size() == endpoint.deviceName.size() + path.size() &&
            endpoint.uid.compare(0, endpoint.deviceName.size(), endpoint.deviceName) == 0 &&
            endpoint.uid.compare(endpoint.deviceName.size(), path.size(), path) == 0)
            return &path;
    }
    return nullptr;
}

MIDIInputPort::~MIDIInputPort() {
    disconnectAll();
}

void MIDIInputPort::endpoints(std::vector<MIDIEndpointInfo>& list) {
    list.clear();
    for (const auto& path : backend_.inputPorts())
        list.push_back(MIDIEndpointInfo::fromInterfacePath(path));
}

void MIDIInputPort::connect(const MIDIEndpointInfo& endpoint) {
    auto paths = backend_.inputPorts();
    const std::string* path = matchingPath(paths, endpoint);
    bool opened = false;
    if (path) {
        auto it = open_.find(endpoint.uid);
        if (it != open_.end()) {
            opened = it->second->open(*path);
            if (!opened)
                open_.erase(it);
        } else {
            auto device = std::make_unique<MIDIInputDevice>(*this, backend_);
            opened = device->open(*path);
            if (opened)
                open_.emplace(endpoint.uid, std::move(device));
        }
    }
    if (!opened) {
        if (MIDIClientDelegate* delegate = client_.delegate())
            delegate->inputConnectFailed(endpoint);
    }
}

void MIDIInputPort::disconnect(const MIDIEndpointInfo& endpoint) {
    auto it = open_.find(endpoint.uid);
    if (it != open_.end())
        open_.erase(it);
}

void MIDIInputPort::connectAll() {
    std::vector<MIDIEndpointInfo> all;
    endpoints(all);
    for (const auto& endpoint : all)
        connect(endpoint);
}

void MIDIInputPort::disconnectAll() {
    open_.clear();
}

bool MIDIInputPort::isOpen(const std::string& uid) const {
    auto it = open_.find(uid);
    return it != open_.end() && it->second->isOpen();
}

} // namespace orvant
