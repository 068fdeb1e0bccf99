// Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the whole page; the host applies and remembers it.
var ZoomKeys = (function () {
    var STEPS = { '+': 1, '=': 1, '-': -1, '_': -1, '0': 0 };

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
            $native.app.control('zoom:' + JSON.stringify({ step: step }));
        }, true);
    }

    return { attach: attach };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ZoomKeys: ZoomKeys };
}
