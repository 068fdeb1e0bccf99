#pragma once

namespace orvant {

// Sets WebKit's rendering switches where this machine needs them; call before GTK starts.
void applyRenderingSwitches();

} // namespace orvant
