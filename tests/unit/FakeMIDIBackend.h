/*
 * Stands in for the MIDI system in tests and records what a client does with it. A test lists
 * ports, the client opens them, receive() pushes bytes into the handler kept for an input, and
 * send() on an output adds to a common log. Devices hold a reference to the backend and share its
 * one mutex, so the backend must outlive them. A delegate that writes down each callback completes
 * the loop on the client's side.
 */
#pragma once

#include "core/TextConversions.h"
#include "midi/MIDIBackend.h"
#include "midi/MIDIClientDelegate.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvant::test {

// A MIDI system in memory: ports by path, opens that can be refused, outputs that record what
// they were given and can refuse it, inputs fed by the test.
class FakeMIDIBackend : public MIDIBackend {
public:
    struct Sent {
        std::string path;
        std::string hex;
    };

    std::vector<std::string> inputPorts() override {
        std::lock_guard guard(lock_);
        return inputs;
    }
    std::vector<std::string> outputPorts() override {
        std::lock_guard guard(lock_);
        return outputs;
    }

    std::unique_ptr<MIDIBackendInput> openInput(const std::string& path,
                                                InputHandler handler) override {
        std::lock_guard guard(lock_);
        // Counted before the checks, so refused and unknown ports add to the number of attempts
        // too.
        ++opens[path];
        if (refused.count(path) || std::find(inputs.begin(), inputs.end(), path) == inputs.end())
            return nullptr;
        // There is one handler for each path: a second open of the same input replaces the first
        // one's, and closing either removes the entry.
        handlers[path] = std::move(handler);
        return std::make_unique<Input>(*this, path);
    }

    std::unique_ptr<MIDIBackendOutput> openOutput(const std::string& path) override {
        std::lock_guard guard(lock_);
        ++opens[path];
        if (refused.count(path) || std::find(outputs.begin(), outputs.end(), path) == outputs.end())
            return nullptr;
        return std::make_unique<Output>(*this, path);
    }

    // Hands one received event to the input open on `path`.
    void receive(const std::string& path, const Bytes& bytes) {
        // The handler is copied under the lock and called after it is released. The mutex is not
        // recursive, so a handler that asked connected() or sent a message would otherwise
        // deadlock. The copy also stays valid if the input is closed meanwhile, which means a
        // handler can still run just after its input has gone.
        InputHandler handler;
        {
            std::lock_guard guard(lock_);
            auto it = handlers.find(path);
            if (it == handlers.end())
                return;
            handler = it->second;
        }
        handler(bytes.data(), bytes.size());
    }

    std::vector<Sent> sentMessages() {
        std::lock_guard guard(lock_);
        return sent;
    }
    bool inputOpen(const std::string& path) {
        std::lock_guard guard(lock_);
        return handlers.count(path) != 0;
    }

    // Set by the test before use, or under lock() while clients run.
    std::vector<std::string> inputs, outputs;
    // These ports stay in the lists but give null when opened.
    std::set<std::string> refused;
    // Ports whose open devices have lost their connection (the port went and came back).
    std::set<std::string> gone;
    // A nonzero code makes send() return it and record nothing; a missing entry or 0 accepts the
    // message.
    std::map<std::string, std::uint32_t> sendResult;
    std::map<std::string, int> opens;
    // While a test holds this it must not call the methods here that lock, such as receive() or
    // sentMessages(), as the same thread would lock twice.
    std::mutex& lock() { return lock_; }

private:
    struct Input : MIDIBackendInput {
        Input(FakeMIDIBackend& b, std::string p) : backend(b), path(std::move(p)) {}
        // Removing the handler is what makes inputOpen() false and later receive() calls do
        // nothing.
        ~Input() override {
            std::lock_guard guard(backend.lock_);
            backend.handlers.erase(path);
        }
        // Looked up by path at each call, so a port put in `gone` also makes a newly opened device
        // on it look disconnected until the test takes it out.
        bool connected() const override {
            std::lock_guard guard(backend.lock_);
            return backend.gone.count(path) == 0;
        }
        FakeMIDIBackend& backend;
        std::string path;
    };
    struct Output : MIDIBackendOutput {
        Output(FakeMIDIBackend& b, std::string p) : backend(b), path(std::move(p)) {}
        std::uint32_t send(const std::uint8_t* data, std::size_t length) override {
            std::lock_guard guard(backend.lock_);
            auto it = backend.sendResult.find(path);
            if (it != backend.sendResult.end() && it->second != 0)
                return it->second;
            backend.sent.push_back({path, bytesToHex(data, length)});
            return 0;
        }
        bool connected() const override {
            std::lock_guard guard(backend.lock_);
            return backend.gone.count(path) == 0;
        }
        FakeMIDIBackend& backend;
        std::string path;
    };

    std::mutex lock_;
    std::map<std::string, InputHandler> handlers;
    std::vector<Sent> sent;
};

// Records what a client reports, as text.
class RecordingMIDIDelegate : public MIDIClientDelegate, public MIDIInputDelegate {
public:
    void inputConnectFailed(const MIDIEndpointInfo& e) override {
        add("inputConnectFailed " + e.uid);
    }
    void outputConnectFailed(const MIDIEndpointInfo& e) override {
        add("outputConnectFailed " + e.uid);
    }
    void changed() override { add("changed"); }
    void error(std::uint32_t code) override { add("error " + std::to_string(code)); }
    // Both lists grow under one lock, so messages[i] and ticks[i] belong to the same event.
    void message(const std::uint8_t* data, std::size_t length, std::uint32_t tick) override {
        std::lock_guard guard(lock_);
        messages.push_back(bytesToHex(data, length));
        ticks.push_back(tick);
    }

    std::vector<std::string> reports() {
        std::lock_guard guard(lock_);
        return reports_;
    }
    // Open to the test without the lock, unlike reports(), which returns a copy; read these when
    // no more messages can arrive.
    std::vector<std::string> messages;
    std::vector<std::uint32_t> ticks;

private:
    void add(std::string text) {
        std::lock_guard guard(lock_);
        reports_.push_back(std::move(text));
    }
    std::mutex lock_;
    std::vector<std::string> reports_;
};

} // namespace orvant::test
