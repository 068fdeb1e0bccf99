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

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { networkEntry: networkEntry, isNetworkEntry: isNetworkEntry };
}
