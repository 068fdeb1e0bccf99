#pragma once

#include "core/NativeArguments.h"
#include "core/NativeResult.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace orvant {

// Values between JavaScriptCore's C API and the bridge's native forms.

// A script string from UTF-8, as the GLib binding made it (jsc_value_new_string): the text up
// to its first NUL. ASCII texts skip JavaScriptCore's UTF-8 decoder, which is the slow part of
// handing a large event text to a page.
JSValueRef scriptString(JSContextRef context, std::string_view utf8);
// The same text as a JSStringRef the caller releases.
JSStringRef scriptText(std::string_view utf8);

// The UTF-8 text of a script string up to its first NUL, U+FFFD for an unpaired surrogate.
std::string nativeString(JSContextRef context, JSValueRef value);

NativeValue nativeValue(JSContextRef context, JSValueRef value);
JSValueRef scriptValue(JSContextRef context, const NativeResult& result);

// An Error with `message`, as jsc_context_throw makes it.
JSValueRef scriptError(JSContextRef context, const std::string& message);

} // namespace orvant
