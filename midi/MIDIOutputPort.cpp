#include "midi/MIDIOutputPort.h"

#include "midi/MIDIClient.h"
#include "midi/MIDIInputPort.h"

namespace orvant {

MIDIOutputPort::~MIDIOutputPort() {
    disconnectAll();
}

void MIDIOutputPort::endpoints(std::vector<MIDIEndpointInfo>& list) {
    list.clear();
    for (const auto& path : backend_.outputPorts())
        list.push_back(MIDIEndpointInfo::fromInterfacePath(path));
}

void MIDIOutputPort::connect(const MIDIEndpointInfo& endpoint) {
    auto paths = backend_.outputPorts();
    const std::string* path = matchingPath(paths, endpoint);
    bool opened = false;
    if (path) {
        std::unique_ptr<MIDIOutputEndpoint> failed;
        std::unique_lock guard(lock_);
        auto it = open_.find(endpoint.uid);
        if (it != open_.end()) {
            opened = it->second->open(*path);
            if (!opened) {
                failed = std::move(it->second);
                open_.erase(it);
            }
        } else {
            auto device = std::make_unique<MIDIOutputEndpoint>(backend_);
            opened = device->open(*path);
            if (opened)
                open_.emplace(endpoint.uid, std::move(device));
            else
                failed = std::move(device);
        }
        guard.unlock();
    }
    if (!opened) {
        if (MIDIClientDelegate* delegate = client_.delegate())
            delegate->outputConnectFailed(endpoint);
    }
}

void MIDIOutputPort::disconnect(const MIDIEndpointInfo& endpoint) {
    std::unique_ptr<MIDIOutputEndpoint> doomed;
    {
        std::lock_guard guard(lock_);
        auto it = open_.find(endpoint.uid);
        if (it == open_.end())
            return;
        doomed = std::move(it->second);
        open_.erase(it);
    }
}

void MIDIOutputPort::connectAll() {
    std::vector<MIDIEndpointInfo> all;
    endpoints(all);
    for (const auto& endpoint : all)
        connect(endpoint);
}

void MIDIOutputPort::disconnectAll() {
    std::map<std::string, std::unique_ptr<MIDIOutputEndpoint>> doomed;
    {
        std::lock_guard guard(lock_);
        doomed.swap(open_);
    }
}

void MIDIOutputPort::send(const std::uint8_t* data, long length) {
    if (!data || length <= 0)
        return;
    std::lock_guard guard(sendLock_);
    parser_.feed(data, static_cast<std::size_t>(length), *this);
}

void MIDIOutputPort::deliver(const std::uint8_t* data, std::size_t length, bool isLong) {
    std::lock_guard guard(lock_);
    for (auto& [uid, output] : open_) {
        std::uint32_t code =
            isLong ? output->sendLong(data, length) : output->sendShort(data, length);
        if (code != 0) {
            output->close();
            if (MIDIClientDelegate* delegate = client_.delegate())
                delegate->error(code);
        }
    }
}

bool MIDIOutputPort::isListed(const std::string& uid) const {
    std::lock_guard guard(lock_);
    return open_.count(uid) != 0;
}

bool MIDIOutputPort::isOpen(const std::string& uid) const {
    std::lock_guard guard(lock_);
    auto it = open_.find(uid);
    return it != open_.end() && it->second->isOpen();
}

} // namespace orvant
