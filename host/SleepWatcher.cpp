/*
 * Calls back when logind reports that the machine has woken up. The constructor asks for the
 * system bus without waiting, onBus() subscribes to the signal once the bus is there, and
 * onSignal() passes on only the resume half.
 */
#include "host/SleepWatcher.h"

namespace orvant {

SleepWatcher::SleepWatcher(std::function<void()> resumed)
    : resumed_(std::move(resumed)),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), &SleepWatcher::onBus, this);
}

SleepWatcher::~SleepWatcher() {
    // A bus request still under way then ends with an error, so onBus() returns before it touches
    // the deleted object.
    g_cancellable_cancel(cancellable_.get());
    if (bus_ && subscription_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void SleepWatcher::onBus(GObject*, GAsyncResult* result, gpointer data) {
    GErrorHandle error;
    GDBusConnection* bus = g_bus_get_finish(result, error.out());
    if (!bus)
        return; // no system bus: nothing to watch, and the watcher may be gone
    auto* self = static_cast<SleepWatcher*>(data);
    self->bus_ = GObjectRef<GDBusConnection>::adopt(bus);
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
    // The signal comes twice per suspend, with true before it and false after; sleeping starts as
    // TRUE, so only a false that was read calls back.
    if (!sleeping)
        static_cast<SleepWatcher*>(data)->resumed_();
}

} // namespace orvant
