#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$tgif: no device behind it here; accepts every call and answers the fixed readings.
class NativeCall_tgif : public NativeCall {
public:
    explicit NativeCall_tgif(NativeObjects& registry);
    std::string_view name() const override { return "tgif"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
