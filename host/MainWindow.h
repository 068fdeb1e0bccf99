#pragma once

#include "core/GLibHandle.h"
#include "host/BrowserHost.h"
#include "host/SleepWatcher.h"
#include "host/WindowControl.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace orvant {

class CefWebView;
class PageZoom;
class DesktopTheme;
class FileDialog;
class TextScale;

// The one top-level window: it holds the web view, keeps its geometry in the settings store,
// holds its size between the limits, and turns what the desktop does to it (a second start,
// dropped files, the close button, resume from suspend) into events for the content.
class MainWindow : public BrowserHost {
public:
    MainWindow(std::string appName, WebKitWebContext* context, bool automation);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Restores the geometry, shows the window and starts loading `startAddress`.
    void create(const std::string& startAddress);

    WebKitWebView* webView() const;
    GtkWindow* window() const { return window_.get(); }

    // Arguments of a start become one "open" event each, as soon as the page can take them.
    void sendCommandLine(const std::vector<std::string>& arguments);
    // Brings the window to the front (a second start without arguments does only this).
    void raise();

    void postControl(std::string request) override;
    void postDialog(std::unique_ptr<FileDialog> dialog) override;
    // Runs the close sequence: "cef_shutdown" to the page, geometry saved, window destroyed,
    // main loop ended.
    void postClose() override;
    // Sends what waited for the page: the maximize of the stored geometry, the command lines.
    void postPageReady() override;

private:
    void post(std::function<void()> task);
    bool browserReady() const;
    void postEvent(const std::string& text);

    void restoreGeometry();
    void saveGeometry();
    void rememberNormalGeometry();
    GdkRectangle workArea() const;
    void applySizeLimits();
    void fitToWorkArea();
    void textScaleChanged(double factor);
    void control(const std::string& request);
    void applyTheme();
    void runFirstDialog();
    void close();

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer);
    static void onDestroy(GtkWidget*, gpointer);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer);
    static void onDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                       gpointer);

    std::string appName_;
    std::shared_ptr<CefWebView> browser_;
    std::unique_ptr<PageZoom> zoom_;
    std::unique_ptr<TextScale> textScale_;
    std::unique_ptr<DesktopTheme> theme_;
    std::shared_ptr<bool> alive_;
    SizeLimits limits_;
    double scale_ = 1.0;
    // The frame the window manager put around the window, once it has; until then the window
    // is placed as if it had none.
    FrameExtents frame_;
    bool framed_ = false;
    GdkRectangle normal_{0, 0, 0, 0};
    bool closing_ = false;
    std::vector<std::string> pendingArguments_;
    bool maximizePending_ = false;
    // The dialog that is open first, then those that wait for it, in the order asked.
    std::vector<std::unique_ptr<FileDialog>> dialogs_;
    std::unique_ptr<SleepWatcher> sleep_;
    // Last, so that our reference goes first, as soon as the destructor's body has run.
    GObjectRef<GtkWindow> window_;
};

} // namespace orvant
