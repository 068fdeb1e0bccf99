/*
 * Carries out a page's file requests by unpacking the arguments, handing the work to the files::
 * functions, GLib or the platform helpers, and packing the answer as text, JSON or hex. invoke is
 * the single entry point, switching on the Method values the constructor registered. Failures of
 * file work leave invoke as exceptions, while unmounting and media import report through posted
 * events and the file panels are requested by messages to the browser side. Imported media goes
 * into the application's "data" folder and is named to the page by URL, which deletion turns back
 * into a path.
 */
#include "modules/fs/NativeCall_fs.h"

#include "core/GLibHandle.h"
#include "core/NativeObjects.h"
#include "modules/fs/FileOperations.h"
#include "modules/fs/Volumes.h"
#include "platform/KnownFolders.h"
#include "platform/Unzip.h"
#include "platform/UserFolders.h"

#include <gio/gio.h>
#include <glib.h>

#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace orvant {

namespace {

enum Method {
    Separator,
    Path,
    Volumes,
    Contents,
    Stat,
    Exec,
    Mkdir,
    Unlink,
    Copy,
    Move,
    Unzip,
    ReadString,
    ReadData,
    WriteString,
    WriteData,
    AppendString,
    AppendData,
    OpenFileName,
    SaveFileName,
    Unmount,
    OpenMediaFile,
    ImportMediaFile,
    DeleteMediaFile,
    MediaFileInfo,
};

// Lets callers append a name directly: "/home/a" becomes "/home/a/", "/home/a/" stays as it is,
// and an empty text becomes "/".
std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string lowerAscii(std::string text) {
    // The GLib function changes only A to Z whatever the locale, so the bytes of UTF-8 letters
    // pass through untouched.
    for (char& c : text)
        c = g_ascii_tolower(c);
    return text;
}

std::int32_t toInt32(double d) {
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast: NaN gives 0, 3e9 gives 2147483647, and -1.9 is cut to -1.
    if (std::isnan(d))
        return 0;
    d = std::trunc(d);
    if (d <= -2147483648.0)
        return INT32_MIN;
    if (d >= 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(d);
}

std::string bytesText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A text with a scheme ("https:", "file:") is opened as it is; anything else is a path.
void openWithDefaultProgram(const std::string& file) {
    std::string uri;
    const char* scheme = g_uri_peek_scheme(file.c_str());
    // A one-letter scheme is not accepted as one, so "c:/x" is handled as a path.
    if (scheme && std::string_view(scheme).size() > 1) {
        uri = file;
    } else {
        // g_filename_to_uri accepts only absolute paths, so a relative one is first resolved
        // against the current folder. If the conversion still fails, uri stays empty and nothing
        // is launched.
        GText absolute(g_canonicalize_filename(file.c_str(), nullptr));
        GText converted(g_filename_to_uri(absolute.get(), nullptr, nullptr));
        if (converted)
            uri = converted.get();
    }
    if (uri.empty())
        return;
    GError* error = nullptr;
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    g_clear_error(&error); // no failure is reported
}

std::string fileUrl(const std::string& path) {
    GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) {
        GText escaped(g_uri_escape_string(path.c_str(), "/", FALSE));
        return std::string("file://") + escaped.get();
    }
    return uri.get();
}

// The URL "importmediafile" handed out, or a plain path.
std::string mediaPath(const std::string& text) {
    if (text.rfind("file:", 0) == 0) {
        if (GText path{g_filename_from_uri(text.c_str(), nullptr, nullptr)})
            return path.get();
    }
    std::string path = text;
    for (auto at = path.find("file://"); at != std::string::npos; at = path.find("file://"))
        path.erase(at, 7);
    return path;
}

} // namespace

