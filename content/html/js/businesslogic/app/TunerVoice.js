// The tuner in words for a screen reader ("A, 3 cents flat", "A, in tune") and beside its
// light. The amplifier reports many times a second; the words are told at most once a second
// and only when they change, so speech keeps up with the string instead of queueing behind it.
var TunerVoice = (function () {
    var CALM_MS = 1000;
    var spoken = '';
    var spokenAt = -Infinity;
    var waiting = null;
    var timer = null;

    function noteWords(name) {
        return String(name).replace('#', ' sharp');
    }

    // status: { note, name, cents, inTune } as the amplifier's tuner reports it.
    function words(status, centsText) {
        if (!status || status.note === 0) {
            return 'no note';
        }
        if (status.inTune) {
            return noteWords(status.name) + ', in tune';
        }
        var whole = Math.abs(Number(centsText(status.cents)) || 0);
        if (whole === 0) {
            return noteWords(status.name) + ', in tune';
        }
        return noteWords(status.name) + ', ' + whole + (whole === 1 ? ' cent ' : ' cents ') +
            (status.cents < 0 ? 'flat' : 'sharp');
    }

    // The short word beside the light, so the light is not told by its colour alone.
    function lightWord(status) {
        if (!status || status.note === 0) {
            return '-';
        }
        return status.inTune ? 'IN TUNE' : status.cents < 0 ? 'FLAT' : 'SHARP';
    }

    function speak(text) {
        spoken = text;
        spokenAt = Date.now();
        var region = document.getElementById('tuner-voice');
        if (region) {
            Announcer.sayIn(region, text);
        }
    }

    function tell(text) {
        waiting = text;
        if (timer !== null) {
            return;
        }
        var wait = spokenAt + CALM_MS - Date.now();
        if (wait <= 0) {
            waiting = null;
            if (text !== spoken) {
                speak(text);
            }
            return;
        }
        timer = setTimeout(function () {
            timer = null;
            var next = waiting;
            waiting = null;
            if (next !== null && next !== spoken) {
                speak(next);
            }
        }, wait);
    }

    function show(status, centsText) {
        $('#tuner-state').text(lightWord(status));
        tell(words(status, centsText));
    }

    return {
        show: show,
        words: words,
        lightWord: lightWord,
        spoken: function () { return spoken; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { TunerVoice: TunerVoice };
}
