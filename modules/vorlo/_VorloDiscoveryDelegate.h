#pragma once

#include "core/EventQueue.h"
#include "net/VorloDiscoveryDelegate.h"

namespace orvant {

// Turns each amplifier discovery finds into "vorlo\ffound\f<device JSON>".
class _VorloDiscoveryDelegate : public VorloDiscoveryDelegate {
public:
    explicit _VorloDiscoveryDelegate(EventQueue& queue) : queue_(queue) {}
    void found(const VorloDevice& device) override;

private:
    EventQueue& queue_;
};

} // namespace orvant
