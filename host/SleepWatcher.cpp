#include "host/SleepWatcher.h"

namespace orvant {

SleepWatcher::SleepWatcher(std::function<void()> resumed)
    : resumed_(std::move(resumed)), cancellable_(g_cancellable_new()) {
    g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, &SleepWatcher::onBus, this);
}

SleepWatcher::~SleepWatcher() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (bus_) {
        if (subscription_)
            g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
}

void SleepWatcher::onBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_error_free(error); // no system bus: nothing to watch, and the watcher may be gone
        return;
    }
    auto* self = static_cast<SleepWatcher*>(data);
    self->bus_ = bus;
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SleepWatcher::onSignal, self,
        nullptr);
}

void SleepWatcher::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = TRUE;
    g_variant_get(parameters, "(b)", &sleeping);
    if (!sleeping)
        static_cast<SleepWatcher*>(data)->resumed_();
}

} // namespace orvant
