#pragma once

#include "core/BrowserLink.h"
#include "core/NativeArguments.h"
#include "core/NativeResult.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

class NativeObjects;

// Base of every bridge module: a method table by exact name and one invoke per module.
class NativeCall {
public:
    explicit NativeCall(NativeObjects& registry) : registry_(registry) {}
    virtual ~NativeCall() = default;
    NativeCall(const NativeCall&) = delete;
    NativeCall& operator=(const NativeCall&) = delete;

    virtual std::string_view name() const = 0;

    // Runs a call. Returns false when the method is unknown (nothing set). On failure
    // `exception` receives the text the script sees; a result set before the failure stays.
    bool Execute(const std::string& method, const NativeArguments& args, NativeResult& result,
                 std::string& exception, bool& threw);

    // What a method gives back: anything, or always a text (bound as a string function, which
    // saves the script engine a wrapper object on every call).
    enum class Returns { Any, Text };
    struct Method {
        int index;
        Returns returns;
    };

    // Method names in ascending order, as the page's functions are created.
    const std::map<std::string, Method>& methods() const { return methods_; }
    int methodIndex(const std::string& method) const;

    // Runs a method already looked up; same failure rules as Execute.
    void ExecuteIndex(int index, const NativeArguments& args, NativeResult& result,
                      std::string& exception, bool& threw);

    void setBrowserLink(std::shared_ptr<BrowserLink> link) { browser_ = std::move(link); }

protected:
    virtual void invoke(int index, const NativeArguments& args, NativeResult& result) = 0;

    void registerMethod(std::string name, int index, Returns returns = Returns::Any) {
        methods_.emplace(std::move(name), Method{index, returns});
    }
    NativeObjects& registry() const { return registry_; }

    // Sends a request to this page's browser process; nothing when the page has none.
    void sendToBrowser(const std::string& message, const std::vector<std::string>& args = {});

    // Formats and posts one event string of this module.
    void postEvent(std::string_view type, std::initializer_list<std::string_view> args = {});

private:
    NativeObjects& registry_;
    std::map<std::string, Method> methods_;
    std::shared_ptr<BrowserLink> browser_;
};

// Joins module name, type and arguments with form feeds.
std::string makeEvent(std::string_view module, std::string_view type,
                      std::initializer_list<std::string_view> args = {});

} // namespace orvant
