// The PRACTICE page: a backing track to play along with and a RECORD section for a take, on
// the host's player and recorder. It needs no amplifier, and every call it makes returns at
// once, so the MIDI traffic of the other pages goes on beside it.
var PracticePage = (function () {
    var METER_MS = 50; // about 20 readings a second while the page shows
    var FLOOR_DB = -60;
    var timer = null;
    var seeking = false;
    var pendingTrack = false;
    var levels = { player: [FLOOR_DB, FLOOR_DB], recorder: [FLOOR_DB, FLOOR_DB] };

    var SECTION = [
        '<section id="page-practice" class="page" data-page="practice">',
        ' <div class="practice">',
        '  <div class="practice-block" id="practice-track">',
        '   <div class="panel-title">BACKING TRACK</div>',
        '   <div class="practice-row">',
        '    <button id="practice-choose" class="action" title="Choose a WAV file to play along with">CHOOSE...</button>',
        '    <span id="practice-title" class="practice-title">No track</span>',
        '   </div>',
        '   <div class="practice-row">',
        '    <button id="practice-play" class="action" disabled aria-label="PLAYER PLAY">PLAY</button>',
        '    <button id="practice-pause" class="action" disabled aria-label="PLAYER PAUSE">PAUSE</button>',
        '    <button id="practice-stop" class="action" disabled aria-label="PLAYER STOP">STOP</button>',
        '    <span class="practice-time"><span id="practice-time">0:00</span> / <span id="practice-total">0:00</span></span>',
        '   </div>',
        '   <input id="practice-position" class="practice-position" type="range" min="0" max="0" step="0.1" value="0" disabled aria-label="Position" aria-valuetext="0:00 of 0:00">',
        '   <label class="practice-row">VOLUME <input id="practice-volume" type="range" min="0" max="100" value="100" aria-label="Volume" aria-valuetext="100 %"> <span id="practice-volume-text">100</span></label>',
        '   <div class="practice-meters" id="practice-meters">',
        '    <div class="meter"><span class="meter-name">L</span><span class="meter-bar"><span class="meter-fill" data-meter="player-0"></span></span></div>',
        '    <div class="meter"><span class="meter-name">R</span><span class="meter-bar"><span class="meter-fill" data-meter="player-1"></span></span></div>',
        '   </div>',
        '   <div id="practice-error" class="practice-error" hidden></div>',
        '  </div>',
        '  <div class="practice-block" id="practice-record">',
        '   <div class="panel-title">RECORD <span id="record-state" class="record-state" data-state="idle"></span></div>',
        '   <div class="practice-row">',
        '    <button id="record-start" class="action" title="Record a take into a WAV file">RECORD...</button>',
        '    <button id="record-pause" class="action" disabled aria-label="RECORDER PAUSE">PAUSE</button>',
        '    <button id="record-stop" class="action" disabled aria-label="RECORDER STOP">STOP</button>',
        '    <span class="practice-time" id="record-time">0:00.0</span>',
        '   </div>',
        '   <div id="record-file" class="practice-title">-</div>',
        '   <div class="practice-meters" id="record-meters">',
        '    <div class="meter"><span class="meter-name">L</span><span class="meter-bar"><span class="meter-fill" data-meter="recorder-0"></span></span></div>',
        '    <div class="meter"><span class="meter-name">R</span><span class="meter-bar"><span class="meter-fill" data-meter="recorder-1"></span></span></div>',
        '   </div>',
        '  </div>',
        ' </div>',
        '</section>'
    ].join('\n');

    function clock(seconds, tenths) {
        seconds = Math.max(0, Number(seconds) || 0);
        var m = Math.floor(seconds / 60);
        var s = seconds - m * 60;
        var whole = Math.floor(s);
        var text = m + ':' + (whole < 10 ? '0' : '') + whole;
        return tenths ? text + '.' + Math.floor((s - whole) * 10) : text;
    }

    // Level in dB to the share of the bar; a fall of 1.5 dB per reading, so peaks stay visible.
    function meterShare(db) {
        return Math.max(0, Math.min(1, (db - FLOOR_DB) / -FLOOR_DB));
    }

    function fallTo(previous, reading) {
        return Math.max(reading, previous - 1.5, FLOOR_DB);
    }

    function showMeters(which, module) {
        for (var ch = 0; ch < 2; ch++) {
            var reading = Number(module.peakpower(ch));
            levels[which][ch] = fallTo(levels[which][ch], isNaN(reading) ? FLOOR_DB : reading);
            var share = meterShare(levels[which][ch]);
            $('[data-meter="' + which + '-' + ch + '"]').css('width', (share * 100).toFixed(1) + '%')
                .toggleClass('hot', levels[which][ch] > -3);
        }
        $('#page-practice').attr('data-' + which + '-level', levels[which][0].toFixed(1) + ',' + levels[which][1].toFixed(1));
    }

    // The position as a screen reader says it, and as the clock beside the slider shows it.
    function showPosition(time) {
        var total = Number($('#practice-position').attr('max')) || 0;
        $('#practice-time').text(clock(time));
        $('#practice-position').attr('aria-valuetext', clock(time) + ' of ' + clock(total));
    }

    function showVolume(percent) {
        $('#practice-volume-text').text(percent);
        $('#practice-volume').attr('aria-valuetext', percent + ' %');
    }

    function playerState() {
        var status = $native.player.status();
        var open = $native.player.file() !== '';
        $('#practice-play').prop('disabled', !open || status === 1);
        $('#practice-pause').prop('disabled', status !== 1);
        $('#practice-stop').prop('disabled', !open);
        $('#practice-position').prop('disabled', !open);
        $('#practice-track').attr('data-status', status);
        if (!seeking) {
            var time = Number($native.player.time()) || 0;
            $('#practice-position').val(time);
            showPosition(time);
        }
    }

    function recorderState() {
        var status = $native.recorder.status();
        var file = $native.recorder.file();
        var state = !file ? 'idle' : status === 1 ? 'recording' : status === 2 ? 'paused' : 'ready';
        $('#record-state').attr('data-state', state)
            .text(state === 'recording' ? '\u25CF REC' : state === 'paused' ? 'PAUSED' : '');
        $('#practice-record').attr('data-state', state);
        $('#record-start').text(state === 'paused' ? 'RESUME' : 'RECORD...')
            .prop('disabled', state === 'recording');
        $('#record-pause').prop('disabled', state !== 'recording');
        $('#record-stop').prop('disabled', !file);
        $('#record-time').text(clock($native.recorder.time(), true));
    }

    function tick() {
        if (document.hidden) {
            return;
        }
        showMeters('player', $native.player);
        showMeters('recorder', $native.recorder);
        playerState();
        recorderState();
    }

    function visible(on) {
        if (on && !timer) {
            timer = setInterval(tick, METER_MS);
            tick();
        } else if (!on && timer) {
            clearInterval(timer);
            timer = null;
        }
    }

    function showError(text) {
        $('#practice-error').text(text).prop('hidden', !text);
    }

    function openTrack(path, title) {
        showError('');
        if (!$native.player.open(path)) {
            showError('This file cannot be played: a WAV file of 44,100 Hz with 8, 16 or 24-bit PCM is needed.');
            $('#practice-title').text('No track');
            $('#practice-total').text('0:00');
            $('#practice-position').attr('max', 0);
            playerState();
            return false;
        }
        var total = Number($native.player.totaltime()) || 0;
        $('#practice-title').text(title || path.replace(/^.*\//, ''));
        $('#practice-total').text(clock(total));
        $('#practice-position').attr('max', total).val(0);
        playerState();
        return true;
    }

    function chooseTrack() {
        pendingTrack = true;
        $native.fs.openmediafile('');
    }

    function trackChosen(json) {
        if (!pendingTrack) {
            return;
        }
        pendingTrack = false;
        if (!json) {
            return; // cancelled
        }
        var chosen;
        try {
            chosen = JSON.parse(json);
        } catch (e) {
            return;
        }
        openTrack(chosen.url, chosen.title);
    }

    function locate(seconds) {
        var playing = $native.player.status() === 1;
        $native.player.locate(Number(seconds));
        if (playing) {
            $native.player.play();
        }
        playerState();
    }

    function startRecording() {
        if ($native.recorder.status() === 2) {
            $native.recorder.record();
            recorderState();
            return;
        }
        fileDialogs.save('take', 'wav', function (path) {
            if (!/\.wav$/i.test(path)) {
                path += '.wav';
            }
            if (!$native.recorder.create(path, 4)) {
                $('#record-file').text('Cannot write ' + path);
                return;
            }
            $('#record-file').text(path);
            $native.recorder.record();
            recorderState();
        }, 'Record a take');
    }

    function attachEvents() {
        $native.fs.event.openmediafile = trackChosen;
        $native.player.event.stop = function () { playerState(); };
        $native.player.event.eof = function () {
            $('#practice-position').val(0);
            playerState();
        };
        $native.player.event.error = function () {
            showError('Playback stopped: the track could not be read, or the sound server went away.');
            playerState();
        };
        $native.recorder.event.stop = function (path) {
            $('#record-file').text(path ? 'Saved: ' + path : '-');
            recorderState();
        };
        $native.recorder.event.error = function (path) {
            $('#record-file').text('Writing ' + path + ' failed; the take so far is kept.');
            recorderState();
        };
    }

    function build() {
        $('#menu').append('<button class="menu-item" data-page="practice" role="tab">PRACTICE</button>');
        $('#page-area').append(SECTION);
        attachEvents();
        $('#practice-choose').on('click', chooseTrack);
        $('#practice-play').on('click', function () { $native.player.play(); playerState(); });
        $('#practice-pause').on('click', function () { $native.player.pause(); playerState(); });
        $('#practice-stop').on('click', function () { $native.player.stop(); playerState(); });
        $('#practice-position')
            .on('input', function () {
                seeking = true;
                showPosition($(this).val());
            })
            .on('change', function () {
                seeking = false;
                locate($(this).val());
            });
        $('#practice-volume').on('input change', function () {
            var v = Number($(this).val());
            showVolume(v);
            $native.player.volume(v / 100);
        });
        // The player outlives the page: the slider starts at the gain it has now.
        var gain = Math.round((Number($native.player.volume()) || 0) * 100);
        $('#practice-volume').val(gain);
        showVolume(gain);
        $('#record-start').on('click', startRecording);
        $('#record-pause').on('click', function () { $native.recorder.pause(); recorderState(); });
        $('#record-stop').on('click', function () { $native.recorder.stop(); recorderState(); });

        // The meters run only while the page shows, whoever selects it.
        var page = document.getElementById('page-practice');
        new MutationObserver(function () { visible(page.classList.contains('selected')); })
            .observe(page, { attributes: true, attributeFilter: ['class'] });
        document.addEventListener('visibilitychange', function () {
            visible(page.classList.contains('selected') && !document.hidden);
        });
    }

    return { build: build, openTrack: openTrack, clock: clock, meterShare: meterShare, fallTo: fallTo };
})();

$(function () {
    PracticePage.build();
});

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { PracticePage: PracticePage };
}
