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

// Where a network entry answers: another address or port means the amplifier started again.
function networkAt(entry) {
    return entry.VorloDevice.VorloDeviceAddressKey + ':' + entry.VorloDevice.VorloDevicePortNoKey;
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { networkEntry: networkEntry, isNetworkEntry: isNetworkEntry, networkAt: networkAt };
}
