// The connect sequence over a line: identity check, claim and the first reads, one run at a
// time. c: the connection's shared state.
function IdentitySession(c) {
    function cancelSession() {
        if (c.session) {
            c.session.cancelled = true;
            if (c.session.cancelStep) {
                c.session.cancelStep();
            }
            c.session = null;
        }
    }

    function startCommunication(finish) {
        cancelSession();
        var me = { cancelled: false, cancelStep: null };
        c.session = me;
        LoadingScreen.show();
        EditorEvents.emit('connection', 'connecting', null);

        // Every callback of this run first checks that the run is still the current one.
        function live() {
            return !me.cancelled && c.session === me;
        }

        function end() {
            if (c.session === me) {
                c.session = null;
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
                'CANCEL': function () { c.disconnectMIDI(); },
                'RETRY': function () { startCommunication(finish); }
            });
        }

        function fail(kind, buttons) {
            var tried = c.trying;
            end();
            c.disconnectMIDI();
            LoadingScreen.hide();
            c.openDeviceDialog(kind, buttons, tried);
        }

        me.cancelStep = util.waitForAnswer(IDENTITY_REQUEST, IDENTITY_ANSWER, {
            isSucceeded: isIdentityReply,
            success: function (text) {
                if (!live()) {
                    return;
                }
                ProductSetting.deviceId = text.substr(4, 2);
                // The four bytes before the end are the software version.
                c.identity = { deviceId: parseInt(text.substr(4, 2), 16), version: text.substr(-10, 8), level: null };
                readLevel();
            },
            error: function () {
                if (!live()) {
                    return;
                }
                fail('wrongDevice', { 'CANCEL': c.offline, 'RETRY': c.connectSelected });
            }
        }, me);

        function readLevel() {
            me.cancelStep = util.waitForRQ1Reply(ADDRESS_CONST.EDITOR_COMMUNICATION_LEVEL, 1, {
                success: function (data) {
                    if (!live()) {
                        return;
                    }
                    var level = parseInt(data.substr(0, 2), 16);
                    if (c.identity) {
                        c.identity.level = level;
                    }
                    if (ProductSetting.developmentMode || level === ProductSetting.communicationLevel) {
                        claim();
                    } else if (level < ProductSetting.communicationLevel) {
                        fail('oldInstrument', { 'OK': c.offline });
                    } else {
                        fail('oldApplication', { 'OK': c.offline });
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
                        fail('alreadyConnected', { 'OFFLINE MODE': c.offline, 'RETRY': c.connectSelected });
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
            c.setWriteEnabled(true);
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

    // The read sets by index of ProductSetting.editor, through the parameter store's engine.
    function readSets(indices, complete, error, delay) {
        return readEditor(indices, complete, error, delay);
    }


    Object.assign(c, {
        cancelSession: cancelSession,
        startCommunication: startCommunication,
        readSets: readSets
    });
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { IdentitySession: IdentitySession };
}
