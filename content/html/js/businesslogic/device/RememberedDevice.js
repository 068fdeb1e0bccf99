// The amplifier remembered from the last run or lost in this one: connected again when it is
// listed, with the changes held while it was away. c: the connection's shared state.
function RememberedDevice(c) {
    // The lost amplifier is back in the lists after being gone from them: what OK does.
    function lookForLost() {
        if (!c.lost) {
            return;
        }
        if (!Dialogs.isOpen('disconnected')) {
            c.lost = null;
            return;
        }
        var input = c.findBy(c.inputs, 'MIDIEndpointUIDKey', c.lost.input);
        var output = c.findBy(c.outputs, 'MIDIEndpointUIDKey', c.lost.output);
        if (!input || !output) {
            c.lost.absent = true;
            return;
        }
        // A network amplifier that answers from another address or port has started again,
        // also when it came back before the lists could miss it.
        if (!c.lost.absent && !(c.lost.at && isNetworkEntry(input) && networkAt(input) !== c.lost.at)) {
            return;
        }
        c.lost = null;
        Dialogs.close('disconnected');
        c.connectSelected(input);
    }

    // What the user changed while the amplifier was away: written and read back when the same
    // amplifier is connected again, else said not to have been sent.
    function releaseHeld(connectedTo) {
        if (!midiController.isHolding()) {
            return;
        }
        var edits = midiController.release();
        var same = connectedTo && connectedTo.MIDIEndpointUIDKey === c.heldFor;
        c.heldFor = null;
        if (edits.length === 0) {
            return;
        }
        if (same && Parameter) {
            sendHeld(edits);
        } else {
            EditorEvents.emit('heldEdits', edits.length, false);
        }
    }

    // The connect's reads put the amplifier's values in the image: the edits go back into it
    // and to the amplifier, every one read back as any verified write is.
    function sendHeld(edits) {
        edits.forEach(function (e) { Parameter.store(e.address, e.data.match(/../g) || []); });
        var engine = new ReadWriteLogic({});
        var write = { engine: engine, edits: edits };
        c.heldWrite = write;
        var observer = {
            notify: function (msg, arg) {
                if (arg !== 'end' && arg !== 'timeout' && arg !== 'mismatch') {
                    return;
                }
                engine.removeObserver(observer);
                if (c.heldWrite === write) {
                    c.heldWrite = null;
                }
                var again = {
                    'CANCEL': function () { EditorEvents.emit('heldEdits', edits.length, false); },
                    'RETRY': function () { sendHeld(edits); }
                };
                if (arg === 'end') {
                    EditorEvents.emit('heldEdits', edits.length, true);
                } else if (!Dialogs.open(arg === 'mismatch' ? 'writeCheck' : 'communication', again,
                    arg === 'mismatch' ? ReadWriteLogic.describeFailures(engine.failures()) : undefined)) {
                    EditorEvents.emit('heldEdits', edits.length, false);
                }
            }
        };
        engine.addObserver(observer);
        engine.writeStart(edits.map(function (e) { return { address: e.address, data: e.data }; }), 'held_write', 0, 0, true);
    }


    function startInitSetting() {
        c.stopAwaiting();
        c.discover();
        c.enumerate();
        var storedInput = appStorage.get('input');
        var storedOutput = appStorage.get('output');
        if (isNetworkEntry(storedInput) && c.hasNetwork()) {
            // Its address may have changed since: the amplifier of that uid is looked for.
            c.awaited = {
                uid: storedInput.MIDIEndpointUIDKey,
                timer: setTimeout(function () {
                    c.awaited = null;
                    if (c.inputs.length === 0) {
                        c.openDeviceNotFound();
                    } else {
                        c.chooseDevice();
                    }
                }, c.NETWORK_WAIT_MS)
            };
            return;
        }
        if (c.inputs.length === 0 || c.outputs.length === 0) {
            c.openDeviceNotFound();
            return;
        }
        if (storedInput && storedOutput) {
            var input = c.findBy(c.inputs, 'MIDIEndpointUIDKey', storedInput.MIDIEndpointUIDKey);
            var output = c.findBy(c.outputs, 'MIDIEndpointUIDKey', storedOutput.MIDIEndpointUIDKey);
            if (input && output) {
                c.hasInitialized = true;
                c.connectMIDI(input, output);
                return;
            }
        }
        c.chooseDevice();
    }


    Object.assign(c, {
        lookForLost: lookForLost,
        releaseHeld: releaseHeld,
        sendHeld: sendHeld,
        startInitSetting: startInitSetting
    });
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { RememberedDevice: RememberedDevice };
}
