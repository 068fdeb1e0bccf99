// Finding, checking, claiming and watching the amplifier.

// An identity reply's usual length (device id, family, model, four bytes of version), and its
// first wait: nothing is known of the line yet at a connect, and a repeat there only because
// the answer took a little longer would double the identity exchange.
var IDENTITY_ANSWER = { bytes: 15, least: 1000 };

function isIdentityReply(text) {
    var modelBytes = ProductSetting.modelId.length / 2;
    var expected = '0602' + MANUFACTURER_ID + ProductSetting.modelId.substr(-2) + toHex(modelBytes - 1, 2);
    return text.indexOf(STX + '7E') === 0 && text.substr(6, 10) === expected;
}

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
            clearInterval(probeTimer);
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
        probeTimer = setInterval(function () {
            if (Date.now() - started > ProductSetting.timeout * 1000) {
                stop();
                onLost();
            }
        }, 10);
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

// A network amplifier as an entry of the device lists, beside the MIDI ports.
function networkEntry(device) {
    return {
        MIDIDeviceNameKey: device.VorloDeviceNameKey,
        MIDIEntityNameKey: device.VorloDeviceNameKey + ' (network ' + device.VorloDeviceAddressKey + ')',
        MIDIEndpointUIDKey: 'vorlo:' + device.VorloDeviceUIDKey,
        VorloDevice: device
    };
}

function isNetworkEntry(entry) {
    return !!(entry && entry.VorloDevice);
}

