/*
 * Runs the top-level GTK window around the page's web view and carries geometry, theme, text
 * scale, dropped files, file dialogs and control requests between the desktop and the page. Work
 * that has to wait for a later turn of the main loop goes through post(), whose tasks are dropped
 * once the window object is gone. Methods here check browserReady() before they send an event, and
 * file arguments that come too early wait in pendingArguments_. Closing sets closing_, shuts the
 * browser down and then destroys the GTK window, whose "destroy" signal ends the main loop.
 */
#include "host/MainWindow.h"

#include "host/CefWebView.h"
#include "host/DesktopTheme.h"
#include "host/EventText.h"
#include "host/FileDialog.h"
#include "host/PageZoom.h"
#include "host/TextScale.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cstdint>

namespace orvant {

namespace {

constexpr const char* kIcon = "/com/tarvik/orvant/icons/tk30-editor.svg";

// The store holds unsigned 32-bit values, and the casts bring negative coordinates back: a window
// at x = -10 is saved as 4294967286 and read as -10.
std::optional<int> storedInt(const SettingsStore& store, const char* name) {
    auto value = store.dword(name);
    if (!value)
        return std::nullopt;
    return static_cast<int>(static_cast<std::int32_t>(*value));
}

// The right and bottom edges lie outside: on a monitor 1920 wide at 0, x = 1919 is on it and x =
// 1920 is not.
bool onSomeMonitor(GdkDisplay* display, int x, int y) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height)
            return true;
    }
    return false;
}

// The largest width and the largest height among the monitors.
ClientSize largestMonitor(GdkDisplay* display) {
    // Starting at 1 by 1 keeps the size positive when no monitor is listed. The two sides may come
    // from different monitors: 1920x1080 and 1200x1920 give 1920x1920.
    ClientSize largest{1, 1};
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        largest.width = std::max(largest.width, area.width);
        largest.height = std::max(largest.height, area.height);
    }
    return largest;
}

} // namespace

// GTK owns the first reference to a top-level window, so the one taken here is window_'s own and
// keeps the pointer valid after gtk_widget_destroy.
MainWindow::MainWindow(std::string appName, WebKitWebContext* context, bool automation)
    : appName_(std::move(appName)), alive_(std::make_shared<bool>(true)),
      window_(GObjectRef<GtkWindow>::adopt(
          GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))))) {
    gtk_window_set_title(window_.get(), "");
    browser_ = std::make_shared<CefWebView>(context, automation, *this);
}

MainWindow::~MainWindow() {
    *alive_ = false;
    // The objects whose callbacks capture this window go before the window and the browser those
    // callbacks use. The signals are disconnected before the destroy, so onDestroy does not run
    // and quit the main loop from here.
    textScale_.reset();
    theme_.reset();
    dialogs_.clear();
    sleep_.reset();
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (!closing_)
        gtk_widget_destroy(GTK_WIDGET(window_.get()));
    browser_.reset();
}

WebKitWebView* MainWindow::webView() const {
    return browser_->view();
}

