/*
 * Passes the connect, close and write calls on to the client table of the tcpip service group. A
 * connect returns the table's number for it, and close and write name their connection by fd and
 * set no result. Received bytes come back later as events, through the delegate made for each
 * connection.
 */
#include "modules/tcpip/NativeCall_tcpip.h"

#include "core/NativeObjects.h"
#include "modules/tcpip/TCPIPServices.h"
#include "modules/tcpip/_TCPIPClientDelegate.h"

namespace orvant {

namespace {

enum Method { Connect, Close, Write };

} // namespace

NativeCall_tcpip::NativeCall_tcpip(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("connect", Connect);
    registerMethod("close", Close);
    registerMethod("write", Write);
}

void NativeCall_tcpip::invoke(int index, const NativeArguments& args, NativeResult& result) {
    TCPIPClientTable& clients = registry().group<TCPIPServices>().clients();
    switch (index) {
    case Connect: {
        EventQueue& queue = registry().eventQueue();
        // The table calls this factory with the fd, which is not known here yet. The delegate
        // keeps the queue by reference, so the queue must outlive it.
        result.setInt(clients.connect(args.text(0), args.integer(1), [&queue](int fd) {
            return std::make_unique<_TCPIPClientDelegate>(fd, queue);
        }));
        break;
    }
    case Close:
        clients.close(args.integer(0));
        break;
    case Write:
        clients.write(args.integer(0), args.bytes(1));
        break;
    }
}

} // namespace orvant
