// The link watch: a silent amplifier is probed after `timeout` seconds and given up after
// `timeout` seconds more. The probe is asked again like any request, so one lost message does
// not end the link.
var connectionMonitor = (function () {
    var watchTimer = null;
    var probeTimer = null;
    var receiver = null;
    var probe = null; // owner of the probe's request
    var onLost = function () {};

    function start() {
        receiver = {
            receive: function (text) {
                if (text.indexOf(midiController.header()) === 0) {
                    reset();
                }
            }
        };
        midiController.addReceiver(receiver);
        watchTimer = setTimeout(check, ProductSetting.timeout * 1000);
    }

    function stop() {
        if (watchTimer !== null) {
            clearTimeout(watchTimer);
            watchTimer = null;
        }
        if (probeTimer !== null) {
            clearTimeout(probeTimer);
            probeTimer = null;
        }
        if (receiver) {
            midiController.removeReceiver(receiver);
            receiver = null;
        }
        if (probe) {
            midiController.cancel(probe);
            probe = null;
        }
    }

    function reset() {
        stop();
        start();
    }

    function check() {
        watchTimer = null;
        var me = {};
        probe = me;
        midiController.ask(IDENTITY_REQUEST, isIdentityReply, IDENTITY_ANSWER, function () {
            if (probe === me) {
                reset();
            }
            return false;
        }, me);
        var started = Date.now();
        // Asleep until the time-out, set again when the wall clock says it came early.
        var wait = function () {
            var left = ProductSetting.timeout * 1000 - (Date.now() - started);
            if (left >= 0) {
                probeTimer = setTimeout(wait, left + 1);
                return;
            }
            probeTimer = null;
            stop();
            onLost();
        };
        probeTimer = setTimeout(wait, ProductSetting.timeout * 1000 + 1);
    }

    return {
        start: start,
        stop: stop,
        reset: reset,
        check: check,
        onLost: function (handler) { onLost = handler; },
        running: function () { return watchTimer !== null || probeTimer !== null; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { connectionMonitor: connectionMonitor };
}
