// The MONITOR page: every MIDI message in and out as a row with its time, direction, command,
// address, block, parameters with values, and raw bytes. The controller records into a ring
// (MidiLog) whether the page shows or not; rows are decoded and drawn here in batches, and only
// while the page shows and is not paused, so the traffic never waits for the table.
var MonitorPage = (function () {
    var DRAW_MS = 100;
    var KINDS = [
        { kind: 'identity', label: 'IDENTITY' }, { kind: 'rq1', label: 'RQ1' }, { kind: 'dt1', label: 'DT1' },
        { kind: 'sysex', label: 'SYSEX' }, { kind: 'channel', label: 'CHANNEL' }, { kind: 'system', label: 'OTHER' }
    ];
    var filter = { dir: { 'in': true, out: true }, kind: {} };
    KINDS.forEach(function (k) { filter.kind[k.kind] = true; });
    var drawn = -1; // sequence number of the last message looked at for the table
    var rows = 0;
    var paused = false;
    var timer = null;
    var tbody = null;

    function log() {
        return midiController.log;
    }

    function decoded(record) {
        if (!record.d) {
            record.d = MidiDecoder.decode(record.text);
        }
        return record.d;
    }

    function kindOf(d) {
        return d.kind === 'other' ? 'system' : d.kind;
    }

    function matches(record, f) {
        f = f || filter;
        return !!f.dir[record.dir] && !!f.kind[kindOf(decoded(record))];
    }

    function two(n) {
        return (n < 10 ? '0' : '') + n;
    }

    function clock(ms) {
        var t = new Date(ms);
        var milli = t.getMilliseconds();
        return two(t.getHours()) + ':' + two(t.getMinutes()) + ':' + two(t.getSeconds()) + '.' +
            (milli < 100 ? '0' : '') + two(milli);
    }

    function cells(record) {
        var d = decoded(record);
        return {
            time: clock(record.time),
            dir: record.dir === 'in' ? 'IN' : 'OUT',
            command: d.command,
            address: d.address || '',
            block: d.block || '',
            detail: (d.detail || '') + (d.error ? (d.detail ? ' ' : '') + '(' + d.error + ')' : ''),
            bytes: MidiDecoder.spaced(MidiDecoder.bytes(record.text))
        };
    }

    // One message as a line of text, the columns apart by two spaces at least.
    function lineOf(record) {
        var c = cells(record);
        function pad(text, width) {
            return text.length >= width ? text + '  ' : text + new Array(width - text.length + 1).join(' ');
        }
        return (pad(c.time, 14) + pad(c.dir, 5) + pad(c.command, 18) + pad(c.address, 13) + pad(c.block, 24) +
            (c.detail ? c.detail + '  ' : '') + c.bytes).replace(/\s+$/, '');
    }

    function textOf(records, f) {
        return records.filter(function (r) { return matches(r, f); }).map(lineOf).join('\n');
    }

    // ---- the table -------------------------------------------------------------------------

    function rowOf(record) {
        var c = cells(record);
        var tr = document.createElement('tr');
        tr.className = 'mon-' + record.dir + ' mon-' + kindOf(decoded(record)) + (decoded(record).error ? ' mon-error' : '');
        ['time', 'dir', 'command', 'address', 'block', 'detail', 'bytes'].forEach(function (key) {
            var td = document.createElement('td');
            td.className = 'mon-' + key;
            td.textContent = c[key];
            if (key !== 'time' && key !== 'dir' && c[key].length > 12) {
                td.title = c[key];
            }
            tr.appendChild(td);
        });
        return tr;
    }

    function atBottom(box) {
        return box.scrollHeight - box.scrollTop - box.clientHeight < 24;
    }

    function status() {
        var held = log().size();
        var waiting = paused ? log().last() - drawn : 0;
        $('#monitor-status').text(rows + ' shown, ' + held + ' held (the last ' + log().capacity + ' are kept)' +
            (paused ? ' - PAUSED' + (waiting > 0 ? ', ' + waiting + ' new' : '') : ''));
    }

    // Draws what came since the last draw; with `all` the table is drawn again from the ring.
    function draw(all) {
        if (!tbody) {
            return;
        }
        var box = document.getElementById('monitor-scroll');
        var stick = all || atBottom(box);
        if (all) {
            tbody.textContent = '';
            rows = 0;
            drawn = -1;
        }
        var fresh = log().since(drawn);
        drawn = log().last();
        var fragment = document.createDocumentFragment();
        var added = 0;
        fresh.forEach(function (r) {
            if (matches(r)) {
                fragment.appendChild(rowOf(r));
                added++;
            }
        });
        if (added) {
            tbody.appendChild(fragment);
            rows += added;
        }
        // Old rows go as the ring lets go of them.
        while (rows > log().capacity) {
            tbody.removeChild(tbody.firstChild);
            rows--;
        }
        if (stick && added) {
            // Past the end: the box holds it at its last row whatever its padding and header.
            box.scrollTop = box.scrollHeight + box.clientHeight;
            // Rows just added may be laid out only for the next frame.
            requestAnimationFrame(function () { box.scrollTop = box.scrollHeight + box.clientHeight; });
        }
        status();
    }

    function shown() {
        var page = document.getElementById('page-monitor');
        return !!page && page.classList.contains('selected') && !document.hidden;
    }

    function follow() {
        var on = shown() && !paused;
        if (on && timer === null) {
            draw(false);
            timer = setInterval(function () {
                if (log().last() !== drawn) {
                    draw(false);
                }
            }, DRAW_MS);
        } else if (!on && timer !== null) {
            clearInterval(timer);
            timer = null;
        }
        if (shown()) {
            status();
        }
    }

    function setPaused(flag) {
        paused = !!flag;
        $('#monitor-pause').text(paused ? 'RESUME' : 'PAUSE').attr('aria-pressed', paused ? 'true' : 'false');
        follow();
    }

    function clear() {
        log().clear();
        draw(true);
    }

    function copyText(text) {
        // The desktop clipboard; a page's own copy works from the click or key that asked.
        var area = document.createElement('textarea');
        area.value = text;
        area.setAttribute('readonly', '');
        area.style.position = 'fixed';
        area.style.left = '-9999px';
        document.body.appendChild(area);
        var focus = document.activeElement;
        area.select();
        var ok = false;
        try {
            ok = document.execCommand('copy');
        } catch (e) {
            ok = false;
        }
        document.body.removeChild(area);
        if (focus && focus.focus) {
            focus.focus();
        }
        if (!ok && navigator.clipboard && navigator.clipboard.writeText) {
            navigator.clipboard.writeText(text);
            ok = true;
        }
        return ok;
    }

    function copy() {
        var records = log().since(-1).filter(function (r) { return matches(r); });
        var text = records.map(lineOf).join('\n');
        lastCopied = text;
        if (copyText(text + '\n')) {
            Notice.show('Copied ' + records.length + (records.length === 1 ? ' message' : ' messages') + ' as text');
        } else {
            Notice.show('The desktop clipboard did not take the text');
        }
    }
    var lastCopied = '';

    var SECTION = [
        '<section id="page-monitor" class="page" data-page="monitor">',
        ' <div class="monitor">',
        '  <div class="monitor-bar">',
        '   <button id="monitor-pause" class="action" aria-pressed="false" title="Stop drawing new messages; they are still recorded">PAUSE</button>',
        '   <button id="monitor-clear" class="action" title="Forget every message recorded so far">CLEAR</button>',
        '   <button id="monitor-copy" class="action" title="Copy the messages shown as text">COPY</button>',
        '   <span class="monitor-filters" role="group" aria-label="Direction"></span>',
        '   <span class="monitor-filters monitor-kinds" role="group" aria-label="Kind"></span>',
        '  </div>',
        '  <div id="monitor-scroll" class="monitor-scroll" tabindex="0" aria-label="MIDI messages">',
        '   <table class="monitor-table"><thead><tr><th>TIME</th><th>DIR</th><th>COMMAND</th><th>ADDRESS</th>',
        '    <th>BLOCK</th><th>PARAMETER = VALUE</th><th>BYTES</th></tr></thead><tbody id="monitor-rows"></tbody></table>',
        '  </div>',
        '  <div id="monitor-status" class="monitor-status" aria-live="polite"></div>',
        ' </div>',
        '</section>'
    ].join('\n');

    function toggle(label, on, title, change) {
        return $('<button class="action monitor-toggle">').text(label).attr('title', title)
            .attr('aria-pressed', on ? 'true' : 'false').on('click', function () {
                var now = $(this).attr('aria-pressed') !== 'true';
                $(this).attr('aria-pressed', now ? 'true' : 'false');
                change(now);
                draw(true);
            });
    }

    function build() {
        $('#menu').append('<button class="menu-item" data-page="monitor" role="tab">MONITOR</button>');
        $('#page-area').append(SECTION);
        tbody = document.getElementById('monitor-rows');
        var $dirs = $('#page-monitor .monitor-filters').first();
        [['in', 'IN', 'Messages from the amplifier'], ['out', 'OUT', 'Messages to the amplifier']].forEach(function (d) {
            $dirs.append(toggle(d[1], true, d[2], function (on) { filter.dir[d[0]] = on; }));
        });
        var $kinds = $('#page-monitor .monitor-kinds');
        KINDS.forEach(function (k) {
            $kinds.append(toggle(k.label, true, 'Show ' + k.label + ' messages', function (on) { filter.kind[k.kind] = on; }));
        });
        $('#monitor-pause').on('click', function () { setPaused(!paused); });
        $('#monitor-clear').on('click', clear);
        $('#monitor-copy').on('click', copy);
        var page = document.getElementById('page-monitor');
        new MutationObserver(follow).observe(page, { attributes: true, attributeFilter: ['class'] });
        document.addEventListener('visibilitychange', follow);
        Shortcuts.register('Ctrl+Shift+P', 'Pause or resume the MIDI monitor', function () { setPaused(!paused); },
            { group: 'MIDI monitor', when: shown });
        Shortcuts.register('Ctrl+Shift+C', 'Copy the monitor\'s messages as text', copy, { group: 'MIDI monitor', when: shown });
        Shortcuts.register('Ctrl+Shift+X', 'Clear the MIDI monitor', clear, { group: 'MIDI monitor', when: shown });
    }

    return {
        build: build,
        decoded: decoded,
        matches: matches,
        lineOf: lineOf,
        textOf: textOf,
        setPaused: setPaused,
        clear: clear,
        paused: function () { return paused; },
        copied: function () { return lastCopied; },
        filter: function () { return filter; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { MonitorPage: MonitorPage };
}
