#include "host/RenderingSwitches.h"

#include <glib.h>

#include <glob.h>
#include <unistd.h>

namespace orvant {

namespace {

bool hasRenderNode() {
    glob_t nodes{};
    bool found = false;
    if (::glob("/dev/dri/renderD*", 0, nullptr, &nodes) == 0) {
        for (std::size_t i = 0; i < nodes.gl_pathc && !found; ++i)
            found = ::access(nodes.gl_pathv[i], R_OK | W_OK) == 0;
    }
    ::globfree(&nodes);
    return found;
}

} // namespace

// Two WebKitGTK rendering switches, each only where it is needed; a value the user set in the
// environment always wins. Delete a rule once the WebKitGTK the project builds on no longer
// needs it.
//
// Without a GPU (no DRM render node: Xvfb, containers, many virtual machines) WebKit composites
// through Mesa's software GL. The window then stays blank for seconds after the page has
// loaded (its shaders are compiled on the CPU, the first time for every user), and the web
// process carries the whole GL stack. Drawing without compositing shows the page at once.
//
// With NVIDIA's proprietary driver the DMA-BUF path leaves the window blank, so there WebKit
// falls back to shared-memory buffers.
void applyRenderingSwitches() {
    if (!g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") && !hasRenderNode())
        g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") &&
        g_file_test("/proc/driver/nvidia/version", G_FILE_TEST_EXISTS))
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

} // namespace orvant
