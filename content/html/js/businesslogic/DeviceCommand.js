// What the pages ask of the amplifier: patch select, write and clear, the tuner, delay TAP,
// and the battery and wireless controller queries.
var deviceCommand = (function () {
    var BATTERY_POLL_MS = 10000;
    var batteryTimer = null;

    function hex2(n) {
        return toHex(n, 2);
    }

    // Linear address of the name of user patch nn (0-based): PATCH(nn + 1)%PATCH_COM, offset 0.
    function userPatchNameAddress(nn) {
        return nibble(ADDRESS_CONST.CURRENT_PATCH_NAME) + (nn + 1) * nibble(0x00100000);
    }

    function containing(digits) {
        return {
            test: function (text) { return text.indexOf(digits) >= 0; }
        };
    }

    // A DT1 that the amplifier answers; a time-out offers RETRY of this same step and takes
    // back what this command still has queued (nothing of other transfers).
    function commandWithReply(address, value, answer, done) {
        var owner = {};
        util.waitForDT1Reply(address, value, {
            isSucceeded: function (text) { return answer.test(text); },
            success: function () {
                if (done) {
                    done();
                }
            },
            error: function () {
                midiController.cancel(owner);
                Dialogs.open('communication', {
                    'CANCEL': function () {},
                    'RETRY': function () { commandWithReply(address, value, answer, done); }
                });
            }
        }, owner);
    }

    function selectPatch(nn) {
        midiController.dt1(nibble(ADDRESS_CONST.PATCH_SELECT), '00' + hex2(nn));
    }

    function sendName(nn, name) {
        var data = asciiToHex(name, PATCH_NAME_LENGTH);
        midiController.dt1(userPatchNameAddress(nn), data);
        if (nn === 0) {
            midiController.dt1(nibble(ADDRESS_CONST.CURRENT_PATCH_NAME), data);
        }
    }

    // Stores the temporary patch into patch nn under a new name, then selects it.
    function writePatch(nn, name, done) {
        var selectAnswer = {
            test: function (text) {
                return text.indexOf(toHex(ADDRESS_CONST.PATCH_SELECT, 8)) >= 0 ||
                    text.indexOf(midiController.header() + DT1 + toHex(ADDRESS_CONST.CURRENT_PATCH_NUMBER, 8)) === 0;
            }
        };
        commandWithReply(ADDRESS_CONST.PATCH_WRITE, '00' + hex2(nn), containing(toHex(ADDRESS_CONST.PATCH_WRITE, 8)), function () {
            sendName(nn, name);
            commandWithReply(ADDRESS_CONST.PATCH_SELECT, '00' + hex2(nn), selectAnswer, function () {
                sendName(nn, name);
                midiConnectionController.readEditor([2], function () {
                    EditorEvents.emit('patchListChanged');
                    if (done) {
                        done();
                    }
                }, function () {});
            });
        });
    }

    function clearPatch(done) {
        commandWithReply(ADDRESS_CONST.PATCH_INIT, '0000', containing(toHex(ADDRESS_CONST.PATCH_INIT, 8)), done);
    }

    function tuner(on) {
        midiController.dt1(nibble(ADDRESS_CONST.RUNNING_MODE), on ? '01' : '00');
    }

    function delayTap() {
        midiController.dt1(nibble(ADDRESS_CONST.DELAY_TAP), '01');
    }

    function askBattery() {
        midiController.rq1(nibble(ADDRESS_CONST.BATTERY_STATUS), 1);
    }

    return {
        selectPatch: selectPatch,
        writePatch: writePatch,
        clearPatch: clearPatch,
        tuner: tuner,
        delayTap: delayTap,
        userPatchNameAddress: userPatchNameAddress,
        askWirelessController: function () {
            midiController.rq1(nibble(ADDRESS_CONST.CMDID_WLCTRL_SRC), 1);
        },
        // While the battery page shows.
        startBatteryPolling: function () {
            if (batteryTimer === null) {
                askBattery();
                batteryTimer = setInterval(askBattery, BATTERY_POLL_MS);
            }
        },
        stopBatteryPolling: function () {
            if (batteryTimer !== null) {
                clearInterval(batteryTimer);
                batteryTimer = null;
            }
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { deviceCommand: deviceCommand };
}
