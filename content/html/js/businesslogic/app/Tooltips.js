// Tooltips of our own instead of the desktop's: shown after half a second, always inside the
// window. The title attributes stay the source of the text (they are read when the pointer
// arrives and kept from the browser while it is there).
var Tooltips = (function () {
    var DELAY_MS = 500;
    var MARGIN = 6;
    var timer = null;
    var owner = null;
    var $tip = null;

    function hide() {
        if (timer !== null) {
            clearTimeout(timer);
            timer = null;
        }
        if (owner && owner.hasAttribute('data-title')) {
            owner.setAttribute('title', owner.getAttribute('data-title'));
            owner.removeAttribute('data-title');
        }
        owner = null;
        if ($tip) {
            $tip.prop('hidden', true);
        }
    }

    // Places a box of the given size near the pointer, inside the window.
    function place(x, y, width, height, viewWidth, viewHeight) {
        var left = Math.min(Math.max(MARGIN, x + 12), viewWidth - width - MARGIN);
        var top = y + 18;
        if (top + height + MARGIN > viewHeight) {
            top = y - height - 10;
        }
        return { left: Math.max(MARGIN, left), top: Math.max(MARGIN, top) };
    }

    // A modal dialog (jQuery UI's, or the keyboard help) has the page: what lies behind it
    // shows no tooltip, as the tooltip is drawn above everything.
    function behindModal(el) {
        var help = document.getElementById('help-overlay');
        if (help && !help.hidden) {
            return !help.contains(el);
        }
        var overlays = document.querySelectorAll('.ui-widget-overlay');
        for (var i = 0; i < overlays.length; i++) {
            if (overlays[i].getClientRects().length) {
                return !(el.closest && el.closest('.ui-dialog'));
            }
        }
        return false;
    }

    function show(x, y) {
        timer = null;
        if (!owner) {
            return;
        }
        if (behindModal(owner)) {
            hide();
            return;
        }
        $tip.text(owner.getAttribute('data-title')).prop('hidden', false);
        var at = place(x, y, $tip.outerWidth(), $tip.outerHeight(), window.innerWidth, window.innerHeight);
        $tip.css({ left: at.left + 'px', top: at.top + 'px' });
    }

    function attach() {
        $tip = $('<div id="tooltip" class="tooltip" role="tooltip" hidden>').appendTo(document.body);
        var last = { x: 0, y: 0 };
        document.addEventListener('mouseover', function (e) {
            var el = e.target.closest ? e.target.closest('[title]') : null;
            if (!el || el === owner) {
                return;
            }
            hide();
            var text = el.getAttribute('title');
            if (!text) {
                return;
            }
            owner = el;
            el.setAttribute('data-title', text);
            el.removeAttribute('title');
            timer = setTimeout(function () { show(last.x, last.y); }, DELAY_MS);
        }, true);
        document.addEventListener('mousemove', function (e) {
            last = { x: e.clientX, y: e.clientY };
            if (owner && !owner.contains(e.target)) {
                hide();
            }
        }, true);
        document.addEventListener('mousedown', hide, true);
        document.addEventListener('keydown', hide, true);
        document.addEventListener('mouseleave', hide);
        // A dialog that opens under a resting pointer (a device event, a key) ends the tooltip.
        $(document).on('dialogopen', hide);
        window.addEventListener('blur', hide);
    }

    return { attach: attach, place: place, hide: hide };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Tooltips: Tooltips };
}
