// Amplifiers on the network: discovery, the link and the audio through it. c: the
// connection's shared state.
function NetworkDevices(c) {
    // Asks the network again; what answers comes as "found" and joins the lists, and what has
    // not answered a moment later leaves them (but the amplifier in use or being linked).
    function discover() {
        if (!c.hasNetwork()) {
            return;
        }
        var asked = Date.now();
        $native.vorlo.discovery();
        if (c.pruneTimer !== null) {
            clearTimeout(c.pruneTimer);
        }
        c.pruneTimer = setTimeout(function () {
            c.pruneTimer = null;
            var keep = [c.currentMIDI, c.linking].filter(isNetworkEntry).map(function (e) { return e.MIDIEndpointUIDKey; });
            var kept = c.network.filter(function (e) {
                return e.seenAt >= asked || keep.indexOf(e.MIDIEndpointUIDKey) >= 0;
            });
            if (kept.length !== c.network.length) {
                c.network = kept;
                c.enumerate();
            }
        }, c.NETWORK_ANSWER_MS);
    }

    function stopAwaiting() {
        if (c.awaited) {
            clearTimeout(c.awaited.timer);
            c.awaited = null;
        }
        if (c.relinking) {
            clearTimeout(c.relinking.timer);
            c.relinking = null;
        }
    }

    function networkFailed(tried) {
        LoadingScreen.hide();
        c.openDeviceDialog('networkConnection', { 'CANCEL': c.offline, 'RETRY': c.connectSelected }, tried);
    }

    function found(json) {
        var device;
        try {
            device = JSON.parse(json);
        } catch (e) {
            return;
        }
        var entry = networkEntry(device);
        entry.seenAt = Date.now();
        var known = c.findBy(c.network, 'MIDIEndpointUIDKey', entry.MIDIEndpointUIDKey);
        if (known) {
            // It may answer from another address or port now.
            c.network[c.network.indexOf(known)] = entry;
        } else {
            c.network.push(entry);
        }
        c.enumerate();
        if (c.relinking && c.relinking.entry.MIDIEndpointUIDKey === entry.MIDIEndpointUIDKey) {
            var tried = c.relinking.entry;
            stopAwaiting();
            if (c.describe([tried]) !== c.describe([entry])) {
                connectNetwork(entry);
                c.relinked = entry;
            } else {
                networkFailed(tried);
            }
        } else if (c.awaited && c.awaited.uid === entry.MIDIEndpointUIDKey) {
            stopAwaiting();
            c.hasInitialized = true;
            connectNetwork(entry);
        } else if (c.notFoundOpen) {
            // There is a device now: offer it instead of saying there is none.
            c.notFoundOpen = false;
            Dialogs.close('deviceNotFound');
            c.chooseDevice();
        }
    }

    // The player and the recorder follow the line: through the network amplifier while it is
    // the one connected, else the local sound device.
    function audioThroughNetwork(on) {
        try {
            $native.player.output(on);
            $native.recorder.input(on);
        } catch (e) {
            // a host without the switch plays locally
        }
    }

    function leaveNetwork() {
        if (!c.onNetwork) {
            return;
        }
        c.onNetwork = false;
        c.linking = null;
        midiController.setLine(null);
        $native.vorlo.disconnect();
        audioThroughNetwork(false);
    }

    function connectNetwork(entry) {
        c.lost = null;
        c.trying = entry;
        c.offlineMode = false;
        c.cancelSession();
        connectionMonitor.stop();
        $native.midi.input.disconnect();
        $native.midi.output.disconnect();
        c.onNetwork = true;
        c.linking = entry;
        midiController.setLine(function (text) { $native.vorlo.send(text); });
        appStorage.set('input', entry);
        appStorage.set('output', entry);
        LoadingScreen.show();
        EditorEvents.emit('connection', 'connecting', null);
        $native.vorlo.connect(entry.VorloDevice);
    }

    // The link is up: the same identity check, claim and reads as over MIDI.
    function linked() {
        var entry = c.linking;
        if (!c.onNetwork || !entry) {
            return;
        }
        c.linking = null;
        audioThroughNetwork(true);
        c.startCommunication(function () {
            c.currentMIDI = entry;
            c.currentOutput = entry;
            c.releaseHeld(entry);
            EditorEvents.emit('connection', 'connected', entry);
            midiController.rq1(nibble(ADDRESS_CONST.CMDID_WLCTRL_SRC), 1);
            midiController.rq1(nibble(ADDRESS_CONST.CURRENT_PATCH_NUMBER), 1);
        });
    }


    Object.assign(c, {
        discover: discover,
        stopAwaiting: stopAwaiting,
        networkFailed: networkFailed,
        found: found,
        audioThroughNetwork: audioThroughNetwork,
        leaveNetwork: leaveNetwork,
        connectNetwork: connectNetwork,
        linked: linked
    });
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { NetworkDevices: NetworkDevices };
}
