#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$http: downloads and uploads in the background, reported as "http" events.
class NativeCall_http : public NativeCall {
public:
    explicit NativeCall_http(NativeObjects& registry);
    std::string_view name() const override { return "http"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
