/*
 * Lists mounted file systems with their labels, and ejects the mount that holds a path. A listing
 * walks the mount table twice, first for the device behind "/" and then for the mounts to show,
 * and finds each label by comparing resolved device paths. An eject is asynchronous in GIO, so it
 * is started on a private main context, which is then iterated here until the callback marks the
 * shared state as done or two minutes have passed.
 */
#include "modules/fs/Volumes.h"

#include "core/GLibHandle.h"
#include "core/NativeException.h"

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <unistd.h>

namespace orvant {

namespace {

// Empty when the path cannot be resolved. Given a null buffer, realpath allocates the result, so
// it is freed here.
std::string realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string out = real;
    std::free(real);
    return out;
}

// udev names the links of /dev/disk/by-label with "\xNN" for unsafe bytes.
std::string decodeLabel(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Both hex digits must be present, else the backslash is copied as it stands. In
        // "MY\x20DISK" the match is at i = 2: "20" gives byte 32, i moves on by 3 and the loop's
        // own step passes the last digit, leaving "MY DISK".
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string labelOf(const std::string& device) {
    std::string target = realPath(device);
    // Without this return an unresolved device would match a dangling link below, as both resolve
    // to an empty string.
    if (target.empty())
        return std::string();
    const std::string folder = "/dev/disk/by-label";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::string();
    std::string label;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The entries are links to device nodes and the device may be a link itself, so both sides
        // are compared fully resolved.
        if (realPath(folder + "/" + name) == target) {
            label = decodeLabel(name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}

// A main context of our own, the thread's default while this lives; what is made after it goes
// before it.
class OwnMainContext {
public:
    // The context exists by now, as member initialisers run before the body. GIO delivers an
    // asynchronous reply to the context that was the thread's default when the call started, so
    // this object must be made before the eject begins.
    OwnMainContext() { g_main_context_push_thread_default(context_); }
    ~OwnMainContext() {
        // The pop expects this context on top of the thread's stack, so the object must be
        // destroyed on the thread that made it.
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    // A copy would pop and release the same context twice.
    OwnMainContext(const OwnMainContext&) = delete;
    OwnMainContext& operator=(const OwnMainContext&) = delete;
    GMainContext* get() const { return context_; }

private:
    GMainContext* context_ = g_main_context_new();
};

// Links the waiting loop to ejectDone. It needs no lock, because the callback runs inside the
// loop's own context iterations, on the same thread.
struct EjectState {
    bool done = false;
    GError* error = nullptr;
};

void ejectDone(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<EjectState*>(data);
    // The returned flag is not needed: on success the error stays null, and that is what the
    // waiting code tests.
    g_mount_eject_with_operation_finish(G_MOUNT(source), result, &state->error);
    state->done = true;
}

} // namespace

Json mountedVolumes() {
    // A null list may mean no mounts or an unreadable table. The access check tells them apart and
    // sets the errno that is thrown.
    GList* mounts = g_unix_mounts_get(nullptr);
    if (!mounts && ::access("/proc/self/mountinfo", R_OK) != 0)
        throw NativeException(errno);
    Json volumes = Json::array();
    std::set<std::string> seen;
    std::string rootDevice;
    // There is no break, so if "/" is listed more than once the last entry gives the device.
    for (GList* m = mounts; m; m = m->next) {
        auto* entry = static_cast<GUnixMountEntry*>(m->data);
        if (std::string(g_unix_mount_get_mount_path(entry)) == "/")
            rootDevice = g_unix_mount_get_device_path(entry);
    }
    // The root is listed without asking whether it should be displayed. If its device was not
    // found, its label is empty.
    volumes.push_back(Json{{"mount", "/"}, {"volume", labelOf(rootDevice)}});
    seen.insert("/");
    for (GList* m = mounts; m; m = m->next) {
        auto* entry = static_cast<GUnixMountEntry*>(m->data);
        std::string path = g_unix_mount_get_mount_path(entry);
        // A path is marked as seen only once it is shown, so a hidden entry does not block a later
        // one at the same path.
        if (seen.count(path) || !g_unix_mount_guess_should_display(entry))
            continue;
        seen.insert(path);
        // Mount paths get a closing slash, "/media/usb" becoming "/media/usb/". The root was added
        // above with its own.
        volumes.push_back(
            Json{{"mount", path + "/"}, {"volume", labelOf(g_unix_mount_get_device_path(entry))}});
    }
    g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
    return volumes;
}

std::optional<std::string> ejectMountOf(const std::string& path) {
    // A context of our own: the page's main loop must not run while its call is waiting.
    OwnMainContext own;
    GMainContext* context = own.get();
    std::optional<std::string> failure;

    auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GErrorHandle error;
    auto mount =
        GObjectRef<GMount>::adopt(g_file_find_enclosing_mount(file.get(), nullptr, error.out()));
    if (!mount) {
        failure = error ? error.get()->message : g_strerror(ENOENT);
    } else if (!g_mount_can_eject(mount.get())) {
        failure = g_strerror(EOPNOTSUPP);
    } else {
        // Left behind (not freed) if the eject outlives the wait, since its reply may come.
        auto* state = new EjectState;
        g_mount_eject_with_operation(mount.get(), G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, ejectDone,
                                     state);
        // A tick so the wait notices its deadline when nothing else happens.
        GSource* tick = g_timeout_source_new(500);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        // The tick must be on this context, the one iterated below. A plain g_timeout_add would
        // put it on the global default context and leave the wait without a wake-up.
        g_source_attach(tick, context);
        // The steady clock keeps the limit at two minutes even if the system time is changed. Each
        // iteration blocks until a source is ready, so the deadline is noticed at about the next
        // 500 ms tick.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!state->done && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(context, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
        if (!state->done) {
            failure = g_strerror(ETIMEDOUT);
        } else {
            if (state->error)
                failure = state->error->message;
            // The message has been copied into failure by now; clearing the error frees the
            // original.
            g_clear_error(&state->error);
            delete state;
        }
    }
    return failure;
}

} // namespace orvant