void MainWindow::create(const std::string& startAddress) {
    // Read before the window sets the GTK preference of its own.
    theme_ = std::make_unique<DesktopTheme>(appName_, [this]() { applyTheme(); });
    applyTheme();
    // Content units are made for 96 dots per inch: WebKit draws the page larger by the
    // desktop's text scaling, and the window grows with it.
    textScale_ = std::make_unique<TextScale>([this](double factor) { textScaleChanged(factor); });
    // Has to be set before the next two calls, which turn content units into window pixels with
    // it.
    scale_ = textScale_->factor();
    restoreGeometry();
    applySizeLimits();

    // Files dropped anywhere on the window reach the content as "open" events; the web view
    // does not take them itself.
    static const GtkTargetEntry uriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    // With GTK_DEST_DEFAULT_ALL, GTK answers the drag's motion, fetches the data and finishes the
    // drag, so onDrop has just the selection to read.
    gtk_drag_dest_set(GTK_WIDGET(window_.get()), GTK_DEST_DEFAULT_ALL, uriList, 1, GDK_ACTION_COPY);
    gtk_container_add(GTK_CONTAINER(window_.get()), browser_->widget());
    gtk_drag_dest_unset(browser_->widget());

    // Connected before the window is shown, so that the first configure-event can already reach
    // fitToWorkArea.
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&MainWindow::onDelete), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(&MainWindow::onDestroy), this);
    g_signal_connect(window_.get(), "configure-event", G_CALLBACK(&MainWindow::onConfigure), this);
    g_signal_connect(window_.get(), "drag-data-received", G_CALLBACK(&MainWindow::onDrop), this);

    zoom_ = std::make_unique<PageZoom>(browser_->view(), appName_);
    browser_->createBrowser(appName_, window_.get(), startAddress);
    gtk_widget_show_all(GTK_WIDGET(window_.get()));
    // Drawing the icon can wait until the page is on its way.
    post([this]() {
        if (auto icon = GObjectRef<GdkPixbuf>::adopt(
                gdk_pixbuf_new_from_resource_at_scale(kIcon, 128, 128, TRUE, nullptr)))
            gtk_window_set_icon(window_.get(), icon.get());
    });

    // A wake-up that comes before the page is ready is dropped, not kept for later.
    sleep_ = std::make_unique<SleepWatcher>([this]() {
        if (browserReady())
            postEvent(eventText({"app", "command", "wakeup", "PBT_APMRESUMESUSPEND"}));
    });
}

// Runs the task once, from a later turn of the main loop. The window is tested in two ways: the
// weak pointer fails once its members are gone, and the flag is false while the destructor is
// still at work. The notify function frees the Task even when its source is removed without having
// run. Tasks share one priority, so they run in the order they were posted.
void MainWindow::post(std::function<void()> task) {
    struct Task {
        std::weak_ptr<bool> alive;
        std::function<void()> run;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* task = static_cast<Task*>(data);
            if (auto alive = task->alive.lock(); alive && *alive)
                task->run();
            return G_SOURCE_REMOVE;
        },
        new Task{alive_, std::move(task)}, [](gpointer data) { delete static_cast<Task*>(data); });
}

// Turns false again as soon as closing starts, which stops the events that depend on it while the
// browser shuts down.
bool MainWindow::browserReady() const {
    return browser_ && browser_->ready() && !closing_;
}

void MainWindow::postEvent(const std::string& text) {
    browser_->postEvent(text);
}

void MainWindow::sendCommandLine(const std::vector<std::string>& arguments) {
    // An empty waiting list is required as well: the page may be ready while older arguments still
    // wait for postPageReady's task, and a new one sent now would overtake them.
    if (browserReady() && pendingArguments_.empty()) {
        for (const auto& argument : arguments)
            postEvent(eventText({"app", "command", "open", argument}));
        return;
    }
    // Kept in arrival order until the page can take them, then sent once.
    pendingArguments_.insert(pendingArguments_.end(), arguments.begin(), arguments.end());
}

void MainWindow::postPageReady() {
    post([this]() {
        if (!browserReady())
            return;
        // The flag is cleared as it is read, so a page that reports ready again does not maximize
        // a window the user has since restored.
        if (std::exchange(maximizePending_, false))
            gtk_window_maximize(window_.get());
        // The list is emptied before the first event goes out, so no argument is sent twice.
        for (const auto& argument : std::exchange(pendingArguments_, {}))
            postEvent(eventText({"app", "command", "open", argument}));
    });
}

void MainWindow::raise() {
    gtk_window_deiconify(window_.get());
    gtk_window_present(window_.get());
}

