// The device lists: the MIDI ports and the network amplifiers, told to the dialogs and pages
// when they change, and watched while a dialog offers them. c: the connection's shared state.
function PortMonitor(c) {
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
        c.inputs = $native.midi.input.endpoints().concat(c.network);
        c.outputs = $native.midi.output.endpoints().concat(c.network);
        var now = describe(c.inputs) + '\n\n' + describe(c.outputs);
        if (now !== c.listed) {
            c.listed = now;
            Dialogs.setDevices(c.inputs, c.outputs);
            EditorEvents.emit('devices', c.inputs, c.outputs);
        }
        c.lookForLost();
    }

    function deviceDialogOpen() {
        return c.DEVICE_DIALOGS.some(function (kind) { return Dialogs.isOpen(kind); });
    }

    // While a dialog offers devices its list follows what comes and goes, on the MIDI system
    // and on the network, also where no change is reported (a reply to discovery that a start
    // asked for before the amplifier listened).
    function watchDevices() {
        if (c.watchTimer !== null) {
            return;
        }
        c.watchTicks = 0;
        c.watchTimer = setInterval(function () {
            if (!deviceDialogOpen()) {
                clearInterval(c.watchTimer);
                c.watchTimer = null;
                return;
            }
            if (++c.watchTicks % c.WATCH_DISCOVERY_EVERY === 0) {
                c.discover();
            }
            enumerate();
        }, c.WATCH_MS);
    }

    // A dialog with the device lists, which then follow what is there.
    function openDeviceDialog(kind, buttons, selected) {
        var opened = Dialogs.openChoosing(kind, buttons, selected ? selected.MIDIEndpointUIDKey : undefined);
        watchDevices();
        return opened;
    }


    Object.assign(c, {
        hasNetwork: hasNetwork,
        findBy: findBy,
        describe: describe,
        enumerate: enumerate,
        deviceDialogOpen: deviceDialogOpen,
        watchDevices: watchDevices,
        openDeviceDialog: openDeviceDialog
    });
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { PortMonitor: PortMonitor };
}
