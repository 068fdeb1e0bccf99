// jQuery UI views of the dialogs and of the loading curtain.
var DialogView = {
    element: function (kind) {
        return $('#dialog-' + kind);
    },
    fillDevices: function ($select, inputs) {
        var previous = $select.val();
        $select.empty();
        inputs.forEach(function (endpoint, i) {
            $('<option>').val(String(i)).text(endpoint.MIDIEntityNameKey).appendTo($select);
        });
        if (previous !== null && previous !== undefined && Number(previous) < inputs.length) {
            $select.val(previous);
        }
    },
    show: function (kind, definition, actions, inputs) {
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
            DialogView.fillDevices($select, inputs);
            $select.val('0');
        }
        var buttons = definition.buttons.map(function (label) {
            return {
                text: label,
                'data-button': label,
                click: function () {
                    var selected = $select.length ? inputs[Number($select.val())] : undefined;
                    actions[label](selected);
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
