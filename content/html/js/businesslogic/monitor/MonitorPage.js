// The MONITOR page: every MIDI message in and out as a row with its time, direction, command,
// address, block, parameters with values, and raw bytes. The controller records into a ring
// (MidiLog) whether the page shows or not; rows are decoded and drawn here in batches, and only
// while the page shows and is not paused, so the traffic never waits for the table.
var MonitorPage = (function () {
    // Batches at most every DRAW_MS, and while messages flow rarely enough that drawing takes
    // at most SHARE of the time; QUIET_MS without a message and the rest is drawn.
    var DRAW_MS = 250;
    var SHARE = 0.015;
    var QUIET_MS = 150;
    var CHECK_MS = 50;
    var KINDS = [
        { kind: 'identity', label: 'IDENTITY' }, { kind: 'rq1', label: 'RQ1' }, { kind: 'dt1', label: 'DT1' },
        { kind: 'sysex', label: 'SYSEX' }, { kind: 'channel', label: 'CHANNEL' }, { kind: 'system', label: 'OTHER' }
    ];
    var filter = { dir: { 'in': true, out: true }, kind: {} };
    KINDS.forEach(function (k) { filter.kind[k.kind] = true; });
    var drawn = -1; // sequence number of the last message looked at for the table
    var list = []; // the held messages that pass the filter, oldest first
    var rowHeight = 20;
    var headHeight = 24;
    var measured = false;
    var drawnRange = '';
    var frame = null;
    var lastDraw = 0;
    var cost = 0; // smoothed ms of one draw with its repaint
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

    // The filter's kind of a message, without decoding it (only drawn rows are decoded).
    function kindOf(record) {
        if (record.k === undefined) {
            var k = MidiDecoder.kind(record.text);
            record.k = k === 'other' ? 'system' : k;
        }
        return record.k;
    }

    function matches(record, f) {
        f = f || filter;
        return !!f.dir[record.dir] && !!f.kind[kindOf(record)];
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
        tr.className = 'mon-' + record.dir + ' mon-' + kindOf(record) + (decoded(record).error ? ' mon-error' : '');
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

    // Whether the view is at its newest row, so that new rows keep it there.
    function atBottom(box) {
        return box.scrollHeight - box.scrollTop - box.clientHeight < rowHeight;
    }

    function status() {
        var waiting = paused ? log().last() - drawn : 0;
        $('#monitor-status').text(list.length + ' shown of ' + log().size() + ' held (the last ' + log().capacity +
            ' are kept)' + (paused ? ' - PAUSED' + (waiting > 0 ? ', ' + waiting + ' new' : '') : ''));
    }

    // Takes what came since the last look into the list of rows that pass the filter; with
    // `all` the list is made again from the ring. What the ring let go leaves the list too.
    function collect(all) {
        if (all) {
            list = [];
            drawn = -1;
        }
        var fresh = log().since(drawn);
        drawn = log().last();
        for (var i = 0; i < fresh.length; i++) {
            if (matches(fresh[i])) {
                list.push(fresh[i]);
            }
        }
        var cut = 0;
        while (cut < list.length && list[cut].seq < log().first) {
            cut++;
        }
        if (cut) {
            list.splice(0, cut);
        }
    }

    // Only the rows in view are in the document: the box scrolls over a space as tall as all of
    // them, and the table stays in view showing the ones the scroll position stands for. So a
    // full ring costs a draw no more than a few rows do.
    function render(stick) {
        if (!tbody) {
            return;
        }
        var box = document.getElementById('monitor-scroll');
        $('#monitor-space').css('height', (headHeight + list.length * rowHeight) + 'px');
        if (stick) {
            box.scrollTop = box.scrollHeight;
        }
        var visible = Math.max(1, Math.floor((box.clientHeight - headHeight) / rowHeight));
        // At the end (within a row: WebKit may stop a few pixels short of it) the newest rows.
        var end = box.scrollTop >= box.scrollHeight - box.clientHeight - rowHeight;
        var first = Math.max(0, Math.min(list.length - visible, end ? list.length : Math.floor(box.scrollTop / rowHeight)));
        var last = Math.min(list.length, first + visible);
        var key = first + ':' + last + ':' + (last ? list[last - 1].seq : -1) + ':' + (first < last ? list[first].seq : -1);
        if (key !== drawnRange) {
            drawnRange = key;
            var fragment = document.createDocumentFragment();
            for (var i = first; i < last; i++) {
                fragment.appendChild(rowOf(list[i]));
            }
            tbody.textContent = '';
            tbody.appendChild(fragment);
            measure(stick);
        }
        status();
    }

    // Row and header heights as drawn (fonts and zoom decide them), once there is a row.
    function measure(stick) {
        var row = tbody.firstChild;
        var head = document.querySelector('#page-monitor thead');
        if (row && !measured) {
            var h = row.getBoundingClientRect().height;
            if (h > 0) {
                measured = true;
                rowHeight = h;
                headHeight = head ? head.getBoundingClientRect().height : headHeight;
                drawnRange = '';
                render(stick);
            }
        }
    }

    function draw(all) {
        if (!tbody) {
            return;
        }
        var stick = all || atBottom(document.getElementById('monitor-scroll'));
        collect(all);
        render(stick);
    }

    function scrolled() {
        if (frame === null) {
            frame = requestAnimationFrame(function () {
                frame = null;
                render(false);
            });
        }
    }

    function shown() {
        var page = document.getElementById('page-monitor');
        return !!page && page.classList.contains('selected') && !document.hidden;
    }

    // A draw costs the page its script and then the repaint that follows it (tens of ms where
    // WebKit paints without a GPU), time in which no message is handled. While messages flow,
    // batches are drawn so that their measured cost stays a small share of the time; once the
    // line is quiet the rest is drawn at once.
    function due(now) {
        if (log().last() === drawn) {
            return false;
        }
        var last = log().since(log().last() - 1)[0];
        var quiet = !last || Date.now() - last.time >= QUIET_MS;
        return now - lastDraw >= Math.max(DRAW_MS, cost / SHARE) || (quiet && now - lastDraw >= DRAW_MS / 2);
    }

    function tick() {
        var now = performance.now();
        if (!due(now)) {
            return;
        }
        lastDraw = now;
        draw(false);
        var script = performance.now() - now;
        // The repaint runs after the frame's callbacks; a task queued from there runs after it.
        requestAnimationFrame(function () {
            var painted = performance.now();
            setTimeout(function () {
                var took = script + performance.now() - painted;
                cost = cost === 0 ? took : 0.7 * cost + 0.3 * took;
            }, 0);
        });
    }

    function follow() {
        var on = shown() && !paused;
        if (on && timer === null) {
            draw(false);
            timer = setInterval(tick, CHECK_MS);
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
        '   <button id="monitor-clear" class="action" aria-label="MONITOR CLEAR" title="Forget every message recorded so far">CLEAR</button>',
        '   <button id="monitor-copy" class="action" title="Copy the messages shown as text">COPY</button>',
        '   <span class="monitor-filters" role="group" aria-label="Direction"></span>',
        '   <span class="monitor-filters monitor-kinds" role="group" aria-label="Kind"></span>',
        '  </div>',
        '  <div id="monitor-scroll" class="monitor-scroll" tabindex="0" aria-label="MIDI messages">',
        '   <div id="monitor-space" class="monitor-space">',
        '    <table class="monitor-table"><thead><tr><th>TIME</th><th>DIR</th><th>COMMAND</th><th>ADDRESS</th>',
        '     <th>BLOCK</th><th title="Each parameter with its value">PARAMETERS</th><th>BYTES</th></tr></thead><tbody id="monitor-rows"></tbody></table>',
        '   </div>',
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
        document.getElementById('monitor-scroll').addEventListener('scroll', scrolled);
        $(window).on('resize', scrolled);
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
        // The rows in view as their cells' texts, and how many pass the filter.
        visibleRows: function () {
            return $('#monitor-rows tr').map(function () {
                return [$(this).children().map(function () { return $(this).text(); }).get()];
            }).get();
        },
        count: function () { return list.length; },
        filter: function () { return filter; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { MonitorPage: MonitorPage };
}
