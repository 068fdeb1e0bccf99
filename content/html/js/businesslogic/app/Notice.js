// A short line in the footer that says an action worked ("Backup saved to ..."). It goes by
// itself; a new notice replaces the one showing. Screen readers hear it through the page's
// status region (the footer line comes and goes, which a live region would not tell).
var Notice = (function () {
    var SHOW_MS = 6000;
    var timer = null;
    var last = '';

    function show(text) {
        last = text;
        var $notice = $('#notice');
        $notice.text(text).prop('hidden', false).addClass('shown');
        Announcer.say(text);
        if (timer !== null) {
            clearTimeout(timer);
        }
        timer = setTimeout(function () {
            timer = null;
            $notice.removeClass('shown').prop('hidden', true);
        }, SHOW_MS);
    }

    return {
        show: show,
        text: function () { return $('#notice').prop('hidden') ? '' : $('#notice').text(); },
        // The latest notice, also after it has gone.
        last: function () { return last; }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Notice: Notice };
}
