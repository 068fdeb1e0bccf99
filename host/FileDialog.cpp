/*
 * Runs the native GTK file choosers the page asks for and turns each outcome into an event string.
 * FileDialog holds the common course: runDialog takes a test answer or shows a chooser, onResponse
 * completes the chosen path and may ask again, and finish remembers the folder, posts the event
 * and calls the owner back. The panels fill in the chooser's setup, the kind of file and the form
 * of the event through virtual methods.
 */
#include "host/FileDialog.h"

#include "core/Json.h"
#include "host/DialogAnswers.h"
#include "host/EventText.h"
#include "host/PageEvents.h"
#include "platform/FolderMemory.h"

#include <vector>

namespace orvant {

namespace {

// Keeps empty parts: "a;" gives "a" and "", and an empty text gives one empty part, so the result
// has at least one element.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "*.wav" -> "*.[wW][aA][vV]": the desktop's dialogs match case-sensitively, the page's
// filters are meant without case.
std::string anyCase(const std::string& pattern) {
    std::string result;
    for (char c : pattern) {
        // Letters outside ASCII, digits and wildcards have no second form here and pass through
        // unchanged.
        char lower = g_ascii_tolower(c);
        char upper = g_ascii_toupper(c);
        if (lower != upper) {
            result += '[';
            result += lower;
            result += upper;
            result += ']';
        } else {
            result += c;
        }
    }
    return result;
}

// Patterns separated by ";" join one filter, so "*.wav;*.aif" shows both kinds at once. The new
// filter starts with a floating reference, which the chooser takes over when it is added.
void addFilter(GtkFileChooser* chooser, const std::string& name, const std::string& patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& pattern : split(patterns, ';'))
        if (!pattern.empty())
            gtk_file_filter_add_pattern(filter, anyCase(pattern).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
}

// A path ending in "/" gives an empty name.
std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The user's folder of that kind; without a configured one, "~/<name>" when it exists, else
// the home folder (never the folder the program happened to be started from).
void setFolder(GtkFileChooser* chooser, GUserDirectory directory, const char* name) {
    std::string folder;
    if (const char* special = g_get_user_special_dir(directory))
        folder = special;
    // A configured folder may have been deleted since, so it is tested as well as looked up.
    if (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
        folder = std::string(g_get_home_dir()) + "/" + name;
        if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
            folder = g_get_home_dir();
    }
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
}

} // namespace

FileDialog::FileDialog(std::weak_ptr<PageEvents> browser, std::string argument)
    : argument_(std::move(argument)), browser_(std::move(browser)) {}

// The handlers go first, so that no response can reach a panel being destroyed. Destroying a
// native dialog closes it but releases no reference; the one in chooser_ is separate.
FileDialog::~FileDialog() {
    if (chooser_) {
        g_signal_handlers_disconnect_by_data(chooser_.get(), this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_.get()));
    }
}

// With a test answer the whole course, including `finished`, runs before this call returns, which
// is why the callback is stored first. Such an answer skips askAgain, so an existing file is
// accepted as it is.
void FileDialog::runDialog(GtkWindow* owner, std::function<void()> finished) {
    finished_ = std::move(finished);
    if (DialogAnswers::enabled()) {
        std::string answer = DialogAnswers::next();
        finish(answer.empty() ? answer : completed(answer));
        return;
    }
    bool save = action() == GTK_FILE_CHOOSER_ACTION_SAVE;
    chooser_ = GObjectRef<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(title_.empty() ? nullptr : title_.c_str(), owner, action(),
                                    save ? "_Save" : "_Open", "_Cancel"));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_.get()), TRUE);
    // onResponse reads a file name and not a URI, so the choice is kept to files that have a local
    // path.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser_.get()), TRUE);
    configure(GTK_FILE_CHOOSER(chooser_.get()));
    g_signal_connect(chooser_.get(), "response", G_CALLBACK(&FileDialog::onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_.get()));
}

// A response other than accept, or an accept without a file name, leaves the path empty, which
// finish reports as a cancel.
void FileDialog::onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<FileDialog*>(data);
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GText file{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))})
            path = self->completed(file.get());
        // GTK hides a native dialog when it responds, so it is shown again here. The panel stays
        // unfinished and the next response comes back to this method.
        if (!path.empty() && self->askAgain(GTK_FILE_CHOOSER(dialog), path)) {
            gtk_native_dialog_show(dialog);
            return;
        }
    }
    self->finish(path);
}

std::optional<std::string> FileDialog::lastFolder() const {
    if (appName_.empty())
        return std::nullopt;
    return FolderMemory(appName_).folderFor(kind());
}

