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
        // Opening may wait for the MIDI system; the lock is held only to take the record out
        // and put it back, so that thru on the MIDI thread never waits for it meanwhile.
        std::unique_ptr<MIDIOutputEndpoint> device;
        {
            std::lock_guard guard(lock_);
            auto it = open_.find(endpoint.uid);
            if (it != open_.end()) {
                device = std::move(it->second);
                open_.erase(it);
            }
        }
        if (!device)
            device = std::make_unique<MIDIOutputEndpoint>(backend_);
        opened = device->open(*path);
        if (opened) {
            std::lock_guard guard(lock_);
            open_[endpoint.uid] = std::move(device);
        }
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
