#pragma once

#include "core/GLibHandle.h"

#include <gio/gio.h>

#include <functional>

namespace orvant {

// Tells when the computer has resumed from suspend: logind's PrepareForSleep(false) on the
// system bus. Without a system bus it never calls.
class SleepWatcher {
public:
    explicit SleepWatcher(std::function<void()> resumed);
    ~SleepWatcher();
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

private:
    static void onBus(GObject*, GAsyncResult*, gpointer);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant*, gpointer);

    std::function<void()> resumed_;
    GObjectRef<GCancellable> cancellable_;
    GObjectRef<GDBusConnection> bus_;
    guint subscription_ = 0;
};

} // namespace orvant
