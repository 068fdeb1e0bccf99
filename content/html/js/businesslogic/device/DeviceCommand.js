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
    // failed, when given, runs on CANCEL or when the dialog cannot open.
    function commandWithReply(address, value, answer, done, failed) {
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
                var opened = Dialogs.open('communication', {
                    'CANCEL': function () {
                        if (failed) {
                            failed();
                        }
                    },
                    'RETRY': function () { commandWithReply(address, value, answer, done, failed); }
                });
                if (!opened && failed) {
                    failed();
                }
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

    // Reads user patch nn back and compares it with the temporary patch as the page showed it
    // when the write began (the name as sent); a block that differs is sent again (twice at
    // most), then WRITE ERROR names it. The amplifier copies the patch itself, so an edit of
    // which a data set was lost would otherwise be stored without anyone knowing.
    var checker = null;
    function checkWritten(tasks, done, failed) {
        if (checker === null) {
            checker = new ReadWriteLogic({});
        }
        var engine = checker;
        var observer = {
            notify: function (msg, arg) {
                if (arg !== 'end' && arg !== 'timeout' && arg !== 'mismatch' && !/_cancel$/.test(msg)) {
                    return;
                }
                engine.removeObserver(observer);
                var again = { 'CANCEL': failed, 'RETRY': function () { checkWritten(tasks, done, failed); } };
                var opened = false;
                if (arg === 'end') {
                    done();
                    return;
                } else if (arg === 'timeout') {
                    opened = Dialogs.open('communication', again);
                } else if (arg === 'mismatch') {
                    opened = Dialogs.open('writeCheck', again, ReadWriteLogic.describeFailures(engine.failures()));
                }
                if (!opened) {
                    failed();
                }
            }
        };
        engine.addObserver(observer);
        if (!engine.verifyStart(tasks, 'patch_write_check')) {
            engine.removeObserver(observer);
            failed();
        }
    }

    // What user patch nn must hold after a write of the temporary patch under name.
    function expectedPatch(nn, name) {
        var blocks = EditorSetting.TempPatch.blocks;
        var image = {};
        blocks.forEach(function (bid) { image[bid] = Parameter.getblock(bid).data.slice(); });
        var named = asciiToHex(name, PATCH_NAME_LENGTH).match(/../g);
        for (var i = 0; i < named.length; i++) {
            image['PATCH%PATCH_COM'][i] = named[i];
        }
        return ReadWriteLogic.writeTasks(blocks, function (bid) { return image[bid]; }, function (bid) { return _bid(bid, nn); });
    }

    // The write now running: { held, fail, done }, held the select asked for while it runs. Only one write
    // runs at a time, and a patch chosen meanwhile is selected when it has ended: the write's
    // own select of its target would otherwise undo that choice.
    var writing = null;
    // A lost line ends the write: its replies will not come and its dialogs may not open.
    EditorEvents.on('connection', function (state) {
        if (state !== 'connected' && writing !== null) {
            writing.fail();
        }
    });

    function endWrite(write, ok) {
        if (writing !== write) {
            return false;
        }
        writing = null;
        EditorEvents.emit('patchWriting', false);
        var held = write.held;
        write.held = null;
        if (ok) {
            // done first: it clears the EDITED mark the held select would otherwise ask about.
            if (write.done) {
                write.done();
            }
            if (held) {
                held();
            }
        }
        return true;
    }

    // Stores the temporary patch into patch nn under a new name, selects it, and reads it back.
    // done runs when all of it has ended, failed when it stopped (CANCEL, lost connection).
    // Answers false, doing nothing, while another write runs.
    function writePatch(nn, name, done, failed) {
        if (writing !== null) {
            return false;
        }
        var write = { held: null, fail: null, done: done };
        writing = write;
        EditorEvents.emit('patchWriting', true);
        var fail = function () {
            if (endWrite(write, false) && failed) {
                failed();
            }
        };
        write.fail = fail;
        // A step of a write that has already ended (disconnect) goes no further.
        var step = function (fn) {
            return function () {
                if (writing === write) {
                    fn();
                }
            };
        };
        var expected = expectedPatch(nn, name);
        var selectAnswer = {
            test: function (text) {
                return text.indexOf(toHex(ADDRESS_CONST.PATCH_SELECT, 8)) >= 0 ||
                    text.indexOf(midiController.header() + DT1 + toHex(ADDRESS_CONST.CURRENT_PATCH_NUMBER, 8)) === 0;
            }
        };
        commandWithReply(ADDRESS_CONST.PATCH_WRITE, '00' + hex2(nn), containing(toHex(ADDRESS_CONST.PATCH_WRITE, 8)), step(function () {
            sendName(nn, name);
            commandWithReply(ADDRESS_CONST.PATCH_SELECT, '00' + hex2(nn), selectAnswer, step(function () {
                sendName(nn, name);
                checkWritten(expected, step(function () {
                    midiConnectionController.readEditor([2], step(function () {
                        EditorEvents.emit('patchListChanged');
                        endWrite(write, true);
                    }), fail);
                }), fail);
            }), fail);
        }), fail);
        return true;
    }

    // fn runs once the running write has ended well, in place of what an earlier call asked;
    // answers false (fn not kept) when no write runs.
    function afterWrite(fn) {
        if (writing === null) {
            return false;
        }
        writing.held = fn;
        return true;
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
        writing: function () { return writing !== null; },
        afterWrite: afterWrite,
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

// The other features reach the amplifier through the app's port.
amplifier.attach({ connection: midiConnectionController, notification: deviceNotification, commands: deviceCommand });

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { deviceCommand: deviceCommand };
}
