// The amplifier's address map. The data lives in AddressMap.json, which tk30-virtual-amp reads
// too, so the editor and the simulator cannot drift apart; the page reads it synchronously like
// the layout export, before any script that builds the parameter image runs.
var AddressMapSource = (function () {
    if (typeof module !== 'undefined' && module.exports && typeof require === 'function') {
        return require('./AddressMap.json');
    }
    var request = new XMLHttpRequest();
    request.open('GET', 'js/config/AddressMap.json', false);
    request.overrideMimeType('application/json');
    request.send(null);
    if (request.status !== 0 && request.status !== 200) {
        throw new Error('js/config/AddressMap.json: ' + request.status);
    }
    return JSON.parse(request.responseText);
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { AddressMapSource: AddressMapSource };
}
