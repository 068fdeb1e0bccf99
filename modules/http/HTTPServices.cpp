/*
 * Builds, connects and takes down the HTTP connection and its delegate in separate steps, of which
 * wire needs both objects to exist.
 */
#include "modules/http/HTTPServices.h"

#include "core/NativeObjects.h"
#include "modules/http/_HTTPConnectionDelegate.h"
#include "net/HTTPConnection.h"

namespace orvant {

HTTPServices::HTTPServices(NativeObjects& registry) : ServiceGroup(registry) {}

HTTPServices::~HTTPServices() = default;

void HTTPServices::createServices() {
    connection_ = std::make_unique<HTTPConnection>();
}

void HTTPServices::createDelegates() {
    delegate_ = std::make_unique<_HTTPConnectionDelegate>(registry().eventQueue());
}

void HTTPServices::wire() {
    // The connection gets a bare pointer, so deleteServices has to run before deleteDelegates.
    connection_->setDelegate(delegate_.get());
}

void HTTPServices::deleteServices() {
    connection_.reset();
}

void HTTPServices::deleteDelegates() {
    delegate_.reset();
}

} // namespace orvant
