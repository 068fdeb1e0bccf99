// The app storage object kept by the host as one JSON text. Empty or broken text counts as
// an empty object; every change reads the object, changes one key and writes it all back.
var appStorage = {
    read: function () {
        var text = '';
        try {
            text = $native.app.storage();
        } catch (e) {
            text = '';
        }
        if (!text) {
            return {};
        }
        try {
            var value = JSON.parse(text);
            return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
        } catch (e) {
            return {};
        }
    },
    get: function (key) {
        var value = this.read()[key];
        return value === undefined ? null : value;
    },
    set: function (key, value) {
        var object = this.read();
        object[key] = value;
        $native.app.storage(JSON.stringify(object));
    },
    // A random identifier in the 8-4-4-4-12 form, made once and kept.
    guid: function () {
        var stored = this.get('guid');
        if (typeof stored === 'string' && /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/.test(stored)) {
            return stored;
        }
        var bytes = new Uint8Array(16);
        crypto.getRandomValues(bytes);
        var hex = '';
        for (var i = 0; i < bytes.length; i++) {
            hex += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16).toUpperCase();
        }
        var id = hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
            hex.substr(16, 4) + '-' + hex.substr(20, 12);
        this.set('guid', id);
        return id;
    },
    // Stores the running version; answers how it compares with the one that ran before.
    recordVersion: function (version) {
        var previous = this.get('appVersion');
        this.set('appVersion', version);
        return compareVersion(previous, version);
    }
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { appStorage: appStorage };
}
