#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$app: readiness, event delivery, preference texts, the page clipboard, window control, quit.
class NativeCall_app : public NativeCall {
public:
    explicit NativeCall_app(NativeObjects& registry);
    std::string_view name() const override { return "app"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;

private:
    void storage(const NativeArguments& args, NativeResult& result);
    void storage2(const NativeArguments& args, NativeResult& result);
};

} // namespace orvant
