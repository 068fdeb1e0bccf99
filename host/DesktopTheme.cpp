/*
 * Works out which theme to show, from a stored or forced choice or else from what the desktop
 * reports. The portal, GSettings and GTK each fill a DesktopLook, and themeOf merges them in that
 * order. The constructor reads GSettings and GTK at once; the portal answers later through D-Bus
 * callbacks. Changes from any source, and from choose, end in update, which calls back if the
 * resulting name differs from the last one. Pending calls carry a plain pointer to the object, so
 * destruction cancels them.
 */
#include "host/DesktopTheme.h"

#include "platform/SettingsStore.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvant {

namespace {

constexpr const char* kSetting = "theme";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// A schema this desktop has, or nothing (GSettings aborts on a schema it does not know).
GObjectRef<GSettings> settingsIfInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return {};
    // TRUE searches the parent sources too, so schemas installed system-wide are found.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema)
        return {};
    g_settings_schema_unref(schema);
    return GObjectRef<GSettings>::adopt(g_settings_new(id));
}

// Asked before a read, since GSettings aborts the program on a key its schema lacks. g_object_get
// hands out a reference to the schema, which is released here.
bool hasKey(GSettings* settings, const char* key) {
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    bool has = schema && g_settings_schema_has_key(schema, key);
    if (schema)
        g_settings_schema_unref(schema);
    return has;
}

std::string stringKey(GSettings* settings, const char* key) {
    if (!settings || !hasKey(settings, key))
        return {};
    GText value{g_settings_get_string(settings, key)};
    return value ? value.get() : "";
}

bool containsHighContrast(const std::string& name) {
    return name.find("HighContrast") != std::string::npos;
}

// The portal wraps values in variants, once or (older versions' Read) twice.
GVariant* unwrap(GVariant* value) {
    // Takes over the caller's reference and returns one to the innermost value, so the caller must
    // go on with the result and not with what it passed in.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

// Travels with one pending Read, because the reply holds a value without saying which key it
// belongs to.
struct PortalRead {
    DesktopTheme* self;
    std::string key;
};

} // namespace

DesktopTheme::DesktopTheme(std::string appName, std::function<void()> changed)
    : appName_(std::move(appName)), changed_(std::move(changed)),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    if (auto stored = SettingsStore(appName_).string(kSetting); stored && isTheme(*stored))
        choice_ = *stored;
    // Read after the stored choice and so overrides it, without being written to the settings. A
    // name that isTheme rejects is ignored in both places.
    if (const char* forced = std::getenv("ORVANT_THEME"); forced && isTheme(forced))
        choice_ = forced;
    // As the GTK settings were before the window set its own preference.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gboolean preferDark = FALSE;
        gchar* themeName = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                     &themeName, nullptr);
        GText held{themeName};
        gtkPreferDark_ = preferDark != FALSE;
        gtk_ = fromGtk(gtkPreferDark_, themeName ? themeName : "");
        // The theme name may change (an XSETTINGS daemon); the dark preference is the window's
        // own from now on.
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&DesktopTheme::onGtkTheme),
                         this);
    }
    interface_ = settingsIfInstalled("org.gnome.desktop.interface");
    a11y_ = settingsIfInstalled("org.gnome.desktop.a11y.interface");
    for (GSettings* settings : {interface_.get(), a11y_.get()})
        if (settings)
            g_signal_connect(settings, "changed", G_CALLBACK(&DesktopTheme::onGSettingsChanged),
                             this);
    // Must follow the connections above: GSettings emits "changed" for a key only if it was read
    // while a handler was connected.
    readGSettings();
    // Taken before the portal can answer, so the first update calls back only if the theme differs
    // from what shown() gives now.
    last_ = shown();
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &DesktopTheme::onBus, this);
}

