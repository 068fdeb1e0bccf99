#pragma once

#include "core/GLibHandle.h"
#include "core/NativeResult.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

typedef struct _JSCContext JSCContext;

namespace orvant {

// Makes the script values of one context's results. A large ASCII text becomes an 8-bit
// string in one copy, through the GLib API; the C API makes a 16-bit one in two copies (an
// 8-bit one only through a UTF-8 decoder slower than both), which for a page taking 256 KB
// tcpip texts meant four bytes made per byte handed out, and four times the time. Short texts
// keep the C API, whose call costs less than the GLib API's wrapper object.
//
// Render thread only, like the context.
class ScriptStrings {
public:
    // Texts of at least this many bytes take the GLib API when they are ASCII.
    static constexpr std::size_t kLarge = 4096;

    // `context`: the GLib form of the bound global context, or null to use the C API alone.
    explicit ScriptStrings(JSCContext* context);
    ~ScriptStrings();
    ScriptStrings(const ScriptStrings&) = delete;
    ScriptStrings& operator=(const ScriptStrings&) = delete;

    // The text up to its first NUL, as scriptString (ScriptValues.h) makes it.
    JSValueRef string(JSContextRef context, std::string_view utf8) const;
    // As scriptValue (ScriptValues.h), with texts made by string().
    JSValueRef value(JSContextRef context, const NativeResult& result) const;

    // Short texts up to this many bytes: the last one is kept for a call that gives it again.
    static constexpr std::size_t kRemembered = 64;

private:
    GObjectRef<JSCContext> context_;
    // The last short text handed out, made once: a method that keeps answering the same text
    // (a state, a name, "") then costs the engine's string and no text of our own.
    mutable std::string lastText_;
    mutable JSStringRef last_ = nullptr;
};

} // namespace orvant
