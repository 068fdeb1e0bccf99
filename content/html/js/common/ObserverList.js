// The listeners of one source (receivers of MIDI messages, observers of the parameter store or
// of an engine). Adding one twice has no effect; a listener removed while a call is under way is
// not called by it, and one added meanwhile waits for the next call.
function ObserverList() {
    this.items = [];
}

ObserverList.prototype.add = function (item) {
    if (this.items.indexOf(item) < 0) {
        this.items.push(item);
    }
};

ObserverList.prototype.remove = function (item) {
    var i = this.items.indexOf(item);
    if (i >= 0) {
        this.items.splice(i, 1);
    }
};

ObserverList.prototype.has = function (item) {
    return this.items.indexOf(item) >= 0;
};

// Calls call(item) for each listener, on a copy of the list.
ObserverList.prototype.each = function (call) {
    var list = this.items.slice();
    for (var i = 0; i < list.length; i++) {
        if (this.items.indexOf(list[i]) >= 0) {
            call(list[i]);
        }
    }
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ObserverList: ObserverList };
}
