#include "host/RenderingSwitches.h"

#include <glib.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <cstring>
#include <optional>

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

bool hasExtension(const char* list, const char* name) {
    if (!list)
        return false;
    std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

// Whether every render node is drawn on by Mesa's software rasterizer (a render node without a
// GL driver of its own: vgem, a virtual GPU without 3D); nothing when EGL cannot say. EGL is
// opened only here, so a machine without render nodes never loads it for this question.
std::optional<bool> renderNodesAreSoftware() {
    void* egl = ::dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!egl)
        return std::nullopt;
    auto getProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(::dlsym(egl, "eglGetProcAddress"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(::dlsym(egl, "eglInitialize"));
    auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(::dlsym(egl, "eglTerminate"));
    std::optional<bool> result;
    if (getProc && initialize && terminate) {
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(getProc("eglQueryDevicesEXT"));
        auto deviceString =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(getProc("eglQueryDeviceStringEXT"));
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProc("eglGetPlatformDisplayEXT"));
        auto driverName =
            reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(getProc("eglGetDisplayDriverName"));
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (queryDevices && deviceString && platformDisplay && queryDevices(16, devices, &count)) {
            result = true;
            for (EGLint i = 0; i < count && *result; ++i) {
                const char* extensions = deviceString(devices[i], EGL_EXTENSIONS);
                if (hasExtension(extensions, "EGL_MESA_device_software") ||
                    !hasExtension(extensions, "EGL_EXT_device_drm_render_node"))
                    continue;
                EGLDisplay display = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr))
                    continue;
                // Without Mesa's driver query (other vendors' EGL) the device counts as a GPU.
                const char* name = driverName ? driverName(display) : nullptr;
                if (!name ||
                    (std::strcmp(name, "swrast") != 0 && std::strcmp(name, "kms_swrast") != 0))
                    result = false;
                terminate(display);
            }
        }
    }
    ::dlclose(egl);
    return result;
}

} // namespace

// Two WebKitGTK rendering switches, each only where it is needed; a value the user set in the
// environment always wins. Delete a rule once the WebKitGTK the project builds on no longer
// needs it.
//
// Without a GPU WebKit composites through Mesa's software GL (llvmpipe). The window then stays
// blank for seconds after the page has loaded (its shaders are compiled on the CPU, the first
// time for every user), and on a machine whose CPUs are busy for many: measured with
// WebKitGTK 2.50 and Mesa 22.3 on 15 busy cores, the page took 17 to 20 s to appear with
// compositing and 2.5 s without. Drawing without compositing shows the page at once. "Without a
// GPU" is no DRM render node (Xvfb, containers, many virtual machines), or render nodes that
// only Mesa's software rasterizer draws on (vgem, a virtual GPU without 3D), which EGL names.
// (Mesa still opens in both processes, for WebKit's EGL display and GTK's GL visuals; on AMD
// Zen it then moves its thread to every CPU in turn to learn the cache layout, which costs
// 0.02 s, 0.1 to 0.3 s with every CPU busy, and cannot be switched off.)
//
// With NVIDIA's proprietary driver the DMA-BUF path leaves the window blank, so there WebKit
// falls back to shared-memory buffers.
void applyRenderingSwitches() {
    if (!g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") &&
        (!hasRenderNode() || renderNodesAreSoftware().value_or(false)))
        g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") &&
        g_file_test("/proc/driver/nvidia/version", G_FILE_TEST_EXISTS))
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

} // namespace orvant
