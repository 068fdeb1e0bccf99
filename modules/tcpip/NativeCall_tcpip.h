#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$tcpip: byte connections over TCP or serial lines by fd, read and closed as events.
class NativeCall_tcpip : public NativeCall {
public:
    explicit NativeCall_tcpip(NativeObjects& registry);
    std::string_view name() const override { return "tcpip"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
