#pragma once

#include "net/VorloDevice.h"

namespace orvant {

// Told once per amplifier (by uid) after each discover(), on a reply thread.
class VorloDiscoveryDelegate {
public:
    virtual ~VorloDiscoveryDelegate() = default;
    virtual void found(const VorloDevice&) {}
};

} // namespace orvant
