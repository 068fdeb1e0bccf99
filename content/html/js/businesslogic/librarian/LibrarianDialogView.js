// jQuery UI views of the librarian's dialogs.
var LibrarianDialogView = {
    element: function (kind) {
        return $('#lib-dialog-' + kind);
    },
    show: function (kind, options) {
        var $el = LibrarianDialogView.element(kind);
        var $input = $el.find('.lib-name-input');
        var $box = $el.find('.lib-dont-ask-box');
        if (kind === 'name') {
            $input.val(options.value).attr('maxlength', options.maxlength || 64);
            $el.find('.lib-name-label').text(options.label || 'NAME');
        }
        if (kind === 'confirm') {
            $el.find('.dialog-text').text(options.text);
            $box.prop('checked', false);
            $el.find('.lib-dont-ask').toggle(!!options.dontAsk);
        }
        if (kind === 'progress') {
            LibrarianDialogView.progress(0);
            LibrarianDialogView.progressStep('');
        }
        var buttons = Object.keys(options.buttons).map(function (name) {
            return {
                text: name,
                'data-button': name,
                click: function () {
                    options.buttons[name](kind === 'name' ? $input.val() : kind === 'confirm' ? $box.prop('checked') : undefined);
                }
            };
        });
        if ($el.dialog('instance')) {
            $el.dialog('destroy');
        }
        $el.dialog({
            title: options.title,
            modal: true,
            width: kind === 'progress' ? 420 : 460,
            resizable: false,
            draggable: false,
            closeOnEscape: false,
            classes: { 'ui-dialog': 'editor-dialog lib-dialog lib-dialog-' + kind },
            buttons: buttons
        });
        var $dialog = $el.closest('.ui-dialog').attr('data-dialog', 'lib-' + kind);
        $dialog.find('.ui-dialog-titlebar-close').remove();
        // Escape is the first button (CANCEL); Enter in the name field is OK.
        $dialog.off('keydown.lib').on('keydown.lib', function (e) {
            if (e.key === 'Escape' && options.buttons.CANCEL) {
                options.buttons.CANCEL();
                e.preventDefault();
            } else if (e.key === 'Enter' && kind === 'name' && options.buttons.OK) {
                options.buttons.OK($input.val());
                e.preventDefault();
            }
        });
        if (kind === 'name') {
            $input.trigger('focus').trigger('select');
        }
    },
    hide: function (kind) {
        var $el = LibrarianDialogView.element(kind);
        if ($el.length && $el.dialog('instance') && $el.dialog('isOpen')) {
            $el.dialog('close');
        }
    },
    progress: function (percent) {
        var $el = LibrarianDialogView.element('progress');
        $el.find('.lib-progress-bar').css('width', percent + '%');
        $el.find('.lib-progress').attr({ 'aria-valuenow': percent, 'aria-valuetext': percent + ' %' });
        $el.find('.lib-progress-text').text(percent + ' %');
    },
    progressStep: function (text) {
        var step = LibrarianDialogView.element('progress').find('.lib-progress-step')[0];
        if (step) {
            Announcer.sayIn(step, text);
        }
    },
    // In the page's status region, as the dialog with its step line has gone.
    progressDone: function (title) {
        Announcer.say(title + ': done');
    },
    // CANCEL was pressed and the write finishes its patch first: nothing more to press.
    progressCancelling: function () {
        LibrarianDialogView.element('progress').closest('.ui-dialog').find('.ui-dialog-buttonpane button').prop('disabled', true);
    }
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianDialogView: LibrarianDialogView };
}
