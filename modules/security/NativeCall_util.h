#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$util: text to its UTF-8 bytes and back, as hexadecimal text.
class NativeCall_util : public NativeCall {
public:
    explicit NativeCall_util(NativeObjects& registry);
    std::string_view name() const override { return "util"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
