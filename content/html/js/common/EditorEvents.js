// What the device logic tells the pages: a small publish-subscribe hub, so that pages can be
// built and rebuilt without the connection logic knowing them.
//   connection(state, endpoint)  state: "connecting", "connected", "disconnected", "offline"
//   writeEnabled(flag)           the patch write and clear buttons
//   patchWriting(flag)           a WRITE of the temporary patch began or ended
//   patchNumber(n), patchName(text), patchListChanged()
//   tuner(note, cents, inTune), battery(segments), wirelessController(flag), runningMode(mode)
//   closePopups(), cancelOperations(), leaveLibrarianEdit(), showMainPage(), devices(inputs, outputs)
//   pageShown(page)              a page was shown while the amplifier is connected
//   heldEdits(count, sent)       changes made while the amplifier was away: sent (and read back)
//                                when it came back, or not sent
var EditorEvents = (function () {
    var handlers = {};
    return {
        on: function (name, handler) {
            (handlers[name] = handlers[name] || new ObserverList()).add(handler);
        },
        off: function (name, handler) {
            if (handlers[name]) {
                handlers[name].remove(handler);
            }
        },
        emit: function (name) {
            var args = Array.prototype.slice.call(arguments, 1);
            if (handlers[name]) {
                handlers[name].each(function (h) { h.apply(null, args); });
            }
        }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { EditorEvents: EditorEvents };
}
