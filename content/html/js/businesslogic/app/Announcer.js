// What a screen reader is told without moving its focus: one polite status region for the
// whole page (EDITED, WRITING, a transfer's progress and end, notices), and the value of a
// control the amplifier changed while its page shows, as a turn of a knob on the amplifier
// reaches no focused control.
var Announcer = (function () {
    // A burst of data sets from the amplifier (a patch read) is not read out control by control.
    var SETTLE_MS = 250;
    var MAX_BYTES = 4;
    var MAX_SPOKEN = 3;
    var region = null;
    var pending = [];
    var timer = null;

    function element() {
        if (region === null || !region.isConnected) {
            region = document.getElementById('announcer');
        }
        if (region === null) {
            region = document.createElement('div');
            region.id = 'announcer';
            region.className = 'announcer';
            region.setAttribute('role', 'status');
            region.setAttribute('aria-live', 'polite');
            region.setAttribute('aria-atomic', 'true');
            document.body.appendChild(region);
        }
        return region;
    }

    // The words go in as a new block of their own: WebKitGTK tells assistive technology of an
    // element added to a live region (children-changed), not of a text changed in place, and
    // the same words twice in a row are told twice.
    function sayIn(region, text) {
        var block = document.createElement('div');
        block.textContent = String(text);
        region.replaceChildren(block);
    }

    function say(text) {
        sayIn(element(), text);
    }

    // A control's name and its value in the words its element gives assistive technology.
    function spoken(control) {
        var node = control.el.querySelector('[role="slider"], [role="spinbutton"], [role="switch"], select, input');
        if (node === null) {
            return '';
        }
        var name = node.getAttribute('aria-label') || '';
        var role = node.getAttribute('role');
        var value;
        if (role === 'slider' || role === 'spinbutton') {
            value = node.getAttribute('aria-valuetext') || node.getAttribute('aria-valuenow');
        } else if (role === 'switch') {
            value = node.getAttribute('aria-checked') === 'true' ? 'on' : 'off';
        } else if (node.tagName === 'SELECT') {
            value = node.selectedIndex >= 0 ? node.options[node.selectedIndex].text : '';
        } else {
            value = node.value;
        }
        return (name + ' ' + (value || '')).trim();
    }

    function shown(control) {
        var page = control.el.closest('.page');
        return (!page || page.classList.contains('selected')) && control.el.getClientRects().length > 0;
    }

    function flush() {
        timer = null;
        // One value shown twice (the switch on the chain and in its panel) is said once.
        var seen = [];
        var pids = [];
        pending.splice(0).forEach(function (control) {
            var text = shown(control) ? spoken(control) : '';
            if (text && pids.indexOf(control.item.pid) < 0) {
                pids.push(control.item.pid);
                seen.push(text);
            }
        });
        if (seen.length > 0 && seen.length <= MAX_SPOKEN) {
            say(seen.join(', '));
        }
    }

    function deviceChanged(bid, start, end) {
        if (end - start > MAX_BYTES) {
            return;
        }
        Items.controls(bid).forEach(function (control) {
            if (control.covers(start, end)) {
                pending.push(control);
            }
        });
        if (pending.length && timer === null) {
            timer = setTimeout(flush, SETTLE_MS);
        }
    }

    function start() {
        element();
        Parameter.addObserver({
            notify: function (bid, start, end, source) {
                if (source === 'device') {
                    deviceChanged(bid, start, end);
                }
            }
        });
    }

    return {
        start: start,
        say: say,
        sayIn: sayIn,
        spoken: spoken,
        text: function () { return element().textContent; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Announcer: Announcer };
}
