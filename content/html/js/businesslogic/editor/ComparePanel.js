// The A/B panel: which side the amplifier plays, every parameter where the two differ, and KEEP.
// It takes the place of the patch list while a compare runs (choosing a patch would end the
// compare anyway), so it covers no knob of the page being compared and no dialog, and a
// librarian patch can be compared without leaving the librarian.
var ComparePanel = (function () {
    var $panel = null;
    var timer = null;

    function build() {
        $panel = $('<aside id="compare-panel" class="compare-panel" role="region" aria-label="Compare A/B" hidden>');
        var $head = $('<div class="compare-head">').appendTo($panel);
        $('<span class="compare-title">').text('COMPARE').appendTo($head);
        $('<button type="button" id="compare-close" class="compare-close" aria-label="Close the compare">')
            .attr('title', 'End the compare, keeping what the amplifier plays now').text('\u00D7').appendTo($head);
        var $sides = $('<div class="compare-sides" role="group" aria-label="Side the amplifier plays">').appendTo($panel);
        ['A', 'B'].forEach(function (side) {
            $('<button type="button" class="action compare-side">').attr('id', 'compare-side-' + side.toLowerCase())
                .attr('data-side', side).attr('aria-pressed', 'false')
                .attr('title', 'Send ' + side + ' to the temporary patch (Ctrl+B switches)').appendTo($sides);
        });
        $('<div id="compare-status" class="compare-status" role="status">').appendTo($panel);
        var $list = $('<div class="compare-list">').appendTo($panel);
        $('<table id="compare-table" class="compare-table">')
            .append($('<thead>').append($('<tr>').append('<th>BLOCK</th><th>PARAMETER</th><th class="compare-a">A</th><th class="compare-b">B</th>')))
            .append('<tbody>').appendTo($list);
        var $foot = $('<div class="compare-foot">').appendTo($panel);
        $('<button type="button" id="compare-keep-a" class="action">').text('KEEP A')
            .attr('title', 'Keep A in the temporary patch and end the compare').appendTo($foot);
        $('<button type="button" id="compare-keep-b" class="action">').text('KEEP B')
            .attr('title', 'Keep B in the temporary patch and end the compare').appendTo($foot);
        var $column = $('#patch-panel');
        if ($column.length) {
            $panel.insertBefore($column.children('.patch-actions').first());
        } else {
            $panel.appendTo(document.body);
        }

        $panel.on('click', '.compare-side', function () { show($(this).attr('data-side')); });
        $('#compare-keep-a').on('click', function () { keep('A'); });
        $('#compare-keep-b').on('click', function () { keep('B'); });
        $('#compare-close').on('click', function () { PatchCompare.stop(); });
        $panel.on('keydown', function (e) {
            if (e.key === 'Escape') {
                PatchCompare.stop();
                e.preventDefault();
            }
        });
    }

    // A write that failed offers RETRY of the side now in the temporary patch.
    function written(ok, engine) {
        if (ok || !engine) {
            return;
        }
        var again = { 'CANCEL': function () {}, 'RETRY': function () { PatchCompare.resend(written); } };
        var failures = engine.failures();
        if (failures.length) {
            Dialogs.open('writeCheck', again, ReadWriteLogic.describeFailures(failures));
        } else {
            Dialogs.open('communication', again);
        }
    }

    function show(side) {
        PatchCompare.show(side, written);
    }

    function toggle() {
        if (!PatchCompare.active()) {
            start();
            return;
        }
        PatchCompare.toggle(written);
    }

    function keep(side) {
        PatchCompare.keep(side, written);
    }

    function start() {
        PatchCompare.start(null, { a: 'A', b: 'B (edit)' });
    }

    // The temporary patch (A) against a librarian patch (B), which plays once B is chosen.
    function compareCell(cell) {
        if (!cell) {
            return;
        }
        var name = String(cell.name()).replace(/\s+$/, '') || '(no name)';
        PatchCompare.start(PatchCompare.fromCell(cell, PatchCompare.image()), { a: 'TEMPORARY', b: name });
    }

    function render() {
        timer = null;
        var state = PatchCompare.state();
        $panel.prop('hidden', state === null);
        $('body').toggleClass('comparing', state !== null);
        if (state === null) {
            return;
        }
        ['A', 'B'].forEach(function (side) {
            var name = state.names[side.toLowerCase()];
            $('#compare-side-' + side.toLowerCase()).text(name)
                .attr('aria-pressed', state.shown === side ? 'true' : 'false')
                .toggleClass('selected', state.shown === side)
                .prop('disabled', state.writing);
        });
        $('#compare-keep-a, #compare-keep-b').prop('disabled', state.writing);
        var list = PatchCompare.list();
        $('#compare-status').text(state.writing ? 'Sending ' + state.shown + ' to the ' + ProductSetting.name + '\u2026' :
            (list.length === 0 ? 'A and B are the same' : list.length + (list.length === 1 ? ' difference' : ' differences')) +
            ' \u2013 playing ' + state.shown);
        var $body = $('#compare-table tbody').empty();
        list.forEach(function (d) {
            $('<tr>').append($('<td class="compare-block">').text(d.block)).append($('<td class="compare-name">').text(d.name))
                .append($('<td class="compare-a">').text(d.a)).append($('<td class="compare-b">').text(d.b))
                .appendTo($body);
        });
        $('.compare-table .compare-a').toggleClass('playing', state.shown === 'A');
        $('.compare-table .compare-b').toggleClass('playing', state.shown === 'B');
    }

    // An edit notifies per data set; a drag redraws the list once a frame or so.
    function renderSoon() {
        if (timer === null) {
            timer = setTimeout(render, 40);
        }
    }

    function attach() {
        build();
        PatchCompare.addObserver({ notify: render });
        Parameter.addObserver({
            notify: function (bid) {
                if (PatchCompare.active() && /^PATCH%/.test(bid)) {
                    renderSoon();
                }
            }
        });
        // Another patch in the temporary patch ends the compare: neither side is of it.
        EditorEvents.on('patchNumber', function () { PatchCompare.stop(); });
        EditorEvents.on('temporaryReplaced', function () { PatchCompare.stop(); });
        EditorEvents.on('connection', function (state) {
            if (state === 'disconnected') {
                PatchCompare.stop();
            }
        });
        render();
    }

    return { attach: attach, toggle: toggle, start: start, compareCell: compareCell, keep: keep, render: render };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ComparePanel: ComparePanel };
}
