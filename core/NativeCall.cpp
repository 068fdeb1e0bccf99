/*
 * Routes a call by method name to the module's numbered invoke, and turns anything thrown there
 * into a flag and a text. Execute looks the name up and hands over to ExecuteIndex, which a caller
 * that already holds an index can use directly. Events leave by another path: postEvent joins them
 * into one string for the registry's queue.
 */
#include "core/NativeCall.h"

#include "core/NativeException.h"
#include "core/NativeObjects.h"

namespace orvant {

std::string makeEvent(std::string_view module, std::string_view type,
                      std::initializer_list<std::string_view> args) {
    std::string text;
    text.reserve(module.size() + type.size() + 16);
    text.append(module);
    text += '\f';
    text.append(type);
    for (auto arg : args) {
        text += '\f';
        text.append(arg);
    }
    return text;
}

int NativeCall::methodIndex(const std::string& method) const {
    auto it = methods_.find(method);
    return it == methods_.end() ? -1 : it->second.index;
}

bool NativeCall::Execute(const std::string& method, const NativeArguments& args,
                         NativeResult& result, std::string& exception, bool& threw) {
    int index = methodIndex(method);
    if (index < 0)
        return false;
    ExecuteIndex(index, args, result, exception, threw);
    return true;
}

void NativeCall::ExecuteIndex(int index, const NativeArguments& args, NativeResult& result,
                              std::string& exception, bool& threw) {
    // Cleared first so a reused result cannot show the previous call's value. The exception text
    // is not cleared, so it means something only when threw is true.
    result.setUndefined();
    threw = false;
    try {
        invoke(index, args, result);
    } catch (const NativeException& e) {
        threw = true;
        exception = e.message();
    } catch (...) {
        threw = true;
        exception = "system exception";
    }
}

void NativeCall::sendToBrowser(const std::string& message, const std::vector<std::string>& args) {
    if (browser_)
        browser_->send(message, args);
}

void NativeCall::postEvent(std::string_view type, std::initializer_list<std::string_view> args) {
    registry_.eventQueue().post(makeEvent(name(), type, args));
}

} // namespace orvant
