#pragma once

#include "core/GLibHandle.h"

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

namespace orvant {

// What one source of the desktop's settings says; unset where it says nothing.
struct DesktopLook {
    std::optional<bool> dark;
    std::optional<bool> highContrast;
};

// The theme the desktop asks for ("dark", "light" or "high-contrast") and the user's own choice
// of theme. The desktop is read from the settings portal (org.freedesktop.appearance), else
// from GSettings (org.gnome.desktop.interface color-scheme and gtk-theme, the a11y
// high-contrast key), else from the GTK settings the program started with; changes of the
// portal and of GSettings are followed. The choice is "desktop" or a theme, kept in the
// settings store as "theme"; ORVANT_THEME overrides it for one run without storing it.
class DesktopTheme {
public:
    DesktopTheme(std::string appName, std::function<void()> changed);
    ~DesktopTheme();
    DesktopTheme(const DesktopTheme&) = delete;
    DesktopTheme& operator=(const DesktopTheme&) = delete;

    std::string desktop() const;
    std::string choice() const { return choice_; }
    // The theme shown: the choice, or the desktop's when the choice is "desktop".
    std::string shown() const;
    // Stores a valid choice and tells; answers false for anything else.
    bool choose(const std::string& choice);

    static bool isTheme(const std::string& name);
    // The first source with a colour preference decides light or dark (dark, the editor's own
    // look, when none has one); high contrast when the first source that speaks of it says so.
    static std::string themeOf(const DesktopLook& portal, const DesktopLook& gsettings,
                               const DesktopLook& gtk);
    // GSettings' and GTK's values as looks.
    static DesktopLook fromGSettings(const std::string& colorScheme, const std::string& gtkTheme,
                                     std::optional<bool> a11yHighContrast);
    static DesktopLook fromGtk(bool preferDark, const std::string& themeName);

private:
    void readGSettings();
    void readPortal();
    void portalValue(const gchar* key, GVariant* value);
    void update();

    static void onBus(GObject*, GAsyncResult*, gpointer);
    static void onRead(GObject*, GAsyncResult*, gpointer);
    static void onPortalSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant*, gpointer);
    static void onGSettingsChanged(GSettings*, const gchar*, gpointer);
    static void onGtkTheme(GObject*, GParamSpec*, gpointer);

    std::string appName_;
    std::function<void()> changed_;
    std::string choice_ = "desktop";
    std::string last_;
    DesktopLook portal_, gsettings_, gtk_;
    bool gtkPreferDark_ = false;
    GObjectRef<GCancellable> cancellable_;
    GObjectRef<GDBusConnection> bus_;
    guint subscription_ = 0;
    GObjectRef<GSettings> interface_;
    GObjectRef<GSettings> a11y_;
};

} // namespace orvant
