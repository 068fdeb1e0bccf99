#pragma once

#include "core/NativeCall.h"
#include "core/NativeObjects.h"

#include <thread>

namespace orvant::test {

// Posts events the way services do, from the calling thread or from a worker thread.
class NativeCall_poster : public NativeCall {
public:
    explicit NativeCall_poster(NativeObjects& r) : NativeCall(r) {
        registerMethod("post", 0);
        registerMethod("postFromThread", 1);
        registerMethod("pending", 2);
    }
    std::string_view name() const override { return "poster"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override {
        EventQueue& queue = registry().eventQueue();
        switch (index) {
        case 0:
            queue.post(args.text(0));
            break;
        case 1: {
            std::string text = args.text(0);
            std::thread([&queue, text] { queue.post(text); }).join();
            break;
        }
        case 2:
            result.setBool(queue.deliveryPending());
            break;
        }
    }
};

// The page side of delivery: a trigger that drains at once and counts its wake-ups.
inline const char* kDrainingPage = R"(
var received = [];
var triggers = 0;
window.$event = { trigger: function () {
    triggers++;
    for (var e = $$app.getevent(); e !== ""; e = $$app.getevent()) {
        received.push(e);
        if (window.onEvent) window.onEvent(e);
    }
} };
)";

} // namespace orvant::test
