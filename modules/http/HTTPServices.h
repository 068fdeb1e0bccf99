#pragma once

#include "core/ServiceGroup.h"

#include <memory>

namespace orvant {

class HTTPConnection;
class _HTTPConnectionDelegate;

// The http module's part of the registry: the one HTTPConnection and its delegate. Deleting
// the connection stops every transfer and waits for them.
class HTTPServices : public ServiceGroup {
public:
    explicit HTTPServices(NativeObjects& registry);
    ~HTTPServices() override;

    HTTPConnection& connection() { return *connection_; }

    void createServices() override;
    void createDelegates() override;
    void wire() override;
    void deleteServices() override;
    void deleteDelegates() override;

private:
    std::unique_ptr<HTTPConnection> connection_;
    std::unique_ptr<_HTTPConnectionDelegate> delegate_;
};

} // namespace orvant
