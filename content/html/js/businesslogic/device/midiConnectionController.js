// Finding, checking, claiming and watching the amplifier: the device lists and their dialogs,
// network discovery, the connect sequence, the held edits of a lost amplifier.

var midiConnectionController = (function () {
    // The connection's state and its parts' functions, shared with the parts (PortMonitor,
    // RememberedDevice, NetworkDevices, IdentitySession) that each add their own.
    var c = {
        // How long a start waits for the network amplifier chosen last time to answer discovery.
        NETWORK_WAIT_MS: 3000,
        // While a dialog offers devices, the lists are looked at again this often, and discovery is
        // asked every few looks; an amplifier that has not answered an ask within NETWORK_ANSWER_MS
        // is no longer offered.
        WATCH_MS: 1000,
        WATCH_DISCOVERY_EVERY: 3,
        NETWORK_ANSWER_MS: 1500,
        // The dialogs with a device list.
        DEVICE_DIALOGS: ['chooseDevice', 'deviceNotFound', 'disconnected', 'midiConnection', 'networkConnection',
            'wrongDevice', 'alreadyConnected'],
        currentMIDI: null,
        currentOutput: null,
        // What the connected amplifier said of itself: device id, version, protocol level.
        identity: null,
        inputs: [],
        outputs: [],
        hasInitialized: false,
        session: null, // the connect sequence now running
        offlineMode: false,
        network: [], // entries of the amplifiers that answered discovery, each with its seenAt
        pruneTimer: null,
        watchTimer: null,
        watchTicks: 0,
        // The amplifier whose line was lost while DISCONNECTED is open: {input, output} uids, and
        // whether the lists have been without it since. Seen again after that, it is connected.
        lost: null,
        // The input uid of the amplifier the changes held since the loss were made for.
        heldFor: null,
        heldWrite: null, // {engine, edits}: the held changes being written after a reconnect
        listed: '', // what the lists held when last told to the dialogs and pages
        trying: null, // the input entry of the latest connect, for the list of its failure dialog
        onNetwork: false, // messages go over the network link, not the MIDI ports
        linking: null, // the network entry whose link is being opened
        awaited: null, // {uid, timer}: the stored network choice a start waits for
        // {entry, timer}: a link that failed waits for discovery to say where that amplifier is now
        // (one started again listens on another port); relinked: the entry it was then tried at.
        relinking: null,
        relinked: null,
        notFoundOpen: false
    };

    function setWriteEnabled(flag) {
        EditorEvents.emit('writeEnabled', flag);
    }

    function offline() {
        c.releaseHeld(null);
        c.offlineMode = true;
        LoadingScreen.hide();
        setWriteEnabled(false);
        EditorEvents.emit('connection', 'offline', null);
        Dialogs.open('offline', {});
    }

    // OK and RETRY: the device chosen, as the lists now have it (they may be a poll behind);
    // preferred: the uid of the device the dialog named, when the user left the list as it was
    // (the lost amplifier, which may have come back since the list was last filled).
    function connectSelected(selected, preferred) {
        c.lost = null;
        c.enumerate();
        var input = (preferred && c.findBy(c.inputs, 'MIDIEndpointUIDKey', preferred)) ||
            (selected && (c.findBy(c.inputs, 'MIDIEndpointUIDKey', selected.MIDIEndpointUIDKey) || selected)) || c.inputs[0];
        if (!input) {
            openDeviceNotFound();
            return;
        }
        if (isNetworkEntry(input)) {
            c.connectNetwork(input);
        } else {
            connectMIDI(input);
        }
    }

    function openDeviceNotFound() {
        LoadingScreen.hide();
        c.notFoundOpen = true;
        c.openDeviceDialog('deviceNotFound', {
            'REFRESH': function () {
                c.notFoundOpen = false;
                c.startInitSetting();
            },
            'OFFLINE MODE': function () {
                c.notFoundOpen = false;
                c.hasInitialized = true;
                offline();
            }
        });
    }

    function chooseDevice() {
        LoadingScreen.hide();
        c.openDeviceDialog('chooseDevice', {
            'OK': function (selected) {
                c.hasInitialized = true;
                connectSelected(selected);
            },
            'CANCEL': function () {
                c.hasInitialized = true;
                offline();
            }
        });
    }

    function connectMIDI(input, output) {
        if (!output) {
            output = c.findBy(c.outputs, 'MIDIEntityNameKey', input.MIDIEntityNameKey);
            if (!output) {
                LoadingScreen.hide();
                return;
            }
        }
        c.lost = null;
        c.trying = input;
        c.offlineMode = false;
        c.leaveNetwork();
        $native.midi.input.connect(input);
        $native.midi.output.connect(output);
        appStorage.set('input', input);
        appStorage.set('output', output);
        c.startCommunication(function () {
            c.currentMIDI = input;
            c.currentOutput = output;
            c.releaseHeld(input);
            EditorEvents.emit('connection', 'connected', input);
            midiController.rq1(nibble(ADDRESS_CONST.CMDID_WLCTRL_SRC), 1);
            midiController.rq1(nibble(ADDRESS_CONST.CURRENT_PATCH_NUMBER), 1);
        });
    }

    function disconnectMIDI() {
        connectionMonitor.stop();
        c.cancelSession();
        c.stopAwaiting();
        c.leaveNetwork();
        $native.midi.input.disconnect();
        $native.midi.output.disconnect();
        c.currentMIDI = null;
        c.currentOutput = null;
        c.identity = null;
        appStorage.set('input', null);
        appStorage.set('output', null);
        setWriteEnabled(false);
        EditorEvents.emit('connection', 'disconnected', null);
    }

    // Changes made from here on wait for the amplifier to come back. It counts as back once
    // the lists have been without it and then have it again; one that is still listed (a silent
    // amplifier, a port not yet gone) is not connected again by itself.
    function showDisconnected() {
        var was = c.currentMIDI ? { input: c.currentMIDI.MIDIEndpointUIDKey,
            output: (c.currentOutput || c.currentMIDI).MIDIEndpointUIDKey, absent: false } : null;
        var entry = c.currentMIDI;
        if (was) {
            // Lost again while held changes were being written: they wait once more.
            var cut = c.heldWrite ? c.heldWrite.edits : [];
            if (c.heldWrite) {
                c.heldWrite.engine.abort();
                c.heldWrite = null;
            }
            midiController.hold(cut);
            c.heldFor = was.input;
        }
        disconnectMIDI();
        EditorEvents.emit('closePopups');
        EditorEvents.emit('cancelOperations');
        EditorEvents.emit('leaveLibrarianEdit');
        LoadingScreen.hide();
        if (c.openDeviceDialog('disconnected', { 'CANCEL': offline, 'OK': connectSelected }, entry) && was) {
            c.lost = was;
            if (isNetworkEntry(entry)) {
                c.lost.at = networkAt(entry);
                c.discover();
            }
            c.enumerate();
        }
    }

    function refresh() {
        c.enumerate();
        if (!c.hasInitialized) {
            return;
        }
        if (c.currentMIDI && !isNetworkEntry(c.currentMIDI) &&
            !c.findBy(c.inputs, 'MIDIEntityNameKey', c.currentMIDI.MIDIEntityNameKey)) {
            showDisconnected();
        }
    }

    // The bridge's MIDI events and the host's commands.
    function attach() {
        $native.midi.event.message = function (message) { midiController.receive(message); };
        $native.midi.event.changed = function () { refresh(); };
        // Several outputs, or an output and the poll, may report one loss: the first is enough.
        $native.midi.event.error = function () {
            if (c.currentMIDI || c.session) {
                showDisconnected();
            }
        };
        $native.midi.event.connectfailed = function () {
            var tried = c.trying;
            disconnectMIDI();
            LoadingScreen.hide();
            c.openDeviceDialog('midiConnection', { 'CANCEL': offline, 'RETRY': connectSelected }, tried);
        };
        if (c.hasNetwork()) {
            $native.vorlo.event.found = c.found;
            $native.vorlo.event.connected = c.linked;
            $native.vorlo.event.message = function (message) {
                if (c.onNetwork) {
                    midiController.receive(message);
                }
            };
            $native.vorlo.event.connectfailed = function () {
                if (!c.onNetwork) {
                    return;
                }
                var tried = c.linking;
                disconnectMIDI();
                // Discovery is asked where it is now; when it answers from elsewhere, the link
                // is tried there once before the failure is shown.
                c.discover();
                if (!tried || tried === c.relinked) {
                    c.networkFailed(tried);
                    return;
                }
                LoadingScreen.show();
                c.relinking = { entry: tried, timer: setTimeout(function () {
                    c.relinking = null;
                    c.networkFailed(tried);
                }, c.NETWORK_ANSWER_MS) };
            };
            $native.vorlo.event.closed = function () {
                if (c.onNetwork) {
                    showDisconnected();
                }
            };
        }
        $native.app.event.command = function (verb, argument) {
            if (verb === 'open') {
                c.openFile(argument);
            } else if (verb === 'exit') {
                c.exitGuard(function () {
                    if (c.currentMIDI || c.session) {
                        midiController.dt1(nibble(ADDRESS_CONST.EDITOR_COMMUNICATION_MODE), '00');
                    }
                    setTimeout(function () { $native.app.exit(); }, 500);
                });
            } else if (verb === 'wakeup') {
                if (c.currentMIDI) {
                    showDisconnected();
                }
            }
        };
    }

    connectionMonitor.onLost(showDisconnected);

    // Asked when the window is closed: it runs quit() now, later (a write still running) or not.
    c.exitGuard = function (quit) { quit(); };
    // Where files named from outside go (the librarian's OpenFiles), handed in at start.
    c.openFile = function () {};
    Object.assign(c, {
        setWriteEnabled: setWriteEnabled,
        offline: offline,
        connectSelected: connectSelected,
        openDeviceNotFound: openDeviceNotFound,
        chooseDevice: chooseDevice,
        connectMIDI: connectMIDI,
        disconnectMIDI: disconnectMIDI,
        showDisconnected: showDisconnected,
        refresh: refresh,
        attach: attach
    });
    PortMonitor(c);
    RememberedDevice(c);
    NetworkDevices(c);
    IdentitySession(c);

    return {
        startInitSetting: c.startInitSetting,
        connectMIDI: connectMIDI,
        disconnectMIDI: disconnectMIDI,
        connectNetwork: c.connectNetwork,
        // A MIDI port or a network amplifier of the lists.
        connectDevice: function (entry) {
            if (isNetworkEntry(entry)) {
                c.connectNetwork(entry);
            } else {
                connectMIDI(entry);
            }
        },
        discover: c.discover,
        isOnNetwork: function () { return c.onNetwork; },
        startCommunication: c.startCommunication,
        refresh: refresh,
        readEditor: c.readSets,
        attach: attach,
        guardExit: function (fn) { c.exitGuard = fn; },
        openFilesWith: function (fn) { c.openFile = fn; },
        offline: offline,
        isConnected: function () { return c.currentMIDI !== null; },
        isOffline: function () { return c.offlineMode; },
        currentEndpoint: function () { return c.currentMIDI; },
        currentOutput: function () { return c.currentOutput; },
        identity: function () { return c.identity; },
        inputs: function () { return c.inputs; },
        outputs: function () { return c.outputs; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { midiConnectionController: midiConnectionController };
}