NativeCall_fs::NativeCall_fs(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("separator", Separator);
    registerMethod("path", Path);
    registerMethod("volumes", Volumes);
    registerMethod("contents", Contents);
    registerMethod("stat", Stat);
    registerMethod("exec", Exec);
    registerMethod("mkdir", Mkdir);
    registerMethod("unlink", Unlink);
    registerMethod("copy", Copy);
    registerMethod("move", Move);
    registerMethod("unzip", Unzip);
    registerMethod("readString", ReadString);
    registerMethod("readData", ReadData);
    registerMethod("writeString", WriteString);
    registerMethod("writeData", WriteData);
    registerMethod("appendString", AppendString);
    registerMethod("appendData", AppendData);
    registerMethod("openfilename", OpenFileName);
    registerMethod("savefilename", SaveFileName);
    registerMethod("unmount", Unmount);
    registerMethod("openmediafile", OpenMediaFile);
    registerMethod("importmediafile", ImportMediaFile);
    registerMethod("deletemediafile", DeleteMediaFile);
    registerMethod("mediafileinfo", MediaFileInfo);
}

std::string NativeCall_fs::appName() const {
    return registry().eventQueue().appName();
}

std::string NativeCall_fs::wellKnownFolder(const std::string& where) const {
    // Letter case in the name does not matter, and an unknown name ends at the documents folder in
    // the last line.
    std::string key = lowerAscii(where);
    auto documents = [] { return userSpecialFolder("DOCUMENTS").value_or(homeFolder()); };
    // Falls back in two steps: with neither a MUSIC nor a DOCUMENTS folder and the home at
    // "/home/a", "music" answers "/home/a/".
    auto special = [&](const char* name) { return userSpecialFolder(name).value_or(documents()); };
    if (key == "home")
        return withSeparator(homeFolder());
    if (key == "music")
        return withSeparator(special("MUSIC"));
    if (key == "movies")
        return withSeparator(special("VIDEOS"));
    if (key == "pictures")
        return withSeparator(special("PICTURES"));
    if (key == "downloads")
        return withSeparator(special("DOWNLOAD"));
    if (key == "library")
        return dataSubFolder(appName(), "data");
    if (key == "temporary")
        return withSeparator(temporaryFolder());
    if (key == "bundle")
        return dataFolder(appName());
    return withSeparator(documents());
}

void NativeCall_fs::importMediaFile(const std::string& file) {
    std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    auto dot = name.rfind('.');
    // Without a dot the whole name is the "extension", so numbers go in front of it.
    std::string base = dot == std::string::npos ? std::string() : name.substr(0, dot);
    // The dot stays with the extension and only the last one counts: "a.tar.gz" splits into
    // "a.tar" and ".gz", so its first numbered name is "a.tar_1.gz".
    std::string extension = dot == std::string::npos ? name : name.substr(dot);
    std::string folder = dataSubFolder(appName(), "data");
    std::string destination = folder + base + extension;
    // Copies first and reacts to EEXIST instead of looking for a free name beforehand, so a file
    // that appears meanwhile only costs another round. "song.mp3" is tried first, then
    // "song_1.mp3", "song_2.mp3" and so on.
    for (int n = 1;; ++n) {
        try {
            files::copyNoReplace(file, destination);
            break;
        } catch (const files::FileError& e) {
            // Numbering is for name collisions only; any other failure ends it.
            if (e.code() != EEXIST || n == INT32_MAX)
                throw;
        }
        // Reached only after a name collision, since success breaks out and other failures are
        // rethrown.
        destination = folder + base + "_" + std::to_string(n) + extension;
    }
    // Posted after the copy is complete, so the page never gets a URL for a file that is still
    // being written.
    postEvent("importmediafile", {writeJson(Json{{"url", fileUrl(destination)}})});
}

