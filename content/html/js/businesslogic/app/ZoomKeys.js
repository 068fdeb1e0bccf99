// Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the whole page; the host applies and remembers it.
// They act everywhere (in text fields, over dialogs) and before a focused control sees the
// key, so they are caught first here; the shortcut table lists them with the same actions.
var ZoomKeys = (function () {
    var STEPS = { '+': 1, '=': 1, '-': -1, '_': -1, '0': 0 };

    function zoom(step) {
        $native.app.control('zoom:' + JSON.stringify({ step: step }));
    }

    function attach() {
        document.addEventListener('keydown', function (e) {
            if (!e.ctrlKey || e.altKey || e.metaKey) {
                return;
            }
            var step = STEPS[e.key];
            if (step === undefined && /^Numpad(Add|Subtract|0)$/.test(e.code)) {
                step = { NumpadAdd: 1, NumpadSubtract: -1, Numpad0: 0 }[e.code];
            }
            if (step === undefined) {
                return;
            }
            e.preventDefault();
            zoom(step);
        }, true);
        var everywhere = { group: 'General', inFields: true };
        Shortcuts.register(['Ctrl++', 'Ctrl+='], 'Zoom in', function () { zoom(1); }, everywhere);
        Shortcuts.register('Ctrl+-', 'Zoom out', function () { zoom(-1); }, everywhere);
        Shortcuts.register('Ctrl+0', 'Zoom back to 100 %', function () { zoom(0); }, everywhere);
    }

    return { attach: attach, zoom: zoom };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ZoomKeys: ZoomKeys };
}
