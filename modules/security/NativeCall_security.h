#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$security: UUIDs, MD5, data bound to the user, the salted key derivation, AES and 3DES.
class NativeCall_security : public NativeCall {
public:
    explicit NativeCall_security(NativeObjects& registry);
    std::string_view name() const override { return "security"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