DesktopTheme::~DesktopTheme() {
    // Callbacks still to come then see a failed call and return before they use this object.
    g_cancellable_cancel(cancellable_.get());
    if (bus_ && subscription_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    for (GSettings* settings : {interface_.get(), a11y_.get()})
        if (settings)
            g_signal_handlers_disconnect_by_data(settings, this);
    if (GtkSettings* settings = gtk_settings_get_default())
        g_signal_handlers_disconnect_by_data(settings, this);
}

void DesktopTheme::onGtkTheme(GObject* settings, GParamSpec*, gpointer data) {
    auto* self = static_cast<DesktopTheme*>(data);
    gchar* themeName = nullptr;
    g_object_get(settings, "gtk-theme-name", &themeName, nullptr);
    GText held{themeName};
    self->gtk_ = fromGtk(self->gtkPreferDark_, themeName ? themeName : "");
    self->update();
}

bool DesktopTheme::isTheme(const std::string& name) {
    return name == "desktop" || name == "dark" || name == "light" || name == "high-contrast";
}

// Contrast and brightness are settled separately, each by the first source that has a value. If
// the portal says high contrast is off, the first search stops there, even with GTK's theme at
// "HighContrast", and the second picks dark or light. When no source knows, the result is "dark".
std::string DesktopTheme::themeOf(const DesktopLook& portal, const DesktopLook& gsettings,
                                  const DesktopLook& gtk) {
    for (const DesktopLook* look : {&portal, &gsettings, &gtk}) {
        if (look->highContrast) {
            if (*look->highContrast)
                return "high-contrast";
            break;
        }
    }
    for (const DesktopLook* look : {&portal, &gsettings, &gtk})
        if (look->dark)
            return *look->dark ? "dark" : "light";
    return "dark";
}

// The theme name outranks the accessibility switch: "HighContrast" with the switch off still gives
// true. A scheme other than the two named here leaves `dark` unset, so the next source is asked.
DesktopLook DesktopTheme::fromGSettings(const std::string& colorScheme, const std::string& gtkTheme,
                                        std::optional<bool> a11yHighContrast) {
    DesktopLook look;
    if (colorScheme == "prefer-dark")
        look.dark = true;
    else if (colorScheme == "prefer-light")
        look.dark = false;
    if (containsHighContrast(gtkTheme))
        look.highContrast = true;
    else if (a11yHighContrast)
        look.highContrast = *a11yHighContrast;
    return look;
}

// Sets what is true and leaves the rest unset, as a plain name proves nothing: without the
// preference, "Adwaita-dark" gives dark, "Adwaita" gives neither value and "HighContrastInverse"
// gives both.
DesktopLook DesktopTheme::fromGtk(bool preferDark, const std::string& themeName) {
    DesktopLook look;
    auto ends = [&](const char* tail) {
        std::size_t n = std::strlen(tail);
        // The length is tested first, as size() - n would wrap around for a name shorter than the
        // tail.
        return themeName.size() >= n && themeName.compare(themeName.size() - n, n, tail) == 0;
    };
    if (preferDark || ends("-dark") || ends(":dark") || themeName == "HighContrastInverse")
        look.dark = true;
    if (containsHighContrast(themeName))
        look.highContrast = true;
    return look;
}

std::string DesktopTheme::desktop() const {
    return themeOf(portal_, gsettings_, gtk_);
}

std::string DesktopTheme::shown() const {
    return choice_ == "desktop" ? desktop() : choice_;
}

// An unknown name is turned down before anything is changed or stored. "desktop" is a valid choice
// and hands the decision back to the sources.
bool DesktopTheme::choose(const std::string& choice) {
    if (!isTheme(choice))
        return false;
    choice_ = choice;
    SettingsStore(appName_).setString(kSetting, choice);
    last_.clear(); // the page is told in any case
    update();
    return true;
}

void DesktopTheme::update() {
    std::string now = shown();
    if (now == last_)
        return;
    // Stored before the call, so an update made from within changed_ compares with the new name
    // and does not repeat it.
    last_ = now;
    changed_();
}

// Rebuilds the whole look on each change. A missing schema or key comes out as an empty string or
// an unset value, which fromGSettings takes as nothing said.
void DesktopTheme::readGSettings() {
    std::optional<bool> a11y;
    if (a11y_ && hasKey(a11y_.get(), "high-contrast"))
        a11y = g_settings_get_boolean(a11y_.get(), "high-contrast") != FALSE;
    gsettings_ = fromGSettings(stringKey(interface_.get(), "color-scheme"),
                               stringKey(interface_.get(), "gtk-theme"), a11y);
}

void DesktopTheme::onGSettingsChanged(GSettings*, const gchar*, gpointer data) {
    auto* self = static_cast<DesktopTheme*>(data);
    self->readGSettings();
    self->update();
}

void DesktopTheme::onBus(GObject*, GAsyncResult* result, gpointer data) {
    GErrorHandle error;
    GDBusConnection* bus = g_bus_get_finish(result, error.out());
    if (!bus)
        return; // no session bus (the theme may be gone too): GSettings and GTK decide
    auto* self = static_cast<DesktopTheme*>(data);
    self->bus_ = GObjectRef<GDBusConnection>::adopt(bus);
    // Subscribed before the first read, so a change made between the two is not lost.
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, kPortal, kPortalSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, &DesktopTheme::onPortalSignal, self, nullptr);
    self->readPortal();
}

