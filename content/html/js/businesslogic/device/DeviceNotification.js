// What the amplifier reports by itself: data sets at its command and status addresses.
var deviceNotification = (function () {
    var REREAD_DELAY_MS = 500;
    var currentPatch = 0;
    var runningMode = 0;
    var cancelReread = null;

    function address(name) {
        return toHex(ADDRESS_CONST[name], 8);
    }

    function byteAt(data, index) {
        return parseInt(data.substr(index * 2, 2), 16);
    }

    function rereadFailed(retry) {
        cancelReread = null;
        Dialogs.open('communication', { 'CANCEL': function () {}, 'RETRY': retry });
    }

    // Reads the given sets after a pause; a newer notification cancels the older read.
    function reread(indices) {
        if (cancelReread) {
            cancelReread();
        }
        EditorEvents.emit('writeEnabled', false);
        cancelReread = midiConnectionController.readEditor(indices, function () {
            cancelReread = null;
            if (indices.indexOf(2) >= 0) {
                EditorEvents.emit('patchListChanged');
            }
            EditorEvents.emit('writeEnabled', midiConnectionController.isConnected());
        }, function () {
            rereadFailed(function () { reread(indices); });
        }, REREAD_DELAY_MS);
    }

    // A lost line ends a re-read: its answers will not come, and its time-out would open
    // COMMUNICATION ERROR after the reconnect, whose own reads it would also slow down.
    EditorEvents.on('connection', function (state) {
        if (state === 'disconnected' && cancelReread) {
            var cancel = cancelReread;
            cancelReread = null;
            cancel();
        }
    });

    function requestPatchName() {
        util.waitForRQ1Reply(ADDRESS_CONST.CURRENT_PATCH_NAME, PATCH_NAME_LENGTH, {
            success: function (data) { EditorEvents.emit('patchName', hexToAscii(data)); },
            error: function () {}
        });
    }

    function receive(text) {
        if (!midiConnectionController.isConnected()) {
            return;
        }
        var set = midiController.parseDataSet(text);
        if (set === null || set.broadcast) {
            return;
        }
        var at = set.address;
        var data = set.data;
        switch (at) {
        case address('CURRENT_PATCH_NUMBER'):
            currentPatch = byteAt(data, 0);
            EditorEvents.emit('patchNumber', currentPatch);
            EditorEvents.emit('closePopups');
            requestPatchName();
            reread([0]);
            break;
        case address('PATCH_WRITE'):
        case address('PATCH_INIT'):
            reread([2, 0]);
            break;
        case address('RUNNING_MODE'):
            // Recorded only: switching pages writes RUNNING_MODE, which could loop.
            runningMode = byteAt(data, 0);
            EditorEvents.emit('runningMode', runningMode);
            break;
        case address('TUNER_STATUS'):
            var note = byteAt(data, 0);
            var pitch = (byteAt(data, 1) << 12) | (byteAt(data, 2) << 8) | (byteAt(data, 3) << 4) | byteAt(data, 4);
            EditorEvents.emit('tuner', {
                note: note,
                name: note === 0 ? '' : NOTE_NAMES[note % 12],
                pitch: pitch,
                cents: (pitch - 5000) / 100,
                inTune: byteAt(data, 5) === 1
            });
            break;
        case address('BATTERY_STATUS'):
            EditorEvents.emit('battery', byteAt(data, 0));
            break;
        case address('CMDID_WLCTRL_SRC'):
            EditorEvents.emit('wirelessController', byteAt(data, 0) === 1);
            break;
        }
    }

    return {
        receive: receive,
        start: function () { midiController.addReceiver(this); },
        currentPatch: function () { return currentPatch; },
        runningMode: function () { return runningMode; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { deviceNotification: deviceNotification };
}
