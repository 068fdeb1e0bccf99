// Texts of the dialogs and messages the editor shows.
var Message = {
    chooseDevice: {
        title: 'SELECT DEVICE',
        text: 'Choose a device to connect with.',
        buttons: ['CANCEL', 'OK']
    },
    deviceNotFound: {
        title: 'DEVICE NOT FOUND',
        // A class-compliant USB MIDI device: no driver to install on this system.
        texts: [
            'Check that the USB cable is connected and that the ' + ProductSetting.name + ' is turned on, then choose REFRESH.',
            'The ' + ProductSetting.name + ' must be on the MIDI system: "aconnect -l" (ALSA) or "jack_lsp" (JACK) lists it, ' +
                'and the sound server must be running.',
            // The README says the same of discovery.
            'A ' + ProductSetting.name + ' on the network is found by discovery, which asks every IPv4 interface\'s broadcast ' +
                'address: it must be turned on and on the same local network. ORVANT_VORLO_DISCOVERY_TARGETS (addresses ' +
                'with an optional port, comma-separated, e.g. 127.0.0.1:19314) asks only those instead.',
            'Without an amplifier, "make run" starts the simulator tk30-virtual-amp.',
            'Choose OFFLINE MODE to use the editor without the ' + ProductSetting.name + '.'
        ],
        buttons: ['OFFLINE MODE', 'REFRESH', 'TROUBLESHOOTING'],
        // Buttons that open a page of the manual and leave the dialog open.
        links: { 'TROUBLESHOOTING': 'troubleshooting' }
    },
    wrongDevice: {
        title: 'WRONG DEVICE',
        text: 'Check the pairing device and connecting device again.',
        buttons: ['CANCEL', 'RETRY']
    },
    midiConnection: {
        title: 'MIDI DEVICE CONNECTION ERROR',
        text: 'Try again.',
        buttons: ['CANCEL', 'RETRY']
    },
    // The same for an amplifier on the network: its link, not a MIDI port, could not be opened.
    networkConnection: {
        title: 'NETWORK CONNECTION ERROR',
        text: 'The ' + ProductSetting.name + ' on the network did not take the link. Try again.',
        buttons: ['CANCEL', 'RETRY']
    },
    disconnected: {
        title: 'DISCONNECTED',
        text: 'Check the pairing device and connecting device again.',
        buttons: ['CANCEL', 'OK']
    },
    communication: {
        title: 'COMMUNICATION ERROR',
        text: 'Try again.',
        buttons: ['CANCEL', 'RETRY']
    },
    interrupted: {
        title: 'INTERRUPTED',
        text: 'The transfer was interrupted.',
        buttons: ['OK']
    },
    quitBusy: {
        title: 'QUIT',
        text: 'A write into the ' + ProductSetting.name + ' is under way.',
        buttons: ['CANCEL', 'STOP AND QUIT', 'QUIT WHEN DONE']
    },
    writeCheck: {
        title: 'WRITE ERROR',
        text: 'The ' + ProductSetting.name + ' did not keep what was written. Try again.',
        buttons: ['CANCEL', 'RETRY']
    },
    file: {
        title: 'FILE ERROR',
        text: 'Operation failed.',
        buttons: ['OK']
    },
    libraryFull: {
        title: 'LIBRARY FULL',
        text: 'The liveset is full.',
        buttons: ['OK']
    },
    // A file opened in several livesets, with patches left out, or with patch names folded.
    importChanged: {
        title: 'FILE OPENED WITH CHANGES',
        text: '',
        buttons: ['OK']
    },
    unsupportedData: {
        title: 'UNSUPPORTED DATA',
        text: 'The file is not supported on ' + ProductSetting.name + '.',
        buttons: ['OK']
    },
    oldApplication: {
        title: 'OLD VERSION OF ' + ProductSetting.appName.toUpperCase(),
        text: 'Update the ' + ProductSetting.appName + ' to the latest version.',
        buttons: ['OK']
    },
    oldInstrument: {
        title: 'OLD VERSION OF ' + ProductSetting.name.toUpperCase(),
        text: 'Update the system program of the ' + ProductSetting.name + ' to the latest version.',
        buttons: ['OK']
    },
    offline: {
        title: 'OFFLINE MODE',
        text: ProductSetting.name + ' is not connected to a computer.<br>LIBRARIAN is available, however, ' +
            'patch' + ' data can\'t be saved.',
        buttons: ['OK']
    },
    noInternet: {
        title: 'NO INTERNET CONNECTION',
        text: 'Check the connection to the internet.',
        buttons: ['OK']
    },
    alreadyConnected: {
        title: 'DEVICE IS ALREADY CONNECTED WITH ANOTHER EDITOR',
        text: 'Close the other editor, then choose RETRY.',
        buttons: ['OFFLINE MODE', 'RETRY']
    },
    unsavedEdits: {
        title: 'UNSAVED CHANGES',
        text: 'The temporary patch has changes that are not written. WRITE stores them first; DISCARD leaves them.',
        buttons: ['CANCEL', 'DISCARD', 'WRITE']
    },
    clearPatch: {
        title: 'CLEAR',
        text: 'Set every parameter of the temporary patch to its initial value (INIT MEMORY)? ' +
            'The stored patches stay as they are.',
        buttons: ['CANCEL', 'CLEAR']
    },
    loading: 'Loading...',
    notConnected: 'Not connected',
    wirelessController: 'TWS-1'
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Message: Message };
}