var midiConnectionController = (function () {
    // How long a start waits for the network amplifier chosen last time to answer discovery.
    var NETWORK_WAIT_MS = 3000;
    var currentMIDI = null;
    var currentOutput = null;
    // What the connected amplifier said of itself: device id, version, protocol level.
    var identity = null;
    var inputs = [];
    var outputs = [];
    var hasInitialized = false;
    var session = null; // the connect sequence now running
    var offlineMode = false;
    var network = []; // entries of the amplifiers discovery found since it last asked
    var onNetwork = false; // messages go over the network link, not the MIDI ports
    var linking = null; // the network entry whose link is being opened
    var awaited = null; // {uid, timer}: the stored network choice a start waits for
    var notFoundOpen = false;

    function hasNetwork() {
        return typeof $$vorlo !== 'undefined';
    }

    function findBy(list, key, value) {
        for (var i = 0; i < list.length; i++) {
            if (list[i][key] === value) {
                return list[i];
            }
        }
        return null;
    }

    function enumerate() {
        inputs = $native.midi.input.endpoints().concat(network);
        outputs = $native.midi.output.endpoints().concat(network);
        Dialogs.setDevices(inputs, outputs);
        EditorEvents.emit('devices', inputs, outputs);
    }

    function setWriteEnabled(flag) {
        EditorEvents.emit('writeEnabled', flag);
    }

    function offline() {
        offlineMode = true;
        LoadingScreen.hide();
        setWriteEnabled(false);
        EditorEvents.emit('connection', 'offline', null);
        Dialogs.open('offline', {});
    }

    function connectSelected(selected) {
        var input = selected || inputs[0];
        if (!input) {
            openDeviceNotFound();
            return;
        }
        if (isNetworkEntry(input)) {
            connectNetwork(input);
        } else {
            connectMIDI(input);
        }
    }

    function openDeviceNotFound() {
        LoadingScreen.hide();
        notFoundOpen = true;
        Dialogs.open('deviceNotFound', {
            'REFRESH': function () {
                notFoundOpen = false;
                startInitSetting();
            },
            'OFFLINE MODE': function () {
                notFoundOpen = false;
                hasInitialized = true;
                offline();
            }
        });
    }

    function chooseDevice() {
        LoadingScreen.hide();
        Dialogs.open('chooseDevice', {
            'OK': function (selected) {
                hasInitialized = true;
                connectSelected(selected);
            },
            'CANCEL': function () {
                hasInitialized = true;
                offline();
            }
        });
    }

    // Asks the network again; what answers comes as "found" and joins the lists.
    function discover() {
        if (!hasNetwork()) {
            return;
        }
        network = [];
        $native.vorlo.discovery();
    }

    function stopAwaiting() {
        if (awaited) {
            clearTimeout(awaited.timer);
            awaited = null;
        }
    }

    function found(json) {
        var device;
        try {
            device = JSON.parse(json);
        } catch (e) {
            return;
        }
        var entry = networkEntry(device);
        if (findBy(network, 'MIDIEndpointUIDKey', entry.MIDIEndpointUIDKey)) {
            return;
        }
        network.push(entry);
        enumerate();
        if (awaited && awaited.uid === entry.MIDIEndpointUIDKey) {
            stopAwaiting();
            hasInitialized = true;
            connectNetwork(entry);
        } else if (notFoundOpen) {
            // There is a device now: offer it instead of saying there is none.
            notFoundOpen = false;
            Dialogs.close('deviceNotFound');
            chooseDevice();
        }
    }

    function startInitSetting() {
        stopAwaiting();
        discover();
        enumerate();
        var storedInput = appStorage.get('input');
        var storedOutput = appStorage.get('output');
        if (isNetworkEntry(storedInput) && hasNetwork()) {
            // Its address may have changed since: the amplifier of that uid is looked for.
            awaited = {
                uid: storedInput.MIDIEndpointUIDKey,
                timer: setTimeout(function () {
                    awaited = null;
                    if (inputs.length === 0) {
                        openDeviceNotFound();
                    } else {
                        chooseDevice();
                    }
                }, NETWORK_WAIT_MS)
            };
            return;
        }
        if (inputs.length === 0 || outputs.length === 0) {
            openDeviceNotFound();
            return;
        }
        if (storedInput && storedOutput) {
            var input = findBy(inputs, 'MIDIEndpointUIDKey', storedInput.MIDIEndpointUIDKey);
            var output = findBy(outputs, 'MIDIEndpointUIDKey', storedOutput.MIDIEndpointUIDKey);
            if (input && output) {
                hasInitialized = true;
                connectMIDI(input, output);
                return;
            }
        }
        chooseDevice();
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
        if (!onNetwork) {
            return;
        }
        onNetwork = false;
        linking = null;
        midiController.setLine(null);
        $native.vorlo.disconnect();
        audioThroughNetwork(false);
    }

    function connectNetwork(entry) {
        offlineMode = false;
        cancelSession();
        connectionMonitor.stop();
        $native.midi.input.disconnect();
        $native.midi.output.disconnect();
        onNetwork = true;
        linking = entry;
        midiController.setLine(function (text) { $native.vorlo.send(text); });
        appStorage.set('input', entry);
        appStorage.set('output', entry);
        LoadingScreen.show();
        EditorEvents.emit('connection', 'connecting', null);
        $native.vorlo.connect(entry.VorloDevice);
    }

    // The link is up: the same identity check, claim and reads as over MIDI.
    function linked() {
        var entry = linking;
        if (!onNetwork || !entry) {
            return;
        }
        linking = null;
        audioThroughNetwork(true);
        startCommunication(function () {
            currentMIDI = entry;
            currentOutput = entry;
            EditorEvents.emit('connection', 'connected', entry);
            midiController.rq1(nibble(ADDRESS_CONST.CMDID_WLCTRL_SRC), 1);
            midiController.rq1(nibble(ADDRESS_CONST.CURRENT_PATCH_NUMBER), 1);
        });
    }

    function connectMIDI(input, output) {
        if (!output) {
            output = findBy(outputs, 'MIDIEntityNameKey', input.MIDIEntityNameKey);
            if (!output) {
                LoadingScreen.hide();
                return;
            }
        }
        offlineMode = false;
        leaveNetwork();
        $native.midi.input.connect(input);
        $native.midi.output.connect(output);
        appStorage.set('input', input);
        appStorage.set('output', output);
        startCommunication(function () {
            currentMIDI = input;
            currentOutput = output;
            EditorEvents.emit('connection', 'connected', input);
            midiController.rq1(nibble(ADDRESS_CONST.CMDID_WLCTRL_SRC), 1);
            midiController.rq1(nibble(ADDRESS_CONST.CURRENT_PATCH_NUMBER), 1);
        });
    }

    function cancelSession() {
        if (session) {
            session.cancelled = true;
            if (session.cancelStep) {
                session.cancelStep();
            }
            session = null;
        }
    }

    function startCommunication(finish) {
        cancelSession();
        var me = { cancelled: false, cancelStep: null };
        session = me;
        LoadingScreen.show();
        EditorEvents.emit('connection', 'connecting', null);

        // Every callback of this run first checks that the run is still the current one.
        function live() {
            return !me.cancelled && session === me;
        }

        function end() {
            if (session === me) {
                session = null;
            }
        }

        function communicationError() {
            if (!live()) {
                return;
            }
            end();
            midiController.cancel(me);
            LoadingScreen.hide();
            Dialogs.open('communication', {
                'CANCEL': function () { disconnectMIDI(); },
                'RETRY': function () { startCommunication(finish); }
            });
        }

        function fail(kind, buttons) {
            end();
            disconnectMIDI();
            LoadingScreen.hide();
            Dialogs.open(kind, buttons);
        }

        me.cancelStep = util.waitForAnswer(IDENTITY_REQUEST, IDENTITY_ANSWER, {
            isSucceeded: isIdentityReply,
            success: function (text) {
                if (!live()) {
                    return;
                }
                ProductSetting.deviceId = text.substr(4, 2);
                // The four bytes before the end are the software version.
                identity = { deviceId: parseInt(text.substr(4, 2), 16), version: text.substr(-10, 8), level: null };
                readLevel();
            },
            error: function () {
                if (!live()) {
                    return;
                }
                fail('wrongDevice', { 'CANCEL': offline, 'RETRY': connectSelected });
            }
        }, me);

        function readLevel() {
            me.cancelStep = util.waitForRQ1Reply(ADDRESS_CONST.EDITOR_COMMUNICATION_LEVEL, 1, {
                success: function (data) {
                    if (!live()) {
                        return;
                    }
                    var level = parseInt(data.substr(0, 2), 16);
                    if (identity) {
                        identity.level = level;
                    }
                    if (ProductSetting.developmentMode || level === ProductSetting.communicationLevel) {
                        claim();
                    } else if (level < ProductSetting.communicationLevel) {
                        fail('oldInstrument', { 'OK': offline });
                    } else {
                        fail('oldApplication', { 'OK': offline });
                    }
                },
                error: communicationError
            }, me);
        }

        function claim() {
            midiController.dt1(nibble(ADDRESS_CONST.EDITOR_COMMUNICATION_MODE), '00', me);
            me.cancelStep = util.waitForRQ1Reply(ADDRESS_CONST.EDITOR_COMMUNICATION_MODE, 1, {
                success: function (data) {
                    if (!live()) {
                        return;
                    }
                    if (parseInt(data.substr(0, 2), 16) !== 0) {
                        fail('alreadyConnected', { 'OFFLINE MODE': offline, 'RETRY': connectSelected });
                        return;
                    }
                    midiController.dt1(nibble(ADDRESS_CONST.EDITOR_COMMUNICATION_MODE), '01', me);
                    if (ProductSetting.communicationRevision) {
                        me.cancelStep = util.waitForRQ1Reply(ADDRESS_CONST.EDITOR_COMMUNICATION_REVISION, 1, {
                            success: function () {
                                if (live()) {
                                    readAll();
                                }
                            },
                            error: communicationError
                        }, me);
                    } else {
                        readAll();
                    }
                },
                error: communicationError
            }, me);
        }

        function readAll() {
            setWriteEnabled(true);
            me.cancelStep = readSets([2], function () {
                if (!live()) {
                    return;
                }
                me.cancelStep = readSets([0, 1], connected, communicationError);
            }, communicationError);
        }

        function connected() {
            if (!live()) {
                return;
            }
            end();
            LoadingScreen.hide();
            EditorEvents.emit('showMainPage');
            finish();
            connectionMonitor.start();
        }
    }

    function disconnectMIDI() {
        connectionMonitor.stop();
        cancelSession();
        stopAwaiting();
        leaveNetwork();
        $native.midi.input.disconnect();
        $native.midi.output.disconnect();
        currentMIDI = null;
        currentOutput = null;
        identity = null;
        appStorage.set('input', null);
        appStorage.set('output', null);
        setWriteEnabled(false);
        EditorEvents.emit('connection', 'disconnected', null);
    }

    function showDisconnected() {
        disconnectMIDI();
        EditorEvents.emit('closePopups');
        EditorEvents.emit('cancelOperations');
        EditorEvents.emit('leaveLibrarianEdit');
        LoadingScreen.hide();
        Dialogs.open('disconnected', { 'CANCEL': offline, 'OK': connectSelected });
    }

    function refresh() {
        enumerate();
        if (!hasInitialized) {
            return;
        }
        if (currentMIDI && !isNetworkEntry(currentMIDI) &&
            !findBy(inputs, 'MIDIEntityNameKey', currentMIDI.MIDIEntityNameKey)) {
            showDisconnected();
        }
    }

    // The read sets by index of ProductSetting.editor, through the parameter store's engine.
    function readSets(indices, complete, error, delay) {
        return readEditor(indices, complete, error, delay);
    }

    // The bridge's MIDI events and the host's commands.
    function attach() {
        $native.midi.event.message = function (message) { midiController.receive(message); };
        $native.midi.event.changed = function () { refresh(); };
        $native.midi.event.error = function () { showDisconnected(); };
        $native.midi.event.connectfailed = function () {
            disconnectMIDI();
            LoadingScreen.hide();
            Dialogs.open('midiConnection', { 'CANCEL': offline, 'RETRY': connectSelected });
        };
        if (hasNetwork()) {
            $native.vorlo.event.found = found;
            $native.vorlo.event.connected = linked;
            $native.vorlo.event.message = function (message) {
                if (onNetwork) {
                    midiController.receive(message);
                }
            };
            $native.vorlo.event.connectfailed = function () {
                if (!onNetwork) {
                    return;
                }
                disconnectMIDI();
                LoadingScreen.hide();
                Dialogs.open('midiConnection', { 'CANCEL': offline, 'RETRY': connectSelected });
            };
            $native.vorlo.event.closed = function () {
                if (onNetwork) {
                    showDisconnected();
                }
            };
        }
        $native.app.event.command = function (verb, argument) {
            if (verb === 'open') {
                if (typeof OpenFiles !== 'undefined') {
                    OpenFiles.open(argument);
                }
            } else if (verb === 'exit') {
                exitGuard(function () {
                    if (currentMIDI || session) {
                        midiController.dt1(nibble(ADDRESS_CONST.EDITOR_COMMUNICATION_MODE), '00');
                    }
                    setTimeout(function () { $native.app.exit(); }, 500);
                });
            } else if (verb === 'wakeup') {
                if (currentMIDI) {
                    showDisconnected();
                }
            }
        };
    }

    connectionMonitor.onLost(showDisconnected);

    // Asked when the window is closed: it runs quit() now, later (a write still running) or not.
    var exitGuard = function (quit) { quit(); };

    return {
        startInitSetting: startInitSetting,
        connectMIDI: connectMIDI,
        disconnectMIDI: disconnectMIDI,
        connectNetwork: connectNetwork,
        // A MIDI port or a network amplifier of the lists.
        connectDevice: function (entry) {
            if (isNetworkEntry(entry)) {
                connectNetwork(entry);
            } else {
                connectMIDI(entry);
            }
        },
        discover: discover,
        isOnNetwork: function () { return onNetwork; },
        startCommunication: startCommunication,
        refresh: refresh,
        readEditor: readSets,
        attach: attach,
        guardExit: function (fn) { exitGuard = fn; },
        offline: offline,
        isConnected: function () { return currentMIDI !== null; },
        isOffline: function () { return offlineMode; },
        currentEndpoint: function () { return currentMIDI; },
        currentOutput: function () { return currentOutput; },
        identity: function () { return identity; },
        inputs: function () { return inputs; },
        outputs: function () { return outputs; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = {
        midiConnectionController: midiConnectionController,
        connectionMonitor: connectionMonitor,
        isIdentityReply: isIdentityReply,
        networkEntry: networkEntry
    };
}
