// Large windows: the editing and settings pages grow with the window instead of leaving most
// of it empty, and the tabs, the patch list and the footer grow with them (--fit). The
// librarian keeps its size and shows more rows instead.
var PageFit = (function () {
    // The window the design is drawn for, in CSS pixels: the page area of 1080 x 560 beside the
    // patch list (220) and between the header and the footer (80), which grow by the same factor.
    var BASE_WIDTH = 1300;
    var BASE_HEIGHT = 640;
    // As large as a 4K screen at scale 1 needs to show the text at its designed size.
    var MAX = 3;
    var PAGES = '#page-editor, #page-tuner, #page-system, #page-rhythm, #page-footswitch, #page-battery, #page-device';

    function scale(width, height) {
        var s = Math.min(width / BASE_WIDTH, height / BASE_HEIGHT, MAX);
        // In steps, so that a resize by a few pixels does not redraw everything.
        return s <= 1 ? 1 : Math.floor(s * 20) / 20;
    }

    function update() {
        var s = scale(window.innerWidth, window.innerHeight);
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
