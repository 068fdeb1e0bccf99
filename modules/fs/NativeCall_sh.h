#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$sh: runs command lines under /bin/sh with their output as events, and stops them.
class NativeCall_sh : public NativeCall {
public:
    explicit NativeCall_sh(NativeObjects& registry);
    std::string_view name() const override { return "sh"; }

    // The words joined as the shell gets them: each followed by one space.
    static std::string commandLine(const Json& argv);

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
