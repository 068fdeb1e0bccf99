// Large windows: the editing and settings pages grow with the window instead of leaving most
// of it empty. The librarian keeps its size and shows more rows instead.
var PageFit = (function () {
    // The page area the pages are drawn for, in CSS pixels.
    var BASE_WIDTH = 1080;
    var BASE_HEIGHT = 560;
    var MAX = 1.6;
    var PAGES = '#page-editor, #page-tuner, #page-system, #page-rhythm, #page-footswitch, #page-battery, #page-device';

    function scale(width, height) {
        var s = Math.min(width / BASE_WIDTH, height / BASE_HEIGHT, MAX);
        // In steps, so that a resize by a few pixels does not redraw everything.
        return s <= 1 ? 1 : Math.floor(s * 20) / 20;
    }

    function update() {
        var area = document.getElementById('page-area');
        if (!area) {
            return;
        }
        var s = scale(area.clientWidth, area.clientHeight);
        if (String(s) !== document.documentElement.style.getPropertyValue('--fit')) {
            document.documentElement.style.setProperty('--fit', String(s));
        }
    }

    function attach() {
        $(PAGES).addClass('fit');
        $(window).on('resize', update);
        update();
    }

    return { attach: attach, update: update, scale: scale };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { PageFit: PageFit };
}
