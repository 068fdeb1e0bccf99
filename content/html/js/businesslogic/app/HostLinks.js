// The owner's manual and the licences travel in the bundle (doc/ beside the page; the build
// makes them from the README, the manual pages and the packages' own licence files) and open
// in the desktop's handler for web pages. Only these pages of the bundle are ever handed on.
var HostLinks = (function () {
    var PAGES = {
        manual: 'doc/manual.html',
        // Linux needs no driver for the amplifier: DEVICE NOT FOUND offers this section instead.
        troubleshooting: 'doc/manual.html#troubleshooting',
        licences: 'doc/licences.html'
    };

    // The page's file URL, from the address of the page that asks.
    function address(name, pageAddress) {
        return new URL(PAGES[name], pageAddress).href;
    }

    // Answers whether `name` is one of the pages.
    function open(name) {
        if (!Object.prototype.hasOwnProperty.call(PAGES, name)) {
            return false;
        }
        $native.fs.exec(address(name, window.location.href));
        return true;
    }

    // Buttons with data-link="manual" (or another page's name) open that page.
    function attach() {
        $(document).on('click', '[data-link]', function () {
            open($(this).attr('data-link'));
        });
    }

    return { PAGES: PAGES, address: address, open: open, attach: attach };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { HostLinks: HostLinks };
}
