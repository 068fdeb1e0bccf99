// The DEVICE page: which ports are there and which are in use, a rescan, what the connected
// amplifier says of itself and the state of the link.
var DevicePage = (function () {
    var LINK_TEXT = {
        connecting: 'Connecting...',
        connected: 'Connected',
        disconnected: 'Not connected',
        offline: 'Offline mode: changes are not sent'
    };
    var linkState = 'disconnected';
    var SERVER_TEXT = {
        PipeWire: 'PipeWire (through its JACK interface)',
        JACK: 'JACK server (jackd)',
        ALSA: 'ALSA sequencer'
    };

    // Which MIDI system the ports come from; the practice page's sound goes the same way.
    function serverText() {
        var server = $native.midi.server();
        return server ? SERVER_TEXT[server] || server : 'none found';
    }

    function portName(endpoint) {
        if (!endpoint) {
            return '-';
        }
        var device = endpoint.MIDIDeviceNameKey;
        var entity = endpoint.MIDIEntityNameKey;
        return device && device !== entity ? entity + '  (' + device + ')' : entity;
    }

    function hex(n) {
        return (n < 16 ? '0' : '') + n.toString(16).toUpperCase() + 'H';
    }

    function version(text) {
        return text ? text.match(/../g).map(function (b) { return String(parseInt(b, 16)); }).join('.') : '-';
    }

    function render() {
        var connected = midiConnectionController.isConnected();
        var id = connected ? midiConnectionController.identity() : null;
        var watching = connected && connectionMonitor.running();
        $('#device-link').attr('data-state', linkState)
            .text((LINK_TEXT[linkState] || linkState) + (watching ? ' - link watched' : ''));
        $('#device-server').text(serverText());
        $('#device-input').text(connected ? portName(midiConnectionController.currentEndpoint()) : '-');
        $('#device-output').text(connected ? portName(midiConnectionController.currentOutput()) : '-');
        $('#device-id').text(id ? id.deviceId + 1 + '  (' + hex(id.deviceId) + ')' : '-');
        $('#device-version').text(id ? version(id.version) : '-');
        $('#device-level').text(id && id.level !== null ? String(id.level) : '-');
        var inputs = midiConnectionController.inputs();
        var outputs = midiConnectionController.outputs();
        $('#device-ports').text(inputs.length + ' input' + (inputs.length === 1 ? '' : 's') + ', ' +
            outputs.length + ' output' + (outputs.length === 1 ? '' : 's') + ' found');
        $('#device-connect').prop('disabled', inputs.length === 0);
    }

    function build() {
        $('#device-connect').on('click', function () {
            var input = DialogView.entry(midiConnectionController.inputs(), $('#device-select').val());
            if (input) {
                midiConnectionController.disconnectMIDI();
                midiConnectionController.connectDevice(input);
            }
        });
        $('#device-rescan').on('click', function () {
            // Amplifiers on the network answer a moment later and join the list then.
            midiConnectionController.discover();
            midiConnectionController.refresh();
            render();
        });
        $('#device-offline').on('click', function () {
            midiConnectionController.disconnectMIDI();
            midiConnectionController.offline();
        });
        EditorEvents.on('connection', function (state) {
            linkState = state;
            // The link watch starts right after the connected event.
            setTimeout(render, 0);
        });
        EditorEvents.on('heldEdits', function (count, sent) {
            var what = count === 1 ? 'change' : count + ' changes';
            var verb = count === 1 ? 'was' : 'were';
            Notice.show((sent ? 'The ' : count === 1 ? 'One ' : '') + what + ' made while the ' + ProductSetting.name +
                ' was away ' + verb + (sent ? ' sent to it' : ' not sent'));
        });
        EditorEvents.on('pageShown', function (page) {
            if (page === 'device') {
                render();
            }
        });
        EditorEvents.on('devices', function (inputs) {
            DialogView.fillDevices($('#device-select'), inputs);
            render();
        });
        render();
    }

    return { build: build, render: render };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { DevicePage: DevicePage };
}
