/*
 * Keeps the map from uid to device that the input and output ports share, and moves devices in and
 * out of it. The subclass supplies the system's paths, new devices and the failure report. Opening
 * and destroying a device can be slow, so connect() opens with lock_ free, and the closing methods
 * carry devices out of the map and destroy them after unlocking.
 */
#include "midi/MIDIPort.h"

#include "midi/MIDIClientDelegate.h"
#include "midi/MIDIInputDevice.h"
#include "midi/MIDIOutputEndpoint.h"

namespace orvant {

const std::string* matchingPath(const std::vector<std::string>& paths,
                                const MIDIEndpointInfo& endpoint) {
    for (const auto& path : paths) {
        // The sizes must add up before the parts are compared, so nothing in the uid goes
        // unchecked. Device name "Synth" (5) and path "Synth:Out" (9) match only the 14 characters
        // "SynthSynth:Out".
        if (endpoint.uid.size() == endpoint.deviceName.size() + path.size() &&
            endpoint.uid.compare(0, endpoint.deviceName.size(), endpoint.deviceName) == 0 &&
            endpoint.uid.compare(endpoint.deviceName.size(), path.size(), path) == 0)
            return &path;
    }
    return nullptr;
}

template <class Device> void MIDIPort<Device>::endpoints(std::vector<MIDIEndpointInfo>& list) {
    list.clear();
    for (const auto& path : paths())
        list.push_back(MIDIEndpointInfo::fromInterfacePath(path));
}

template <class Device> void MIDIPort<Device>::connect(const MIDIEndpointInfo& endpoint) {
    auto all = paths();
    const std::string* path = matchingPath(all, endpoint);
    bool opened = false;
    // Without a matching path the map is left as it is, even if the uid is listed, and only the
    // failure is reported.
    if (path) {
        // The record is taken out and put back under the lock; the open itself runs without it.
        std::unique_ptr<Device> device;
        {
            std::lock_guard guard(lock_);
            auto it = open_.find(endpoint.uid);
            if (it != open_.end()) {
                device = std::move(it->second);
                open_.erase(it);
            }
        }
        if (!device)
            device = makeDevice();
        // If this fails, the device is in no map any more and is destroyed at the end of the
        // block, which is how a failed reopen drops the uid.
        opened = device->open(*path);
        if (opened) {
            std::lock_guard guard(lock_);
            open_[endpoint.uid] = std::move(device);
        }
    }
    if (!opened) {
        if (MIDIClientDelegate* delegate = clientDelegate_.load())
            reportConnectFailed(*delegate, endpoint);
    }
}

template <class Device> void MIDIPort<Device>::disconnect(const MIDIEndpointInfo& endpoint) {
    // Locals are destroyed in reverse order, so declaring this before the guard makes the lock go
    // first and the device after it.
    std::unique_ptr<Device> doomed; // closed outside the lock
    std::lock_guard guard(lock_);
    auto it = open_.find(endpoint.uid);
    if (it == open_.end())
        return;
    doomed = std::move(it->second);
    open_.erase(it);
}

template <class Device> void MIDIPort<Device>::connectAll() {
    std::vector<MIDIEndpointInfo> all;
    endpoints(all);
    for (const auto& endpoint : all)
        connect(endpoint);
}

template <class Device> void MIDIPort<Device>::disconnectAll() {
    std::map<std::string, std::unique_ptr<Device>> doomed;
    std::lock_guard guard(lock_);
    doomed.swap(open_);
}

template <class Device> std::size_t MIDIPort<Device>::closeLost() {
    std::vector<std::unique_ptr<Device>> doomed; // closed outside the lock
    std::lock_guard guard(lock_);
    for (auto& [uid, device] : open_) {
        if (device->lost()) {
            doomed.push_back(std::move(device));
            // A fresh, unopened device takes the place of the lost one, so the uid stays listed
            // and the map holds no null pointer for deliver() or isOpen() to follow.
            device = makeDevice();
        }
    }
    return doomed.size();
}

template <class Device> bool MIDIPort<Device>::isListed(const std::string& uid) const {
    std::lock_guard guard(lock_);
    return open_.count(uid) != 0;
}

template <class Device> bool MIDIPort<Device>::isOpen(const std::string& uid) const {
    std::lock_guard guard(lock_);
    auto it = open_.find(uid);
    return it != open_.end() && it->second->isOpen();
}

// The template's bodies are in this file, so a port for another device type needs its own line
// here to link.
template class MIDIPort<MIDIInputDevice>;
template class MIDIPort<MIDIOutputEndpoint>;

} // namespace orvant
