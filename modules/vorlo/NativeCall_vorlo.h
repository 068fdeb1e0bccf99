#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$vorlo: discovery of network amplifiers, the one link to a chosen one, MIDI over it and the
// link's settings. What happens later comes back as "vorlo" events.
class NativeCall_vorlo : public NativeCall {
public:
    explicit NativeCall_vorlo(NativeObjects& registry);
    std::string_view name() const override { return "vorlo"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
