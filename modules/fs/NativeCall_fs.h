#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$fs: well-known folders, volumes, listings, file reads and writes, copy, move, delete,
// unzip, opening with the default program, eject, the file dialogs and the media store.
class NativeCall_fs : public NativeCall {
public:
    explicit NativeCall_fs(NativeObjects& registry);
    std::string_view name() const override { return "fs"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;

private:
    std::string wellKnownFolder(const std::string& where) const;
    void importMediaFile(const std::string& file);
    std::string appName() const;
};

} // namespace orvant
