// The amplifier as the pages and the other features see it: whether it is connected, the patch it
// has selected and the commands they send it. The device feature hands its parts in as it loads,
// so no other feature names device/; until then the amplifier is not connected.
var amplifier = (function () {
    var COMMANDS = ['selectPatch', 'writePatch', 'clearPatch', 'afterWrite', 'writing', 'tuner', 'delayTap',
        'askWirelessController', 'startBatteryPolling', 'stopBatteryPolling'];
    var device = null;
    var port = {
        // parts: { connection (isConnected), notification (currentPatch), commands (COMMANDS) }
        attach: function (parts) { device = parts; },
        isConnected: function () { return device !== null && device.connection.isConnected(); },
        currentPatch: function () { return device !== null ? device.notification.currentPatch() : 0; }
    };
    COMMANDS.forEach(function (name) {
        port[name] = function () {
            return device.commands[name].apply(device.commands, arguments);
        };
    });
    return port;
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { amplifier: amplifier };
}