// Sends one call per key, each with its own PortalRead. The answers may come in either order, as
// each sets a different field and is followed by its own update.
void DesktopTheme::readPortal() {
    for (const char* key : {"color-scheme", "contrast"}) {
        // No auto start: a desktop without a running portal must not have one started for us.
        g_dbus_connection_call(bus_.get(), kPortal, kPortalPath, kPortalSettings, "Read",
                               g_variant_new("(ss)", kAppearance, key), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable_.get(),
                               &DesktopTheme::onRead, new PortalRead{this, key});
    }
}

void DesktopTheme::onRead(GObject* source, GAsyncResult* result, gpointer data) {
    // Owned from the first line on, so the early return frees it too. Its `self` is used only once
    // a reply is there, since a cancelled call can come back after the theme is destroyed.
    std::unique_ptr<PortalRead> read(static_cast<PortalRead*>(data));
    GErrorHandle error;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
    if (!reply)
        return; // no portal, or no such key: cancelled when the theme went
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    value = unwrap(value);
    read->self->portalValue(read->key.c_str(), value);
    if (value)
        g_variant_unref(value);
    read->self->update();
}

void DesktopTheme::portalValue(const gchar* key, GVariant* value) {
    // Serves both replies and signals; a null or a value of another type leaves the stored look as
    // it was.
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return;
    guint32 n = g_variant_get_uint32(value);
    if (std::strcmp(key, "color-scheme") == 0) {
        // 1 prefers dark, 2 prefers light, 0 says nothing.
        portal_.dark = n == 1   ? std::optional<bool>(true)
                       : n == 2 ? std::optional<bool>(false)
                                : std::nullopt;
    } else if (std::strcmp(key, "contrast") == 0) {
        // Any number but 1 is a definite false, not an unset value, so it settles contrast in
        // themeOf before GSettings and GTK are asked.
        portal_.highContrast = n == 1;
    }
}

void DesktopTheme::onPortalSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer data) {
    // g_variant_get needs a format that fits the value, and these parameters come from another
    // process.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // With "&s" the two strings are borrowed from `parameters` and must not be freed; `value` is a
    // reference of our own.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    auto* self = static_cast<DesktopTheme*>(data);
    // unwrap may release the reference it is given, so `value` has to take the result before the
    // release below.
    if (ns && std::strcmp(ns, kAppearance) == 0)
        self->portalValue(key, value = unwrap(value));
    if (value)
        g_variant_unref(value);
    self->update();
}

} // namespace orvant