void NativeCall_fs::invoke(int index, const NativeArguments& args, NativeResult& result) {
    switch (index) {
    case Separator:
        result.setString("/");
        break;
    case Path:
        result.setString(wellKnownFolder(args.text(0)));
        break;
    case Volumes:
        result.setString(writeJson(mountedVolumes()));
        break;
    case Contents: {
        // An empty extension counts as none; passed on, it would become the pattern "*." and hide
        // nearly everything.
        std::optional<std::string> extension;
        if (args.size() > 1 && !args.text(1).empty())
            extension = args.text(1);
        result.setString(writeJson(files::listFolder(args.text(0), extension)));
        break;
    }
    case Stat: {
        // "/a/b/" is looked up as "/a/b" and named "b". The root strips down to nothing and is
        // answered with ENOENT, like an empty path.
        std::string path = files::stripTrailingSeparators(args.text(0));
        if (path.empty())
            throw files::FileError(ENOENT);
        auto slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        result.setString(writeJson(files::fileEntry(path, name)));
        break;
    }
    case Exec:
        openWithDefaultProgram(args.text(0));
        break;
    case Mkdir:
        // An existing folder counts as success, and the umask narrows the 0777.
        if (g_mkdir_with_parents(args.text(0).c_str(), 0777) != 0)
            throw NativeException(errno);
        break;
    case Unlink:
        files::removeTree(args.text(0));
        break;
    case Copy:
        files::copyNoReplace(args.text(0), args.text(1));
        break;
    case Move:
        files::moveNoReplace(args.text(0), args.text(1));
        break;
    case Unzip: {
        std::string error;
        if (!unzipFile(args.text(0), args.text(1), &error))
            throw NativeException::withMessage(error);
        break;
    }
    case ReadString:
        result.setString(cutAtNulAndMend(files::readRange(args.text(0), 0, -1)));
        break;
    case ReadData: {
        // Without options the whole file is read, as a negative length means no limit. With offset
        // 10 and length 4 the bytes 10 to 13 are read; a length of 0 gives an empty result.
        std::int32_t offset = 0, length = -1;
        if (args.size() > 1) {
            Json options = args.json(1);
            offset = toInt32(jsonNumber(jsonMember(options, "offset")));
            length = toInt32(jsonNumber(jsonMember(options, "length")));
        }
        std::string data = files::readRange(args.text(0), offset, length);
        // Hex carries arbitrary bytes, including NUL and broken UTF-8, through a text result.
        result.setString(
            bytesToHex(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        break;
    }
    case WriteString:
        files::replaceFile(args.text(0), cutAtNul(args.text(1)));
        break;
    case WriteData:
        // Unlike the string variant, the bytes go in whole, with any NUL among them.
        files::replaceFile(args.text(0), bytesText(args.bytes(1)));
        break;
    case AppendString:
        files::appendFile(args.text(0), cutAtNul(args.text(1)));
        break;
    case AppendData:
        files::appendFile(args.text(0), bytesText(args.bytes(1)));
        break;
    case OpenFileName: {
        std::string filter;
        if (args.size() > 0) {
            // Kept in a variable so the parsed value outlives the loop over it. The filter
            // alternates label and pattern, each closed by a form feed: "mid" and "mp3" give
            // "mid\f*.mid\fmp3\f*.mp3\f".
            Json extensions = args.json(0);
            for (const Json& ext : jsonArray(extensions)) {
                const std::string& e = jsonString(ext);
                filter += e + "\f*." + e + "\f";
            }
        }
        // An optional title says what the file is for.
        sendToBrowser("cef_open_panel", {filter, args.size() > 1 ? args.text(1) : std::string()});
        break;
    }
    case SaveFileName:
        // Absent arguments are sent as empty texts, so the message has three fields in every case.
        sendToBrowser("cef_save_panel", {args.size() > 0 ? args.text(0) : std::string(),
                                         args.size() > 1 ? args.text(1) : std::string(),
                                         args.size() > 2 ? args.text(2) : std::string()});
        break;
    case Unmount: {
        std::string path = args.text(0);
        // A value returned here is the failure text; the page learns the outcome from one of the
        // two events, not from the result.
        if (auto failure = ejectMountOf(path))
            postEvent("unmountfailed", {path, *failure});
        else
            postEvent("unmounted", {path});
        break;
    }
    case OpenMediaFile:
        sendToBrowser("cef_open_media_panel", {args.size() > 0 ? args.text(0) : std::string()});
        break;
    case ImportMediaFile:
        importMediaFile(args.text(0));
        break;
    case DeleteMediaFile: {
        std::string path = mediaPath(args.text(0));
        // The result is the path when the file was removed and empty otherwise. unlink takes a
        // single file or link, so a folder gives the empty answer.
        result.setString(!path.empty() && ::unlink(path.c_str()) == 0 ? path : std::string());
        break;
    }
    case MediaFileInfo:
        result.setString(std::string());
        break;
    }
}

} // namespace orvant
