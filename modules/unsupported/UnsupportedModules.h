/*
 * Declares one NativeCall class for each namespace that has no working service here. Each class
 * gives its namespace through name(), registers its methods in the constructor and overrides
 * invoke() with a fixed answer or none.
 */
#pragma once

#include "core/NativeCall.h"

namespace orvant {

// Services this host does not offer; bound so that shared content finds every namespace.

class NativeCall_ble : public NativeCall {
public:
    explicit NativeCall_ble(NativeObjects& registry);
    std::string_view name() const override { return "ble"; }

protected:
    // Just "connect" and "properties" have an effect; the other eight methods fall through to a
    // default that leaves the result unset.
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

// Its "read" is accepted but gives no result and posts no event, as invoke() is empty.
class NativeCall_barcode : public NativeCall {
public:
    explicit NativeCall_barcode(NativeObjects& registry);
    std::string_view name() const override { return "barcode"; }

protected:
    void invoke(int, const NativeArguments&, NativeResult&) override {}
};

// A "search" is answered with false at once, and no event follows it.
class NativeCall_netservice : public NativeCall {
public:
    explicit NativeCall_netservice(NativeObjects& registry);
    std::string_view name() const override { return "netservice"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

// Arguments are ignored, so setting a badge also answers 0.
class NativeCall_notification : public NativeCall {
public:
    explicit NativeCall_notification(NativeObjects& registry);
    std::string_view name() const override { return "notification"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

// Sets no result for either method; a caller learns of the failed start from the "error" event.
class NativeCall_recognizer : public NativeCall {
public:
    explicit NativeCall_recognizer(NativeObjects& registry);
    std::string_view name() const override { return "recognizer"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
