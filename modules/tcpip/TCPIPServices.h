#pragma once

#include "core/ServiceGroup.h"
#include "net/TCPIPClientTable.h"

namespace orvant {

// The tcpip module's part of the registry: its connections by fd. They are released first,
// with their delegates detached, so the teardown posts no "closed".
class TCPIPServices : public ServiceGroup {
public:
    using ServiceGroup::ServiceGroup;

    TCPIPClientTable& clients() { return clients_; }

    void releaseClients() override { clients_.shutdown(); }

private:
    TCPIPClientTable clients_;
};

} // namespace orvant
