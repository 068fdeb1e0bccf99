/*
 * Gives connections small numbers and carries them from opening to joining. connect() fills a slot
 * and starts the reader; close() and a failed write only wake that reader, which then passes
 * through ended() on its own thread. ended() closes the descriptors and empties the slot, while
 * the object stays in clients_ until reap() or shutdown() destroys it on the owner's thread. lock_
 * guards both slots_ and clients_.
 */
#include "net/TCPIPClientTable.h"

#include <algorithm>

namespace orvant {

TCPIPClientTable::~TCPIPClientTable() {
    shutdown();
}

int TCPIPClientTable::connect(const std::string& address, int port,
                              const DelegateFactory& makeDelegate) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    reap();
    auto client = std::make_unique<TCPIPClient>();
    // Opened before the lock is taken: a connect may last seconds, and readers that end meanwhile
    // need the lock.
    if (!client->open(address, port))
        return -1;
    std::lock_guard guard(lock_);
    auto free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) {
        return !slot.client && (!slot.ending || slot.ending->closedTaken());
    });
    // Also right when no slot is free: with three slots taken, free is the end, fd is 3, and the
    // slot added next has index 3.
    int fd = static_cast<int>(free - slots_.begin());
    if (free == slots_.end())
        free = slots_.emplace(slots_.end());
    free->ending.reset();
    free->client = client.get();
    TCPIPClient* raw = client.get();
    clients_.push_back(std::move(client));
    // A reader that ends at once waits in ended() for the lock held here, so it finds its slot
    // filled in.
    raw->start(makeDelegate ? makeDelegate(fd) : nullptr, [this, raw] { ended(raw); });
    return fd;
}

void TCPIPClientTable::ended(TCPIPClient* client) {
    std::lock_guard guard(lock_);
    // Under the lock, so no write is using the descriptors while they close.
    client->closeConnection();
    client->reportClosed();
    // After shutdown() has cleared the slots none matches, and the delegate is already detached.
    auto slot = std::find_if(slots_.begin(), slots_.end(),
                             [client](const Slot& s) { return s.client == client; });
    if (slot != slots_.end()) {
        slot->client = nullptr;
        // The number stays taken while the page may still be reading about this connection.
        slot->ending = client->takeDelegate();
    }
}

TCPIPClient* TCPIPClientTable::openClient(int fd) const {
    if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size())
        return nullptr;
    return slots_[fd].client;
}

void TCPIPClientTable::close(int fd) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    reap();
    std::lock_guard guard(lock_);
    if (TCPIPClient* client = openClient(fd))
        client->wake();
}

void TCPIPClientTable::write(int fd, const std::vector<std::uint8_t>& data) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    std::lock_guard guard(lock_);
    TCPIPClient* client = openClient(fd);
    if (client && !client->send(data.data(), data.size(), sendLimit_))
        client->wake();
}

void TCPIPClientTable::reap() {
    std::list<std::unique_ptr<TCPIPClient>> done;
    {
        std::lock_guard guard(lock_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            // Taken before the splice, which moves the node into done, where it would lead the
            // loop out of clients_.
            auto next = std::next(it);
            if ((*it)->ended())
                done.splice(done.end(), clients_, it);
            it = next;
        }
    }
    // Destruction joins the reader, which has nothing left to do but return.
    done.clear();
}

void TCPIPClientTable::shutdown() {
    ORVANT_REQUIRE_OWNER(renderThread_);
    std::list<std::unique_ptr<TCPIPClient>> all;
    {
        std::lock_guard guard(lock_);
        for (auto& client : clients_) {
            // The returned delegate is dropped, and so destroyed, right here.
            client->takeDelegate();
            client->wake();
        }
        // Moved out so that the clients are destroyed after the lock is released: their
        // destructors join readers that may still need it in ended(), and holding it would
        // deadlock.
        all.swap(clients_);
        slots_.clear();
    }
    all.clear();
}

} // namespace orvant