// Before the window is realized it has no GdkWindow, so the monitor is looked up by position
// instead. Without any monitor the area is so large that ordinary sizes pass unchanged.
GdkRectangle MainWindow::workArea() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get())))
        monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
    if (!monitor) {
        int x = 0, y = 0;
        gtk_window_get_position(window_.get(), &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    GdkRectangle area{0, 0, 32767, 32767};
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

void MainWindow::restoreGeometry() {
    SettingsStore store(appName_);
    auto x = storedInt(store, "x");
    auto y = storedInt(store, "y");
    int left = 0, top = 0;
    gtk_window_get_position(window_.get(), &left, &top);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    // A place on a monitor that is gone would hide the window: the window system places it.
    if ((x || y) && onSomeMonitor(display, x.value_or(left), y.value_or(top))) {
        left = x.value_or(left);
        top = y.value_or(top);
        gtk_window_move(window_.get(), left, top);
    }
    // left and top hold the place chosen above, so this is the work area of the monitor the window
    // is going to.
    GdkRectangle area{0, 0, 32767, 32767};
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, left, top))
        gdk_monitor_get_workarea(monitor, &area);
    // 950 by 618 is in content units and is scaled; the stored sides are passed as they are, since
    // saveGeometry took them from the window in its own pixels.
    ClientSize size = restoredSize(storedInt(store, "width"), storedInt(store, "height"),
                                   {scaledSize(950, scale_), scaledSize(618, scale_)},
                                   {area.width, area.height}, largestMonitor(display));
    int width = size.width;
    int height = size.height;
    gtk_window_resize(window_.get(), width, height);
    // Gives normal_ a usable value from the start, for a window that is closed before it was ever
    // seen in its normal state.
    normal_ = {left, top, width, height};
    // Once the page is there, as the window system may still be placing the window now.
    maximizePending_ = storedInt(store, "maximized").value_or(0) != 0;
}

// normal_ keeps the last geometry of the plain window. Returning early while it is maximized,
// fullscreen, minimized, tiled or unmapped leaves the earlier values in place, so they are there
// to go back to.
void MainWindow::rememberNormalGeometry() {
    if (gtk_window_is_maximized(window_.get()) || !gtk_widget_get_mapped(GTK_WIDGET(window_.get())))
        return;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdkWindow && (gdk_window_get_state(gdkWindow) &
                      (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                       GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED)))
        return;
    gtk_window_get_position(window_.get(), &normal_.x, &normal_.y);
    gtk_window_get_size(window_.get(), &normal_.width, &normal_.height);
}

// Saves the normal geometry with the maximized state beside it, so the next start can maximize the
// window and still know the size to restore it to.
void MainWindow::saveGeometry() {
    rememberNormalGeometry();
    SettingsStore store(appName_);
    store.setDwords({
        {"x", static_cast<std::uint32_t>(normal_.x)},
        {"y", static_cast<std::uint32_t>(normal_.y)},
        {"width", static_cast<std::uint32_t>(normal_.width)},
        {"height", static_cast<std::uint32_t>(normal_.height)},
        {"maximized", gtk_window_is_maximized(window_.get()) ? 1u : 0u},
    });
}

// Has to run again whenever scale_, limits_ or frame_ changes, as the hints are computed from all
// three. A pair of limits counts when both its sides are at least 1; otherwise its hint is left
// out. A minimum that scales to 2000 pixels where there is room for 1900 is set as 1900, so the
// window can still fit.
void MainWindow::applySizeLimits() {
    GdkRectangle area = workArea();
    // The window with its frame must fit the work area, so the limits leave room for the frame;
    // the page scrolls or wraps what does not fit.
    ClientSize room = clientRoom({area.x, area.y, area.width, area.height}, frame_);
    GdkGeometry geometry{};
    int hints = 0;
    if (limits_.minWidth >= 1 && limits_.minHeight >= 1) {
        geometry.min_width = std::min(scaledSize(limits_.minWidth, scale_), room.width);
        geometry.min_height = std::min(scaledSize(limits_.minHeight, scale_), room.height);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (limits_.maxWidth >= 1 && limits_.maxHeight >= 1) {
        geometry.max_width = std::min(scaledSize(limits_.maxWidth, scale_), room.width);
        geometry.max_height = std::min(scaledSize(limits_.maxHeight, scale_), room.height);
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window_.get(), nullptr, &geometry,
                                  static_cast<GdkWindowHints>(hints));
}

// The lists WebKit opens for its dropdowns, the file dialogs and the page's prefers-color-scheme
// follow the theme shown; the page is told the desktop's theme and the user's choice.
void MainWindow::applyTheme() {
    std::string shown = theme_->shown();
    // Everything but "light" asks GTK for its dark variant, "high-contrast" included.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", shown != "light" ? TRUE : FALSE,
                     nullptr);
    // Before the page is ready, GTK's preference is set all the same and no event goes out.
    if (browserReady())
        postEvent(eventText({"app", "command", "theme",
                             writeJson(Json{{"desktop", theme_->desktop()},
                                            {"choice", theme_->choice()},
                                            {"theme", shown}})}));
}

