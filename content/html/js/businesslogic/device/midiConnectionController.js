// Finding, checking, claiming and watching the amplifier: the device lists and their dialogs,
// network discovery, the connect sequence, the held edits of a lost amplifier.

var midiConnectionController = (function () {
    // How long a start waits for the network amplifier chosen last time to answer discovery.
    var NETWORK_WAIT_MS = 3000;
    // While a dialog offers devices, the lists are looked at again this often, and discovery is
    // asked every few looks; an amplifier that has not answered an ask within NETWORK_ANSWER_MS
    // is no longer offered.
    var WATCH_MS = 1000;
    var WATCH_DISCOVERY_EVERY = 3;
    var NETWORK_ANSWER_MS = 1500;
    // The dialogs with a device list.
    var DEVICE_DIALOGS = ['chooseDevice', 'deviceNotFound', 'disconnected', 'midiConnection', 'networkConnection',
        'wrongDevice', 'alreadyConnected'];
    var currentMIDI = null;
    var currentOutput = null;
    // What the connected amplifier said of itself: device id, version, protocol level.
    var identity = null;
    var inputs = [];
    var outputs = [];
    var hasInitialized = false;
    var session = null; // the connect sequence now running
    var offlineMode = false;
    var network = []; // entries of the amplifiers that answered discovery, each with its seenAt
    var pruneTimer = null;
    var watchTimer = null;
    var watchTicks = 0;
    // The amplifier whose line was lost while DISCONNECTED is open: {input, output} uids, and
    // whether the lists have been without it since. Seen again after that, it is connected.
    var lost = null;
    // The input uid of the amplifier the changes held since the loss were made for.
    var heldFor = null;
    var heldWrite = null; // {engine, edits}: the held changes being written after a reconnect
    var listed = ''; // what the lists held when last told to the dialogs and pages
    var trying = null; // the input entry of the latest connect, for the list of its failure dialog
    var onNetwork = false; // messages go over the network link, not the MIDI ports
    var linking = null; // the network entry whose link is being opened
    var awaited = null; // {uid, timer}: the stored network choice a start waits for
    // {entry, timer}: a link that failed waits for discovery to say where that amplifier is now
    // (one started again listens on another port); relinked: the entry it was then tried at.
    var relinking = null;
    var relinked = null;
    var notFoundOpen = false;

    // The host's network module is optional: a host without it has no $$vorlo.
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

    function describe(list) {
        return list.map(function (e) {
            var device = e.VorloDevice;
            return e.MIDIEndpointUIDKey + '|' + e.MIDIEntityNameKey +
                (device ? '|' + device.VorloDeviceAddressKey + ':' + device.VorloDevicePortNoKey : '');
        }).join('\n');
    }

    // The lists afresh; the dialogs and pages hear of them when they changed.
    function enumerate() {
        inputs = $native.midi.input.endpoints().concat(network);
        outputs = $native.midi.output.endpoints().concat(network);
        var now = describe(inputs) + '\n\n' + describe(outputs);
        if (now !== listed) {
            listed = now;
            Dialogs.setDevices(inputs, outputs);
            EditorEvents.emit('devices', inputs, outputs);
        }
        lookForLost();
    }

    function deviceDialogOpen() {
        return DEVICE_DIALOGS.some(function (kind) { return Dialogs.isOpen(kind); });
    }

    // While a dialog offers devices its list follows what comes and goes, on the MIDI system
    // and on the network, also where no change is reported (a reply to discovery that a start
    // asked for before the amplifier listened).
    function watchDevices() {
        if (watchTimer !== null) {
            return;
        }
        watchTicks = 0;
        watchTimer = setInterval(function () {
            if (!deviceDialogOpen()) {
                clearInterval(watchTimer);
                watchTimer = null;
                return;
            }
            if (++watchTicks % WATCH_DISCOVERY_EVERY === 0) {
                discover();
            }
            enumerate();
        }, WATCH_MS);
    }

    // A dialog with the device lists, which then follow what is there.
    function openDeviceDialog(kind, buttons, selected) {
        var opened = Dialogs.openChoosing(kind, buttons, selected ? selected.MIDIEndpointUIDKey : undefined);
        watchDevices();
        return opened;
    }

    // The lost amplifier is back in the lists after being gone from them: what OK does.
    function lookForLost() {
        if (!lost) {
            return;
        }
        if (!Dialogs.isOpen('disconnected')) {
            lost = null;
            return;
        }
        var input = findBy(inputs, 'MIDIEndpointUIDKey', lost.input);
        var output = findBy(outputs, 'MIDIEndpointUIDKey', lost.output);
        if (!input || !output) {
            lost.absent = true;
            return;
        }
        if (!lost.absent) {
            return;
        }
        lost = null;
        Dialogs.close('disconnected');
        connectSelected(input);
    }

    function setWriteEnabled(flag) {
        EditorEvents.emit('writeEnabled', flag);
    }

    // What the user changed while the amplifier was away: written and read back when the same
    // amplifier is connected again, else said not to have been sent.
    function releaseHeld(connectedTo) {
        if (!midiController.isHolding()) {
            return;
        }
        var edits = midiController.release();
        var same = connectedTo && connectedTo.MIDIEndpointUIDKey === heldFor;
        heldFor = null;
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
        heldWrite = write;
        var observer = {
            notify: function (msg, arg) {
                if (arg !== 'end' && arg !== 'timeout' && arg !== 'mismatch') {
                    return;
                }
                engine.removeObserver(observer);
                if (heldWrite === write) {
                    heldWrite = null;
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

    function offline() {
        releaseHeld(null);
        offlineMode = true;
        LoadingScreen.hide();
        setWriteEnabled(false);
        EditorEvents.emit('connection', 'offline', null);
        Dialogs.open('offline', {});
    }

    // OK and RETRY: the device chosen, as the lists now have it (they may be a poll behind);
    // preferred: the uid of the device the dialog named, when the user left the list as it was
    // (the lost amplifier, which may have come back since the list was last filled).
    function connectSelected(selected, preferred) {
        lost = null;
        enumerate();
        var input = (preferred && findBy(inputs, 'MIDIEndpointUIDKey', preferred)) ||
            (selected && (findBy(inputs, 'MIDIEndpointUIDKey', selected.MIDIEndpointUIDKey) || selected)) || inputs[0];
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
        openDeviceDialog('deviceNotFound', {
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
        openDeviceDialog('chooseDevice', {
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

    // Asks the network again; what answers comes as "found" and joins the lists, and what has
    // not answered a moment later leaves them (but the amplifier in use or being linked).
    function discover() {
        if (!hasNetwork()) {
            return;
        }
        var asked = Date.now();
        $native.vorlo.discovery();
        if (pruneTimer !== null) {
            clearTimeout(pruneTimer);
        }
        pruneTimer = setTimeout(function () {
            pruneTimer = null;
            var keep = [currentMIDI, linking].filter(isNetworkEntry).map(function (e) { return e.MIDIEndpointUIDKey; });
            var kept = network.filter(function (e) {
                return e.seenAt >= asked || keep.indexOf(e.MIDIEndpointUIDKey) >= 0;
            });
            if (kept.length !== network.length) {
                network = kept;
                enumerate();
            }
        }, NETWORK_ANSWER_MS);
    }

    function stopAwaiting() {
        if (awaited) {
            clearTimeout(awaited.timer);
            awaited = null;
        }
        if (relinking) {
            clearTimeout(relinking.timer);
            relinking = null;
        }
    }

    function networkFailed(tried) {
        LoadingScreen.hide();
        openDeviceDialog('networkConnection', { 'CANCEL': offline, 'RETRY': connectSelected }, tried);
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
        var known = findBy(network, 'MIDIEndpointUIDKey', entry.MIDIEndpointUIDKey);
        if (known) {
            // It may answer from another address or port now.
            network[network.indexOf(known)] = entry;
        } else {
            network.push(entry);
        }
        enumerate();
        if (relinking && relinking.entry.MIDIEndpointUIDKey === entry.MIDIEndpointUIDKey) {
            var tried = relinking.entry;
            stopAwaiting();
            if (describe([tried]) !== describe([entry])) {
                connectNetwork(entry);
                relinked = entry;
            } else {
                networkFailed(tried);
            }
        } else if (awaited && awaited.uid === entry.MIDIEndpointUIDKey) {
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
        lost = null;
        trying = entry;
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
            releaseHeld(entry);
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
        lost = null;
        trying = input;
        offlineMode = false;
        leaveNetwork();
        $native.midi.input.connect(input);
        $native.midi.output.connect(output);
        appStorage.set('input', input);
        appStorage.set('output', output);
        startCommunication(function () {
            currentMIDI = input;
            currentOutput = output;
            releaseHeld(input);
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
            var tried = trying;
            end();
            disconnectMIDI();
            LoadingScreen.hide();
            openDeviceDialog(kind, buttons, tried);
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

    // Changes made from here on wait for the amplifier to come back. It counts as back once
    // the lists have been without it and then have it again; one that is still listed (a silent
    // amplifier, a port not yet gone) is not connected again by itself.
    function showDisconnected() {
        var was = currentMIDI ? { input: currentMIDI.MIDIEndpointUIDKey,
            output: (currentOutput || currentMIDI).MIDIEndpointUIDKey, absent: false } : null;
        var entry = currentMIDI;
        if (was) {
            // Lost again while held changes were being written: they wait once more.
            var cut = heldWrite ? heldWrite.edits : [];
            if (heldWrite) {
                heldWrite.engine.abort();
                heldWrite = null;
            }
            midiController.hold(cut);
            heldFor = was.input;
        }
        disconnectMIDI();
        EditorEvents.emit('closePopups');
        EditorEvents.emit('cancelOperations');
        EditorEvents.emit('leaveLibrarianEdit');
        LoadingScreen.hide();
        if (openDeviceDialog('disconnected', { 'CANCEL': offline, 'OK': connectSelected }, entry) && was) {
            lost = was;
            if (isNetworkEntry(entry)) {
                discover();
            }
            enumerate();
        }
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
        // Several outputs, or an output and the poll, may report one loss: the first is enough.
        $native.midi.event.error = function () {
            if (currentMIDI || session) {
                showDisconnected();
            }
        };
        $native.midi.event.connectfailed = function () {
            var tried = trying;
            disconnectMIDI();
            LoadingScreen.hide();
            openDeviceDialog('midiConnection', { 'CANCEL': offline, 'RETRY': connectSelected }, tried);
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
                var tried = linking;
                disconnectMIDI();
                // Discovery is asked where it is now; when it answers from elsewhere, the link
                // is tried there once before the failure is shown.
                discover();
                if (!tried || tried === relinked) {
                    networkFailed(tried);
                    return;
                }
                LoadingScreen.show();
                relinking = { entry: tried, timer: setTimeout(function () {
                    relinking = null;
                    networkFailed(tried);
                }, NETWORK_ANSWER_MS) };
            };
            $native.vorlo.event.closed = function () {
                if (onNetwork) {
                    showDisconnected();
                }
            };
        }
        $native.app.event.command = function (verb, argument) {
            if (verb === 'open') {
                openFile(argument);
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
    // Where files named from outside go (the librarian's OpenFiles), handed in at start.
    var openFile = function () {};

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
        openFilesWith: function (fn) { openFile = fn; },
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
    module.exports = { midiConnectionController: midiConnectionController };
}
