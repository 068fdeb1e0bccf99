#pragma once

#include "core/GLibHandle.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvant {

class PageEvents;

// A file dialog the page asked for. It runs on the main loop, owned by the main window, and
// ends by posting exactly one event to the browser that asked (an empty result on cancel).
class FileDialog {
public:
    FileDialog(std::weak_ptr<PageEvents> browser, std::string argument);
    virtual ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Shows the dialog over `owner`, or takes the next test answer; `finished` runs once the
    // event has been posted.
    void runDialog(GtkWindow* owner, std::function<void()> finished);

    // What the page says the file is for; without one the desktop's default title shows.
    void setTitle(std::string title) { title_ = std::move(title); }
    // Opens in, and remembers, the folder last used for this kind of file in that application.
    void rememberFolders(std::string appName) { appName_ = std::move(appName); }

protected:
    virtual GtkFileChooserAction action() const { return GTK_FILE_CHOOSER_ACTION_OPEN; }
    virtual void configure(GtkFileChooser* chooser) = 0;
    // The event for a chosen path, or for a cancel when `path` is empty.
    virtual std::string eventFor(const std::string& path) const = 0;
    // The path as it will be reported (the save dialog adds its extension).
    virtual std::string completed(const std::string& path) const { return path; }
    // The save dialog asks again before a completed name replaces a file nobody confirmed.
    virtual bool askAgain(GtkFileChooser*, const std::string&) { return false; }
    // The kind of file whose last folder is remembered; empty for none.
    virtual std::string kind() const { return {}; }
    // The folder last used for this kind, when there is one.
    std::optional<std::string> lastFolder() const;

    const std::string argument_;

private:
    static void onResponse(GtkNativeDialog* dialog, gint response, gpointer self);
    void finish(const std::string& path);

    std::weak_ptr<PageEvents> browser_;
    std::string title_;
    std::string appName_;
    GObjectRef<GtkFileChooserNative> chooser_;
    std::function<void()> finished_;
    bool done_ = false;
};

// Adds filters from the page's filter text: description and pattern fields, each ended by
// U+000C; a pattern may list several, separated by ";". Patterns match in any letter case.
void addFilters(GtkFileChooser* chooser, const std::string& filterText);

// "fs", "openfilename": the open-file dialog with the page's filters.
class OpenPanel : public FileDialog {
public:
    using FileDialog::FileDialog;

protected:
    void configure(GtkFileChooser* chooser) override;
    std::string eventFor(const std::string& path) const override;
    std::string kind() const override;
};

// "fs", "openmediafile": an audio file, from the given folder or the Music folder; the result
// is the JSON text {"title", "url"}.
class OpenMediaPanel : public FileDialog {
public:
    using FileDialog::FileDialog;
    static std::string mediaJson(const std::string& path);

protected:
    void configure(GtkFileChooser* chooser) override;
    std::string eventFor(const std::string& path) const override;
};

// "fs", "savefilename": a file name to write, in the Documents folder, with the extension
// appended to a name typed without one.
class SavePanel : public FileDialog {
public:
    SavePanel(std::weak_ptr<PageEvents> browser, std::string suggestedName, std::string extension);
    static std::string withExtension(const std::string& path, const std::string& extension);

protected:
    GtkFileChooserAction action() const override { return GTK_FILE_CHOOSER_ACTION_SAVE; }
    void configure(GtkFileChooser* chooser) override;
    std::string eventFor(const std::string& path) const override;
    std::string completed(const std::string& path) const override;
    bool askAgain(GtkFileChooser* chooser, const std::string& path) override;
    std::string kind() const override { return extension_; }

private:
    const std::string extension_;
};

} // namespace orvant