void MainWindow::postControl(std::string request) {
    post([this, request = std::move(request)]() { control(request); });
}

// Carries out "zoom", "theme" and "set_window_size"; any other command, or a request that cannot
// be parsed, is dropped without an answer.
void MainWindow::control(const std::string& request) {
    std::string command;
    Json parameters;
    if (!parseControlRequest(request, command, parameters))
        return;
    if (command == "zoom") {
        auto step = parameters.find("step");
        // The sign of the step counts, not its size: 0.25 and 3 both pass 1, -2 passes -1 and 0
        // passes 0.
        if (zoom_ && step != parameters.end() && step->is_number())
            zoom_->step(step->get<double>() > 0 ? 1 : step->get<double>() < 0 ? -1 : 0);
        return;
    }
    if (command == "theme") {
        auto choice = parameters.find("choice");
        // A valid choice ends here, as choose() itself tells of the change through the callback
        // from create(), which is applyTheme. For a missing or refused choice applyTheme is called
        // directly, so the page hears which theme still holds.
        if (theme_ && choice != parameters.end() && choice->is_string() &&
            theme_->choose(choice->get<std::string>()))
            return;
        if (theme_)
            applyTheme();
        return;
    }
    if (command != "set_window_size")
        return;
    auto size = readSetWindowSize(parameters);
    if (!size)
        return;
    ClientSize current;
    gtk_window_get_size(window_.get(), &current.width, &current.height);
    auto target = applySetWindowSize(*size, scale_, current, limits_);
    // The hints are renewed before the resize, because GTK holds a requested size to the hints in
    // force.
    applySizeLimits();
    if (target) {
        GdkRectangle area = workArea();
        ClientSize held =
            heldTo(*target, clientRoom({area.x, area.y, area.width, area.height}, frame_));
        gtk_window_resize(window_.get(), held.width, held.height);
    }
    // Sent whether or not there was a size to apply; a request with unreadable parameters has
    // already returned without an answer.
    if (browserReady())
        postEvent(eventText({"app", "command", command, writeJson(Json{{"result", 1}})}));
}

void MainWindow::postDialog(std::unique_ptr<FileDialog> dialog) {
    dialog->rememberFolders(appName_);
    dialogs_.push_back(std::move(dialog));
    // One dialog at a time: a request made while one is open waits until it has answered,
    // rather than stacking a second modal dialog over the first.
    if (dialogs_.size() == 1)
        post([this]() { runFirstDialog(); });
}

void MainWindow::runFirstDialog() {
    if (closing_ || dialogs_.empty())
        return;
    FileDialog* raw = dialogs_.front().get();
    // The task compares raw with the list's pointers and does not follow it, so it finds nothing
    // to erase if the list was cleared meanwhile. The finished dialog has to leave the list before
    // the next call, which starts whichever is first.
    raw->runDialog(window_.get(), [this, raw]() {
        // The dialog may end inside its own callback: let it return first.
        post([this, raw]() {
            std::erase_if(dialogs_, [raw](const auto& d) { return d.get() == raw; });
            runFirstDialog();
        });
    });
}

void MainWindow::postClose() {
    post([this]() { close(); });
}

