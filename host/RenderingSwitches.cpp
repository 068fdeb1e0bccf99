#include "host/RenderingSwitches.h"

#include <glib.h>

namespace orvant {

// WebKitGTK hands its frames to GTK as DMA-BUF buffers. With NVIDIA's proprietary driver that
// path leaves the window blank, so there, and only there, WebKit is told to fall back to
// shared-memory buffers. Xvfb and the Mesa drivers draw correctly without any switch, so
// nothing is changed for them. A value the user set in the environment always wins. Delete
// this file once the WebKitGTK the project builds on draws correctly on that driver.
void applyRenderingSwitches() {
    if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"))
        return;
    if (g_file_test("/proc/driver/nvidia/version", G_FILE_TEST_EXISTS))
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

} // namespace orvant
