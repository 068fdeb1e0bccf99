#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvant {

// One running instance per lock name: an flock on "<name>.lock" and a Unix socket
// "<name>.sock", both in XDG_RUNTIME_DIR when only this user can write there (else in a
// private folder of our own: platform/RuntimeFolder.h). A second start connects to the socket and
// writes its arguments, each ended by a NUL; the first instance receives them on its main loop.
class SingleInstance {
public:
    using Receiver = std::function<void(std::vector<std::string> arguments)>;

    // The most one hand-over carries; a command line beyond it is refused, not cut.
    static constexpr std::size_t kMaxPayload = 1 << 20;

    enum class HandOver {
        sent,
        tooLarge,    // over kMaxPayload
        notOurs,     // the socket belongs to another user
        unreachable, // no instance answered
    };

    explicit SingleInstance(std::string lockName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first: it then holds the lock and its socket is bound, so
    // a later start can already queue its arguments.
    bool acquire();

    // A second start: hands the arguments (possibly none) to the first instance.
    HandOver handOver(const std::vector<std::string>& arguments) const;

    // Starts accepting hand-overs on the default main context.
    void listen(Receiver receiver);

    // Splits a received payload into its arguments.
    static std::vector<std::string> decode(const std::string& payload);

private:
    struct Connection {
        int fd = -1;
        unsigned source = 0;
        std::string payload;
    };

    static gboolean onListener(gint fd, GIOCondition condition, gpointer self);
    static gboolean onConnection(gint fd, GIOCondition condition, gpointer self);
    void accept();
    void finish(int fd, bool deliver);

    std::string lockPath_;
    std::string socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    unsigned listenSource_ = 0;
    Receiver receiver_;
    std::map<int, Connection> connections_;
};

} // namespace orvant
