/*
 * Turns the "vorlo" calls into operations on the discovery and the one connection that
 * VorloServices holds. The device, timeout and keepalive calls answer at once with the
 * connection's present values, while the other calls set no result. What becomes of a discovery or
 * a connect arrives later as events from the group's delegates.
 */
#include "modules/vorlo/NativeCall_vorlo.h"

#include "core/Json.h"
#include "core/NativeObjects.h"
#include "modules/vorlo/VorloServices.h"
#include "net/VorloAudioInputStream.h"
#include "net/VorloConnection.h"
#include "net/VorloDiscovery.h"

namespace orvant {

namespace {

enum Method { Discovery, Connect, Disconnect, Device, Send, InputMode, Timeout, KeepAliveCount };

// Tells whether argument i was really passed: an explicit undefined counts as left out, so
// timeout(undefined) reads the setting just as timeout() does. The size is tested first, so at(i)
// is not reached for an index out of range.
bool given(const NativeArguments& args, std::size_t i) {
    return args.size() > i && args.at(i).kind != NativeValue::Kind::Undefined;
}

} // namespace

NativeCall_vorlo::NativeCall_vorlo(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("discovery", Discovery);
    registerMethod("connect", Connect);
    registerMethod("disconnect", Disconnect);
    registerMethod("device", Device, Returns::Text);
    registerMethod("send", Send);
    registerMethod("inputmode", InputMode);
    registerMethod("timeout", Timeout);
    registerMethod("keepalive", KeepAliveCount);
}

void NativeCall_vorlo::invoke(int index, const NativeArguments& args, NativeResult& result) {
    VorloServices& services = registry().group<VorloServices>();
    VorloConnection& connection = services.connection();
    switch (index) {
    case Discovery:
        services.discovery().discover();
        break;
    case Connect: {
        // Read in full first: a device that is not one leaves the link as it was.
        VorloDevice device = VorloDevice::fromJson(args.json(0));
        connection.connect(device);
        break;
    }
    case Disconnect:
        connection.disconnect();
        break;
    case Device:
        // Without a current device the answer is an empty string, which is not valid JSON, so a
        // caller has to test for it before parsing.
        result.setString(connection.device() ? writeJson(connection.device()->toJson())
                                             : std::string());
        break;
    case Send: {
        Bytes bytes = args.bytes(0);
        connection.midiService().sendMIDI(bytes.data(), bytes.size(), 0);
        break;
    }
    case InputMode: {
        int mode = args.integer(0);
        // The mode is set on the local input stream and also sent over the connection, so that
        // both ends go by the same one.
        services.audioInput().setInputMode(mode);
        connection.sendInputMode(mode);
        break;
    }
    case Timeout:
        if (given(args, 0))
            connection.setConnectTimeout(args.integer(0));
        // Read back from the connection after a possible change, so one call serves as setter and
        // getter.
        result.setInt(connection.connectTimeout());
        break;
    case KeepAliveCount:
        if (given(args, 0)) {
            int count = args.integer(0);
            connection.setKeepAliveCount(count);
            // The control message carries one byte, the low one: a count of 10 is sent as 10, and
            // 300 would go out as 44.
            std::uint8_t low = static_cast<std::uint8_t>(count);
            connection.sendControl(0, 1, &low, 1);
        }
        result.setInt(connection.keepAliveCount());
        break;
    }
}

} // namespace orvant
