// The keyboard in every jQuery UI dialog: Escape presses the dialog's safe answer (CANCEL, else
// OFFLINE MODE, else its only or first button), and a dialog opens with the focus on that answer
// unless it asks for text or a choice, so a quick Enter or Space never confirms anything.
// jQuery UI itself keeps Tab and Shift+Tab inside a modal dialog.
var DialogKeys = (function () {
    var SAFE = ['CANCEL', 'OFFLINE MODE', 'CLOSE', 'OK'];

    function buttons($dialog) {
        return $dialog.find('.ui-dialog-buttonpane button');
    }

    // The button Escape presses, by its label; null when the dialog has none.
    function safeLabel(labels) {
        for (var i = 0; i < SAFE.length; i++) {
            if (labels.indexOf(SAFE[i]) >= 0) {
                return SAFE[i];
            }
        }
        return labels.length ? labels[0] : null;
    }

    function safeButton($dialog) {
        var $all = buttons($dialog);
        var labels = $all.map(function () { return $(this).text().trim(); }).get();
        var label = safeLabel(labels);
        return label === null ? $() : $all.eq(labels.indexOf(label));
    }

    // The dialog on top: the last one shown in the document.
    function topDialog() {
        var $open = $('.ui-dialog:visible');
        return $open.length ? $open.last() : $();
    }

    function asksForInput($dialog) {
        return $dialog.find('.ui-dialog-content').find('input[type="text"], input:not([type]), select, textarea')
            .filter(':visible').length > 0;
    }

    function onOpen(e) {
        var $dialog = $(e.target).closest('.ui-dialog');
        if (!asksForInput($dialog)) {
            safeButton($dialog).trigger('focus');
        }
    }

    function onKey(e) {
        if (e.key !== 'Escape' || e.defaultPrevented) {
            return;
        }
        var $dialog = $(e.target).closest('.ui-dialog');
        if (!$dialog.length) {
            $dialog = topDialog();
        }
        var $safe = safeButton($dialog);
        if ($safe.length && !$safe.prop('disabled')) {
            e.preventDefault();
            e.stopPropagation();
            $safe.trigger('click');
        }
    }

    function attach(doc) {
        doc = doc || document;
        $(doc).on('dialogopen', '.ui-dialog-content', onOpen);
        doc.addEventListener('keydown', onKey, false);
    }

    return { attach: attach, safeLabel: safeLabel };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { DialogKeys: DialogKeys };
}