void MainWindow::close() {
    if (closing_)
        return;
    // Set before the shutdown begins, so a second call returns at once and browserReady() is false
    // from here on. The window is destroyed in a posted task, outside the browser's own callback,
    // and after the dialogs shown over it.
    closing_ = true;
    browser_->shutdown([this]() {
        post([this]() {
            dialogs_.clear();
            gtk_widget_destroy(GTK_WIDGET(window_.get()));
        });
    });
    // The window still exists at this point, even if the shutdown has already called back, because
    // its destruction waits for a later turn of the main loop.
    saveGeometry();
}

gboolean MainWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // The content decides: it answers "exit" with $$app.exit() when it may close.
    if (self->browserReady())
        self->postEvent(eventText({"app", "command", "exit", ""}));
    // Keeps GTK from destroying the window by default, which would bypass close() and the saving
    // of the geometry.
    return TRUE;
}

// Sets closing_ for a window destroyed by some way other than close() too, so that the destructor
// does not destroy it again.
void MainWindow::onDestroy(GtkWidget*, gpointer data) {
    static_cast<MainWindow*>(data)->closing_ = true;
    gtk_main_quit();
}

// Tries the fitting on each event until the frame is known, then just records the geometry. FALSE
// lets GTK go on with its own handling of the event.
gboolean MainWindow::onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (!self->framed_)
        self->fitToWorkArea();
    self->rememberNormalGeometry();
    return FALSE;
}

// Once the window manager has framed the window: the limits and the size leave room for the
// frame, and the window is moved into the work area, title bar first. Done once, so that a
// window the user moves later stays where it was put.
void MainWindow::fitToWorkArea() {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (!gdkWindow || !gtk_widget_get_mapped(GTK_WIDGET(window_.get())))
        return;
    GdkRectangle outer;
    gdk_window_get_frame_extents(gdkWindow, &outer);
    int clientX = 0, clientY = 0;
    gdk_window_get_origin(gdkWindow, &clientX, &clientY);
    ClientSize client;
    gtk_window_get_size(window_.get(), &client.width, &client.height);
    // Each side is the gap between the outer frame and the client area. A frame at 100,50 of
    // 810x640 around a client at 105,85 of 800x600 gives left 5, right 5, top 35 and bottom 5.
    FrameExtents frame{clientX - outer.x, outer.x + outer.width - clientX - client.width,
                       clientY - outer.y, outer.y + outer.height - clientY - client.height};
    // No frame at all, or a negative side from values that do not fit together, leaves framed_
    // false, so the next configure-event tries again.
    if (frame == FrameExtents{} || frame.left < 0 || frame.right < 0 || frame.top < 0 ||
        frame.bottom < 0)
        return;
    framed_ = true;
    frame_ = frame;
    applySizeLimits();
    GdkWindowState state = gdk_window_get_state(gdkWindow);
    // A window that is maximized, fullscreen or about to be maximized gets the new limits but is
    // not moved or resized.
    if (maximizePending_ || (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)))
        return;
    GdkRectangle area = workArea();
    Placement placement = fittedPlacement(outer.x, outer.y, client, frame_,
                                          {area.x, area.y, area.width, area.height});
    if (placement.size != client)
        gtk_window_resize(window_.get(), placement.size.width, placement.size.height);
    // With GTK's default gravity a move places the corner of the frame, so the outer position is
    // compared here and not the client's origin.
    if (placement.x != outer.x || placement.y != outer.y)
        gtk_window_move(window_.get(), placement.x, placement.y);
}

// Renews the limits without asking for a new size, so the window changes when the new limits
// require it.
void MainWindow::textScaleChanged(double factor) {
    scale_ = factor;
    applySizeLimits();
}

void MainWindow::onDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (!self->browserReady())
        return;
    GTextList uris(gtk_selection_data_get_uris(selection));
    // The list ends with a null pointer, and a selection without URIs gives no list at all. Each
    // local file becomes its own "open" event, unescaped, so "a%20b.lvx" arrives as "a b.lvx"; a
    // URI that names no local file is skipped.
    for (gchar** uri = uris.get(); uri && *uri; ++uri)
        if (GText path{g_filename_from_uri(*uri, nullptr, nullptr)})
            self->postEvent(eventText({"app", "command", "open", path.get()}));
}

} // namespace orvant
