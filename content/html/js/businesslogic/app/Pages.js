// The first cut of the pages: navigation, connection state, patch list, tuner, battery and
// the wireless controller. The parameter pages build on the page elements of the layout.
var Pages = (function () {
    var patchNames = [];
    var current = 'editor';
    var writeEnabled = false;
    // A write runs: WRITE and CLEAR wait for it, and a patch chosen meanwhile (held) is selected
    // once it has ended.
    var writing = false;
    var held = null;
    // The temporary patch holds changes made here since it was selected, read or written.
    var edited = false;

    function patchLabel(n) {
        return (n < 9 ? '0' : '') + (n + 1);
    }

    function renderPatchList() {
        PatchList.setNames(patchNames);
        markPatch(amplifier.currentPatch());
        markHeld();
    }

    function markHeld() {
        PatchList.setHeld(held);
    }

    function setWriting(flag) {
        if (flag && !writing) {
            Announcer.say('WRITING');
        }
        writing = !!flag;
        if (!writing) {
            held = null;
        }
        $('#patch-writing').prop('hidden', !writing);
        PatchList.setWriting(writing);
        markHeld();
        setWriteEnabled(writeEnabled);
    }

    // The names of the user patches from the parameter image, once the parameter store is there.
    function namesFromImage() {
        var names = [];
        for (var n = 0; n < PATCH_COUNT; n++) {
            var data = Parameter.getblock('PATCH(' + (n + 1) + ')%PATCH_COM').data;
            names.push(hexToAscii(data.slice(0, PATCH_NAME_LENGTH).join('')).trim());
        }
        patchNames = names;
        renderPatchList();
    }

    function markPatch(n) {
        PatchList.setCurrent(n);
    }

    // The page tabs after the tabs pattern: each tab controls its page, which is labelled by
    // it, and says whether it is the one open. Pages added later (practice, monitor) are
    // marked when their tab appears.
    function markTabs() {
        $('#menu .menu-item').each(function () {
            var page = this.getAttribute('data-page');
            var on = page === current;
            this.id = 'tab-' + page;
            this.setAttribute('aria-controls', 'page-' + page);
            this.setAttribute('aria-selected', on ? 'true' : 'false');
            $('#page-' + page).attr({ role: 'tabpanel', 'aria-labelledby': this.id });
        });
    }

    function show(page) {
        if (current === 'tuner' && page !== 'tuner' && amplifier.isConnected()) {
            amplifier.tuner(false);
        }
        if (current === 'battery' && page !== 'battery') {
            amplifier.stopBatteryPolling();
        }
        current = page;
        $('.page').removeClass('selected');
        $('#page-' + page).addClass('selected');
        // Every page opens at its top.
        $('#page-area').scrollTop(0);
        $('#page-' + page).scrollTop(0);
        $('.menu-item').removeClass('selected').filter('[data-page="' + page + '"]').addClass('selected');
        markTabs();
        if (!amplifier.isConnected()) {
            return;
        }
        if (page === 'tuner') {
            amplifier.tuner(true);
        } else if (page === 'battery') {
            amplifier.startBatteryPolling();
        } else if (page === 'footswitch') {
            amplifier.askWirelessController();
        }
        // The DEVICE page, among others, renders what it shows once it is shown.
        EditorEvents.emit('pageShown', page);
    }

    function setConnection(state, endpoint) {
        var texts = {
            connecting: 'Connecting...',
            connected: 'Connected: ' + (endpoint ? endpoint.MIDIEntityNameKey : ProductSetting.name),
            disconnected: Message.notConnected,
            offline: 'Offline'
        };
        $('#connection-status').attr('data-state', state);
        $('#connection-text').text(texts[state] || state);
        $('#offline-mark').prop('hidden', state !== 'offline');
    }

    function setWriteEnabled(flag) {
        writeEnabled = !!flag;
        $('#patch-write, #patch-clear').prop('disabled', !writeEnabled || writing);
    }

    // Whole cents with their sign, halves away from 0 alike on both sides; what rounds to 0 is
    // "0", never "-0".
    function centsText(cents) {
        var c = Math.max(-50, Math.min(50, cents));
        var whole = (c < 0 ? -1 : 1) * Math.round(Math.abs(c)) || 0;
        return (whole > 0 ? '+' : '') + String(whole);
    }

    function setTuner(status) {
        $('#tuner-note').text(status.name || '-');
        var cents = Math.max(-50, Math.min(50, status.cents));
        $('#tuner-cents').text(status.note === 0 ? '-' : centsText(cents));
        $('#tuner-needle').css('left', (50 + cents) + '%');
        $('#tuner-light').toggleClass('in-tune', status.note !== 0 && status.inTune);
        TunerVoice.show(status, centsText);
    }

    function setBattery(segments) {
        var $segments = $('#battery-meter .segment');
        var total = $segments.length;
        var lit = Math.max(0, Math.min(total, segments));
        var low = lit <= 1;
        $segments.each(function (i) { $(this).toggleClass('lit', i < lit); });
        $('#battery-meter').attr('aria-valuenow', lit).toggleClass('low', low);
        $('#battery-text').toggleClass('low', low)
            .text(Math.round(lit * 100 / total) + ' %  (' + lit + ' of ' + total + ' segments)' + (low ? ' - LOW' : ''));
    }

    function setEdited(flag) {
        if (flag && !edited) {
            Announcer.say('EDITED');
        }
        edited = !!flag;
        $('#patch-edited').prop('hidden', !edited);
        PatchList.setEdited(edited);
    }

    // The name in the PATCH NAME field, also while it is still being typed.
    function fieldName() {
        var $field = $('[data-item="patch-name-edit"] input');
        if ($field.is(':focus')) {
            $field.trigger('change');
        }
        return String($field.val() || '').replace(/\s+$/, '');
    }

    // Stores the temporary patch and then, when given, goes on as asked.
    function openWriteDialog(then) {
        var $number = $('#write-patch-number').empty();
        for (var n = 0; n < PATCH_COUNT; n++) {
            $('<option>').val(String(n)).text(patchLabel(n) + '  ' + (patchNames[n] || '')).appendTo($number);
        }
        $number.val(String(amplifier.currentPatch()));
        $('#write-patch-name').val(fieldName());
        updateCount($('#write-patch-name'));
        $('#dialog-writePatch').dialog({
            title: 'WRITE',
            modal: true,
            width: 420,
            resizable: false,
            classes: { 'ui-dialog': 'editor-dialog dialog-writePatch' },
            buttons: [
                { text: 'CANCEL', click: function () { $(this).dialog('close'); } },
                {
                    text: 'WRITE',
                    click: function () {
                        var nn = Number($number.val());
                        var name = TextControl.printable($('#write-patch-name').val());
                        $(this).dialog('close');
                        amplifier.writePatch(nn, name, function () {
                            setEdited(false);
                            Announcer.say('Patch ' + patchLabel(nn) + ' written');
                            if (typeof then === 'function') {
                                then();
                            }
                        });
                    }
                }
            ]
        });
    }

    function updateCount($input) {
        $input.closest('label, .ctl').find('.char-count').text($input.val().length + '/' + PATCH_NAME_LENGTH);
    }

    // A patch with unsaved changes is not left without asking. While a write runs the choice
    // waits for its end (the last one counts).
    function selectPatch(nn) {
        if (amplifier.afterWrite(function () { selectPatch(nn); })) {
            held = nn;
            markHeld();
            return;
        }
        if (!amplifier.isConnected() || nn === amplifier.currentPatch() && !edited) {
            if (amplifier.isConnected()) {
                amplifier.selectPatch(nn);
            }
            return;
        }
        if (!edited) {
            amplifier.selectPatch(nn);
            return;
        }
        Dialogs.open('unsavedEdits', {
            'WRITE': function () { openWriteDialog(function () { amplifier.selectPatch(nn); }); },
            'DISCARD': function () {
                setEdited(false);
                amplifier.selectPatch(nn);
            },
            'CANCEL': function () {}
        });
    }

    function closePopups() {
        var $popup = $('#dialog-writePatch');
        if ($popup.dialog('instance') && $popup.dialog('isOpen')) {
            $popup.dialog('close');
        }
    }

    function build() {
        $('#app-version').text('Ver.' + ProductSetting.version);
        PatchList.build(selectPatch);
        renderPatchList();
        $('#menu').on('click', '.menu-item', function () { show($(this).attr('data-page')); });
        markTabs();
        new MutationObserver(markTabs).observe(document.getElementById('menu'), { childList: true });
        $('#patch-write').on('click', function () { openWriteDialog(); });
        $('#patch-clear').on('click', function () {
            Dialogs.open('clearPatch', {
                'CLEAR': function () {
                    amplifier.clearPatch();
                    setEdited(true);
                },
                'CANCEL': function () {}
            });
        });
        $('#write-patch-name').on('input', function () {
            var clean = TextControl.printable(this.value);
            if (clean !== this.value) {
                this.value = clean;
            }
            updateCount($(this));
        });
        EditorEvents.on('userEdit', function (pid) {
            if (String(pid).indexOf('PATCH%') === 0) {
                setEdited(true);
            }
        });
        EditorEvents.on('connection', setConnection);
        EditorEvents.on('connection', function (state) {
            if (state === 'connected') {
                namesFromImage();
            }
        });
        EditorEvents.on('patchListChanged', namesFromImage);
        EditorEvents.on('writeEnabled', setWriteEnabled);
        EditorEvents.on('patchWriting', setWriting);
        EditorEvents.on('patchNumber', function (n) {
            $('#patch-number').text(patchLabel(n));
            markPatch(n);
            setEdited(false);
        });
        EditorEvents.on('patchName', function (name) {
            $('#patch-name').text(name.trim() || ' ');
            patchNames[amplifier.currentPatch()] = patchNames[amplifier.currentPatch()] || name.trim();
        });
        EditorEvents.on('tuner', setTuner);
        EditorEvents.on('battery', setBattery);
        EditorEvents.on('wirelessController', function (flag) {
            $('#wireless-name').text(flag ? Message.wirelessController : '-');
        });
        EditorEvents.on('closePopups', closePopups);
        EditorEvents.on('showMainPage', function () { show('editor'); });
    }

    return {
        build: build,
        show: show,
        // The parameter store hands the names of the user patches over as they are read.
        setPatchNames: function (names) {
            // A librarian read sees every name again: touch the list only when one changed (a
            // change of the list holds the page up to 50 ms when WebKit draws without a GPU).
            if (names.length === patchNames.length && names.every(function (n, i) { return n === patchNames[i]; })) {
                return;
            }
            patchNames = names.slice();
            renderPatchList();
        },
        current: function () { return current; },
        edited: function () { return edited; },
        setEdited: setEdited,
        selectPatch: selectPatch,
        writeEnabled: function () { return writeEnabled && !writing; },
        // The patch chosen while a write runs, or null.
        heldPatch: function () { return held; },
        centsText: centsText
    };
})();
