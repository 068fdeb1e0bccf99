// Loads the layout export (item table and page layout) before the page is built. File URLs
// need the browser's permission to read files next to the page.
var _items = {};
(function () {
    var MISSING_LAYOUT = '<p>Chrome needs option "--allow-file-access-from-files"</p>';

    function readText(path) {
        var request = new XMLHttpRequest();
        try {
            request.open('GET', path, false);
            request.overrideMimeType('text/plain; charset=utf-8');
            request.send(null);
        } catch (e) {
            alert('Cannot read ' + path + ': ' + (e && e.message ? e.message : e));
            return '';
        }
        // File URLs answer with status 0.
        if (request.status !== 0 && request.status !== 200) {
            alert('Cannot read ' + path + ': ' + request.status);
            return '';
        }
        return request.responseText || '';
    }

    var itemText = readText('export/item.json');
    if (itemText) {
        try {
            _items = JSON.parse(itemText);
        } catch (e) {
            alert('Cannot read export/item.json: ' + e.message);
        }
    }
    var layout = readText('export/layout.div');

    $(function () {
        $('#layout-wrapper').append(layout ? layout : MISSING_LAYOUT);
    });
})();
