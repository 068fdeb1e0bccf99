// jQuery UI views of the dialogs and of the loading curtain.
// Each option's value is its device's uid, so a list that changes while it is shown keeps the
// device chosen, and a button gets that device from the newest list, not the one shown first.
// A dialog may name the device to choose (the one that was lost): until the user chooses
// another, it is chosen as soon as the list has it.
var DialogView = {
    listed: [], // the newest device list the dialogs show
    element: function (kind) {
        return $('#dialog-' + kind);
    },
    fillDevices: function ($select, inputs) {
        var preferred = $select.data('preferred');
        var previous = DialogView.entry(inputs, preferred) ? preferred : $select.val();
        $select.empty();
        inputs.forEach(function (endpoint) {
            $('<option>').val(endpoint.MIDIEndpointUIDKey).text(endpoint.MIDIEntityNameKey).appendTo($select);
        });
        if (DialogView.entry(inputs, previous)) {
            $select.val(previous);
        } else if (inputs.length) {
            $select.val(inputs[0].MIDIEndpointUIDKey);
        }
    },
    entry: function (inputs, uid) {
        for (var i = 0; i < inputs.length; i++) {
            if (inputs[i].MIDIEndpointUIDKey === uid) {
                return inputs[i];
            }
        }
        return undefined;
    },
    show: function (kind, definition, actions, inputs, selected) {
        var $el = DialogView.element(kind);
        if ($el.length === 0) {
            return;
        }
        if (definition.text !== undefined) {
            // The offline text carries a line break of its own.
            $el.find('.dialog-text').html(definition.text);
        }
        if (definition.texts) {
            var $list = $el.find('.dialog-texts').empty();
            definition.texts.forEach(function (text) { $('<li>').text(text).appendTo($list); });
        }
        var $select = $el.find('.dialog-devices');
        if ($select.length) {
            DialogView.listed = inputs;
            $select.val(null).data('preferred', selected || null).off('change.prefer')
                .on('change.prefer', function () { $select.data('preferred', null); });
            DialogView.fillDevices($select, inputs);
        }
        var buttons = definition.buttons.map(function (label) {
            return {
                text: label,
                'data-button': label,
                click: function () {
                    var chosen = $select.length ? DialogView.entry(DialogView.listed, $select.val()) : undefined;
                    // Left as it came: the device the dialog named still counts as the choice.
                    actions[label](chosen, $select.length > 0 && $select.data('preferred') !== null);
                }
            };
        });
        if ($el.dialog('instance')) {
            $el.dialog('destroy');
        }
        $el.dialog({
            title: definition.title,
            modal: true,
            width: 520,
            resizable: false,
            draggable: false,
            closeOnEscape: false,
            classes: { 'ui-dialog': 'editor-dialog dialog-' + kind },
            buttons: buttons
        });
        $el.closest('.ui-dialog').attr('data-dialog', kind).find('.ui-dialog-titlebar-close').remove();
    },
    hide: function (kind) {
        var $el = DialogView.element(kind);
        if ($el.length && $el.dialog('instance') && $el.dialog('isOpen')) {
            $el.dialog('close');
        }
    },
    isVisible: function (kind) {
        var $el = DialogView.element(kind);
        return $el.length > 0 && !!$el.dialog('instance') && $el.dialog('isOpen');
    },
    devices: function (inputs) {
        DialogView.listed = inputs;
        $('.dialog-devices').each(function () { DialogView.fillDevices($(this), inputs); });
    }
};

var CurtainView = {
    show: function () { $('#loading').prop('hidden', false); },
    hide: function () { $('#loading').prop('hidden', true); }
};

// While a file dialog is open the button that asked for it says it is busy (fileDialogs refuses
// further requests until the dialog answers).
var FileDialogBusyView = {
    attach: function () {
        var clicked = null;
        var busy = null;
        // The button of the click under way, if any: the request comes from its handler.
        document.addEventListener('click', function (e) {
            clicked = e.target && e.target.closest ? e.target.closest('button') : null;
        }, true);
        window.addEventListener('click', function () { clicked = null; });
        fileDialogs.activity.add({
            notify: function (open) {
                $('body').toggleClass('file-dialog-open', open);
                if (busy) {
                    $(busy).removeAttr('aria-busy');
                    busy = null;
                }
                if (open && clicked) {
                    busy = clicked;
                    $(busy).attr('aria-busy', 'true');
                }
            }
        });
    }
};