// done_ holds the panel to one event even if a second response arrives. A cancel leaves the
// remembered folder alone. When the browser is gone no event is posted, but finished_ still runs
// so that the owner can go on to its next dialog.
void FileDialog::finish(const std::string& path) {
    if (done_)
        return;
    done_ = true;
    if (!appName_.empty() && !path.empty())
        FolderMemory(appName_).remember(kind(), path);
    if (auto browser = browser_.lock())
        browser->postEvent(eventFor(path));
    if (finished_)
        finished_();
}

void addFilters(GtkFileChooser* chooser, const std::string& filterText) {
    std::vector<std::string> fields = split(filterText, '\f');
    // Fields are taken in pairs: "Song\f*.lvx\f" splits into three, and the empty third has no
    // partner and is left out. A pair without a pattern is skipped.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        if (!fields[i + 1].empty())
            addFilter(chooser, fields[i], fields[i + 1]);
}

void OpenPanel::configure(GtkFileChooser* chooser) {
    if (auto folder = lastFolder())
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    addFilters(chooser, argument_);
}

// The first filter's pattern names the kind: "*.lvx" -> "lvx".
std::string OpenPanel::kind() const {
    std::vector<std::string> fields = split(argument_, '\f');
    if (fields.size() < 2)
        return {};
    // The first of several patterns counts: "*.mp3;*.wav" gives "mp3".
    std::string pattern = split(fields[1], ';').front();
    auto dot = pattern.rfind('.');
    return dot == std::string::npos ? std::string() : pattern.substr(dot + 1);
}

std::string OpenPanel::eventFor(const std::string& path) const {
    return eventText({"fs", "openfilename", path});
}

// The argument is a start folder here, not filter text as in OpenPanel.
void OpenMediaPanel::configure(GtkFileChooser* chooser) {
    if (!argument_.empty())
        gtk_file_chooser_set_current_folder(chooser, argument_.c_str());
    else
        setFolder(chooser, G_USER_DIRECTORY_MUSIC, "Music");
    addFilter(chooser, "Audio", "*.wav");
}

// The title loses its last extension alone: "/m/Kick.01.wav" gives "Kick.01". A dot at the very
// start is no extension, so ".wav" keeps its whole name.
std::string OpenMediaPanel::mediaJson(const std::string& path) {
    std::string title = baseName(path);
    auto dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0)
        title.erase(dot);
    return writeJson(Json{{"title", title}, {"url", path}});
}

std::string OpenMediaPanel::eventFor(const std::string& path) const {
    return eventText({"fs", "openmediafile", path.empty() ? path : mediaJson(path)});
}

SavePanel::SavePanel(std::weak_ptr<PageEvents> browser, std::string suggestedName,
                     std::string extension)
    : FileDialog(std::move(browser), std::move(suggestedName)), extension_(std::move(extension)) {}

// Any dot in the file name counts as an extension: with "lvx", "song" becomes "song.lvx" while
// "song.v2" stays. Folders are not searched, so "/my.dir/song" still gets one.
std::string SavePanel::withExtension(const std::string& path, const std::string& extension) {
    if (extension.empty() || path.empty() || path.back() == '/')
        return path;
    std::string name = baseName(path);
    if (name.find('.') != std::string::npos)
        return path;
    return path + "." + extension;
}

void SavePanel::configure(GtkFileChooser* chooser) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (auto folder = lastFolder())
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    else
        setFolder(chooser, G_USER_DIRECTORY_DOCUMENTS, "Documents");
    // A suggestion with a slash is a path, and setting it also moves the chooser to that path's
    // folder, in place of the one set above. A bare name is filled in without changing the folder.
    if (argument_.find('/') != std::string::npos)
        gtk_file_chooser_set_filename(chooser, argument_.c_str());
    else if (!argument_.empty())
        gtk_file_chooser_set_current_name(chooser, argument_.c_str());
    if (!extension_.empty())
        addFilter(chooser, extension_, "*." + extension_);
    addFilter(chooser, "*", "*");
}

std::string SavePanel::eventFor(const std::string& path) const {
    return eventText({"fs", "savefilename", path});
}

std::string SavePanel::completed(const std::string& path) const {
    return withExtension(path, extension_);
}

// Typing "song" where "song.lvx" exists puts the full name into the chooser and asks again, so
// GTK's own overwrite question then covers the right file. On the next accept the chosen name
// equals the completed one, which ends the repetition.
bool SavePanel::askAgain(GtkFileChooser* chooser, const std::string& path) {
    GText chosen(gtk_file_chooser_get_filename(chooser));
    bool extended = chosen && path != chosen.get();
    // The dialog confirmed the name as typed; the extended name is a different file.
    if (!extended || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return false;
    gtk_file_chooser_set_filename(chooser, path.c_str());
    return true;
}

} // namespace orvant
