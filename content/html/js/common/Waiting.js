// Waiting for the amplifier: each wait gives up after ProductSetting.timeout seconds. Every
// wait answers a function that cancels it. owner, when given, is the owner of the wait's
// message (MIDIController.cancel).
var util = (function () {
    // One timer at the time-out rather than a poll: a wait costs no wake-ups until then. A timer
    // that came early by the wall clock is set again for what is left.
    function startWatch(onTimeout) {
        var started = Date.now();
        var timer = null;
        function check() {
            var left = ProductSetting.timeout * 1000 - (Date.now() - started);
            if (left >= 0) {
                timer = setTimeout(check, left + 1);
                return;
            }
            timer = null;
            onTimeout();
        }
        timer = setTimeout(check, ProductSetting.timeout * 1000 + 1);
        return function () {
            if (timer !== null) {
                clearTimeout(timer);
                timer = null;
            }
        };
    }

    // Sends text once; the first received message the observer accepts ends the wait.
    function waitForMIDIMsgReply(text, observer, owner) {
        var done = false;
        var stopWatch = null;
        var receiver = {
            receive: function (message) {
                if (done || !observer.isSucceeded(message)) {
                    return;
                }
                finish();
                observer.success(message);
            }
        };
        function finish() {
            done = true;
            midiController.removeReceiver(receiver);
            if (stopWatch) {
                stopWatch();
            }
        }
        midiController.addReceiver(receiver);
        stopWatch = startWatch(function () {
            if (!done) {
                finish();
                observer.error();
            }
        });
        midiController.send(text, owner);
        return function () {
            if (!done) {
                finish();
            }
        };
    }

    // A request the controller asks again while it is unanswered: ask(transaction) sends it,
    // and the controller's first call of transaction ends the wait with its argument.
    function waitForTransaction(ask, observer) {
        var done = false;
        var stopWatch = null;
        function transaction(answer) {
            if (done) {
                return false;
            }
            done = true;
            stopWatch();
            observer.success(answer);
            return false;
        }
        stopWatch = startWatch(function () {
            if (!done) {
                done = true;
                midiController.removeTransaction(transaction);
                observer.error();
            }
        });
        ask(transaction);
        return function () {
            if (!done) {
                done = true;
                stopWatch();
                midiController.removeTransaction(transaction);
            }
        };
    }

    // Address and size in 7-bit notation; the reply's data text goes to observer.success.
    function waitForRQ1Reply(address, size, observer, owner) {
        return waitForTransaction(function (transaction) {
            midiController.rq1(nibble(address), nibble(size), transaction, owner);
        }, observer);
    }

    // A request that is not an RQ1 but answered all the same (the identity request): asked
    // again like an RQ1 while unanswered; the first message observer.isSucceeded takes goes to
    // observer.success. answer: as for midiController.ask.
    function waitForAnswer(text, answer, observer, owner) {
        return waitForTransaction(function (transaction) {
            midiController.ask(text, observer.isSucceeded, answer, transaction, owner);
        }, observer);
    }

    // Address in 7-bit notation, value as hexadecimal text.
    function waitForDT1Reply(address, value, observer, owner) {
        return waitForMIDIMsgReply(midiController.dt1Message(nibble(address), value), observer, owner);
    }

    return {
        waitForMIDIMsgReply: waitForMIDIMsgReply,
        waitForRQ1Reply: waitForRQ1Reply,
        waitForAnswer: waitForAnswer,
        waitForDT1Reply: waitForDT1Reply
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { util: util };
}
