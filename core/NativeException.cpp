/*
 * Builds the bridge's exception from an errno value, by way of g_strerror, or a ready text.
 */
#include "core/NativeException.h"

#include <glib.h>

namespace orvant {

NativeException::NativeException(int error) : message_(g_strerror(error)) {}

NativeException NativeException::withMessage(std::string message) {
    NativeException e{WithText{}};
    e.message_ = std::move(message);
    return e;
}

} // namespace orvant
