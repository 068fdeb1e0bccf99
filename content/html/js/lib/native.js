// The bridge library: wraps the host's $$ objects into $native, runs the event pump that the
// host wakes with window.$event.trigger(), and loads bundle scripts with $load.
(function (global) {
    'use strict';

    var SEPARATOR = '\f';
    var SALTED_MARKER = '53616C7465645F5F';

    function bridgeObject(module) {
        var object = global['$$' + module];
        if (!object) {
            throw new Error('no bridge object $$' + module);
        }
        return object;
    }

    // Trailing undefined arguments are left out, so the native side can tell "read" from
    // "write" forms by the argument count.
    function argumentList(args, from) {
        var list = Array.prototype.slice.call(args, from);
        while (list.length && list[list.length - 1] === undefined) {
            list.pop();
        }
        return list;
    }

    function call(module, method) {
        var object = bridgeObject(module);
        return object[method].apply(object, argumentList(arguments, 2));
    }

    // The variant for methods whose answer is of no interest ("send" and the like).
    function exec() {
        call.apply(null, arguments);
    }

    function callJSON(module, method, a, b) {
        var text = call(module, method, a, b);
        if (text === undefined || text === null || text === '') {
            return null;
        }
        return JSON.parse(text);
    }

    function jsonText(value) {
        if (value === undefined || value === null) {
            return undefined;
        }
        return typeof value === 'string' ? value : JSON.stringify(value);
    }

    function events() {
        var table = {};
        for (var i = 0; i < arguments.length; i++) {
            table[arguments[i]] = null;
        }
        return table;
    }

    function midiPort(module, direction) {
        return {
            endpoints: function () {
                return callJSON(module, direction + 'endpoints') || [];
            },
            connect: function (endpoint) {
                exec(module, direction + 'connect', jsonText(endpoint));
            },
            disconnect: function (endpoint) {
                exec(module, direction + 'disconnect', jsonText(endpoint));
            }
        };
    }

    function midixPort(direction) {
        return {
            endpoints: function () {
                return callJSON('midix', direction + 'endpoints') || [];
            },
            connect: function (cid, endpoint) {
                exec('midix', direction + 'connect', cid, jsonText(endpoint));
            },
            disconnect: function (cid, endpoint) {
                exec('midix', direction + 'disconnect', cid, jsonText(endpoint));
            }
        };
    }

    function cipher(prefix) {
        // An empty key means the host's built-in one: pass no key argument then.
        return {
            encrypt: function (data, key) {
                return call('security', prefix + 'encrypt', data, key ? key : undefined);
            },
            decrypt: function (data, key) {
                return call('security', prefix + 'decrypt', data, key ? key : undefined);
            }
        };
    }

    var $native = {
        app: {
            ready: function () { exec('app', 'ready'); },
            startevent: function (enable) { exec('app', 'startevent', !!enable); },
            getevent: function () { return call('app', 'getevent'); },
            storage: function (text) { return call('app', 'storage', text); },
            storage2: function (key, text) { return call('app', 'storage2', key, text); },
            clipboard: function (text) { return call('app', 'clipboard', text); },
            importfile: function (filter) { exec('app', 'importfile', jsonText(filter)); },
            exportfile: function (path) { exec('app', 'exportfile', path); },
            control: function (text) { exec('app', 'control', text); },
            exit: function () { exec('app', 'exit'); },
            event: events('command')
        },
        midi: {
            input: midiPort('midi', 'in'),
            output: midiPort('midi', 'out'),
            send: function (message) { exec('midi', 'send', message); },
            panel: function () { exec('midi', 'panel'); },
            // "ALSA", "JACK", "PipeWire", or '' while no MIDI system is reachable.
            // A host without the method answers '' too.
            server: function () {
                return typeof bridgeObject('midi').server === 'function' ? call('midi', 'server') || '' : '';
            },
            event: events('message', 'changed', 'connectfailed', 'error')
        },
        midix: {
            client: function (count) { exec('midix', 'client', count); },
            input: midixPort('in'),
            output: midixPort('out'),
            send: function (cid, message) { exec('midix', 'send', cid, message); },
            thru: function (cid, enable) { exec('midix', 'thru', cid, !!enable); },
            panel: function () { exec('midix', 'panel'); },
            event: events('message', 'changed', 'connectfailed', 'error')
        },
        tgif: {
            // One argument fewer reads the value.
            buffer: function (size) { return call('tgif', 'buffer', size); },
            param: function (id, value) { return call('tgif', 'param', id, value); },
            send: function (message) { exec('tgif', 'send', message); },
            thru: function (enable) { exec('tgif', 'thru', !!enable); },
            event: events()
        },
        player: {
            open: function (path) { return call('player', 'open', path); },
            play: function () { exec('player', 'play'); },
            pause: function () { exec('player', 'pause'); },
            stop: function () { exec('player', 'stop'); },
            locate: function (time) { exec('player', 'locate', time); },
            volume: function (gain) { return call('player', 'volume', gain); },
            file: function () { return call('player', 'file'); },
            status: function () { return call('player', 'status'); },
            channels: function () { return call('player', 'channels'); },
            peakpower: function (channel) { return call('player', 'peakpower', channel); },
            time: function () { return call('player', 'time'); },
            totaltime: function () { return call('player', 'totaltime'); },
            // true: through the network amplifier's link; false or none: the local sound
            // device. Answers nothing.
            output: function (network) { exec('player', 'output', !!network); },
            event: events('eof', 'stop', 'error')
        },
        recorder: {
            create: function (path, format) { return call('recorder', 'create', path, format); },
            record: function () { exec('recorder', 'record'); },
            pause: function () { exec('recorder', 'pause'); },
            stop: function () { exec('recorder', 'stop'); },
            volume: function (gain) { return call('recorder', 'volume', gain); },
            file: function () { return call('recorder', 'file'); },
            status: function () { return call('recorder', 'status'); },
            channels: function () { return call('recorder', 'channels'); },
            peakpower: function (channel) { return call('recorder', 'peakpower', channel); },
            time: function () { return call('recorder', 'time'); },
            // As the player's output: true records from the network amplifier.
            input: function (network) { exec('recorder', 'input', !!network); },
            event: events('stop', 'error')
        },
        vorlo: {
            discovery: function () { exec('vorlo', 'discovery'); },
            connect: function (device) { exec('vorlo', 'connect', jsonText(device)); },
            disconnect: function () { exec('vorlo', 'disconnect'); },
            device: function () { return callJSON('vorlo', 'device'); },
            send: function (message) { exec('vorlo', 'send', message); },
            inputmode: function (mode) { exec('vorlo', 'inputmode', mode); },
            timeout: function (seconds) { return call('vorlo', 'timeout', seconds); },
            keepalive: function (count) { return call('vorlo', 'keepalive', count); },
            event: events('found', 'connected', 'connectfailed', 'closed', 'error', 'message')
        },
        http: {
            download: function (url, path) { return call('http', 'download', url, path || undefined); },
            upload: function (url, path) { return call('http', 'upload', url, path); },
            cancel: function (id) { exec('http', 'cancel', id); },
            event: events('progress', 'completed', 'error')
        },
        tcpip: {
            connect: function (address, port) { return call('tcpip', 'connect', address, port); },
            close: function (fd) { exec('tcpip', 'close', fd); },
            write: function (fd, data) { exec('tcpip', 'write', fd, data); },
            event: events('read', 'closed')
        },
        netservice: {
            search: function (type) { return call('netservice', 'search', type); },
            stop: function () { exec('netservice', 'stop'); },
            event: events()
        },
        fs: {
            separator: function () { return call('fs', 'separator'); },
            path: function (where) { return call('fs', 'path', where); },
            volumes: function () { return callJSON('fs', 'volumes') || []; },
            contents: function (folder, extension) { return callJSON('fs', 'contents', folder, extension) || []; },
            stat: function (path) { return callJSON('fs', 'stat', path); },
            exec: function (target) { exec('fs', 'exec', target); },
            mkdir: function (folder) { exec('fs', 'mkdir', folder); },
            unlink: function (path) { exec('fs', 'unlink', path); },
            copy: function (from, to) { exec('fs', 'copy', from, to); },
            move: function (from, to) { exec('fs', 'move', from, to); },
            unzip: function (archive, folder) { exec('fs', 'unzip', archive, folder); },
            readString: function (file) { return call('fs', 'readString', file); },
            readData: function (file, options) { return call('fs', 'readData', file, jsonText(options)); },
            writeString: function (file, text) { exec('fs', 'writeString', file, text); },
            writeData: function (file, data) { exec('fs', 'writeData', file, data); },
            appendString: function (file, text) { exec('fs', 'appendString', file, text); },
            appendData: function (file, data) { exec('fs', 'appendData', file, data); },
            openfilename: function (filter, title) { exec('fs', 'openfilename', jsonText(filter), title); },
            savefilename: function (name, extension, title) { exec('fs', 'savefilename', name, extension, title); },
            unmount: function (path) { exec('fs', 'unmount', path); },
            openmediafile: function (folder) { exec('fs', 'openmediafile', folder); },
            importmediafile: function (file) { exec('fs', 'importmediafile', file); },
            deletemediafile: function (file) { return call('fs', 'deletemediafile', file); },
            mediafileinfo: function (file) { return call('fs', 'mediafileinfo', file); },
            event: events('openfilename', 'savefilename', 'openmediafile', 'unmounted',
                'unmountfailed', 'importmediafile')
        },
        security: {
            kiv: function (salt) { return call('security', 'kiv', salt); },
            uuidgen: function () { return call('security', 'uuidgen'); },
            md5: function (data) { return call('security', 'md5', data); },
            encipher: function (text) { return call('security', 'encipher', text); },
            decipher: function (data) { return call('security', 'decipher', data); },
            aes: cipher('aes'),
            des: cipher('des'),
            event: events()
        },
        ble: {
            scanstart: function () { exec('ble', 'scanstart'); },
            scanstop: function () { exec('ble', 'scanstop'); },
            connect: function (id) { exec('ble', 'connect', id); },
            disconnect: function (id) { exec('ble', 'disconnect', id); },
            discover: function (id) { exec('ble', 'discover', id); },
            properties: function (id) { return callJSON('ble', 'properties', id); },
            notify: function (id, value) { exec('ble', 'notify', id, value); },
            read: function (id) { exec('ble', 'read', id); },
            write: function (id, data) { exec('ble', 'write', id, data); },
            writewithoutresponse: function (id, data) { exec('ble', 'writewithoutresponse', id, data); },
            event: events('connectfailed', 'connected', 'disconnected', 'found', 'read')
        },
        notification: {
            token: function () { return call('notification', 'token'); },
            badge: function (count) { return call('notification', 'badge', count); },
            event: events()
        },
        recognizer: {
            start: function (options) { exec('recognizer', 'start', jsonText(options)); },
            stop: function () { exec('recognizer', 'stop'); },
            event: events('error', 'result')
        },
        barcode: {
            read: function () { exec('barcode', 'read'); },
            event: events('read')
        },
        sh: {
            exec: function (argv) { return call('sh', 'exec', jsonText(argv)); },
            kill: function (pid) { exec('sh', 'kill', pid); },
            event: events('stdout')
        },
        util: {
            bytes: function (text) { return call('util', 'bytes', text); },
            text: function (data) { return call('util', 'text', data); },
            event: events()
        }
    };

    // The fields of an event string, as split() gives them. A long text (a tcpip read of
    // 256 KB) is cut with indexOf, which costs the page a sixth of what split() takes for it;
    // short ones split faster.
    var LONG_TEXT = 4096;

    function fieldsOf(text) {
        if (text.length < LONG_TEXT) {
            return text.split(SEPARATOR);
        }
        var fields = [];
        var from = 0;
        for (var at = text.indexOf(SEPARATOR); at >= 0; at = text.indexOf(SEPARATOR, from)) {
            fields.push(text.substring(from, at));
            from = at + 1;
        }
        fields.push(text.substring(from));
        return fields;
    }

    // Splits one event string and calls $native.<module>.event.<type>; unknown ones are dropped.
    function dispatch(text) {
        var fields = fieldsOf(String(text));
        var entry = $native[fields[0]];
        var handler = entry && entry.event ? entry.event[fields[1]] : undefined;
        if (typeof handler !== 'function') {
            return false;
        }
        handler.apply(entry.event, fields.slice(2));
        return true;
    }

    // A drain gives the page its turn (input, timers, scripts of its own, drawing) after this
    // long and goes on from a new task, so a flood of events cannot hold the page.
    var PUMP_SLICE_MS = 50;

    // Drains the host's queue until it comes back empty. A handler that throws must not end the
    // drain, and a drain that yields must go on by itself: the host wakes the page again only
    // once the queue has been seen empty.
    function pump() {
        var end = Date.now() + PUMP_SLICE_MS;
        for (;;) {
            if (Date.now() >= end) {
                global.setTimeout(pump, 0);
                return;
            }
            var text = bridgeObject('app').getevent();
            if (!text) {
                return;
            }
            try {
                dispatch(text);
            } catch (e) {
                if (global.console) {
                    global.console.error('event handler failed: ' + text.split(SEPARATOR).slice(0, 2).join(' '), e);
                }
            }
        }
    }

    var hostDriven = !!(global.$$app && global.$$app.startevent);

    var $event = {
        start: function () {
            if (!hostDriven) {
                return;
            }
            global.$$app.startevent(true);
            if (global.addEventListener) {
                // Only when the page really goes: "beforeunload" also comes before a download
                // or a cancelled navigation, after which the page stays and needs its events.
                global.addEventListener('pagehide', function () {
                    global.$$app.startevent(false);
                });
                global.addEventListener('pageshow', function (e) {
                    if (e.persisted) {
                        global.$$app.startevent(true);
                    }
                });
            }
        },
        trigger: function () {
            global.setTimeout(pump, 0);
        },
        pump: pump,
        dispatch: dispatch
    };

    function resolveBundlePath(url) {
        var base = global.document ? global.document.baseURI : global.location.href;
        var resolved = new URL(url, base);
        return decodeURIComponent(resolved.pathname);
    }

    function report(message) {
        if (global.alert) {
            global.alert(message);
        }
    }

    // Loads a bundle script, plain or in the salted AES format, and runs it in the page.
    function $load(url) {
        try {
            var data = $native.fs.readData(resolveBundlePath(url));
            if (data.toUpperCase().indexOf(SALTED_MARKER) === 0) {
                var salt = data.substr(16, 16);
                var cipherText = data.substr(32);
                data = $native.security.aes.decrypt(cipherText, $native.security.kiv(salt));
                if (data === '' && cipherText !== '') {
                    throw new Error('cannot decrypt ' + url);
                }
            }
            var script = global.document.createElement('script');
            script.text = $native.util.text(data);
            global.document.head.appendChild(script);
            return true;
        } catch (e) {
            report('$load ' + url + ': ' + (e && e.message ? e.message : e));
            return false;
        }
    }

    global.$native = $native;
    global.$event = $event;
    global.$load = $load;

    if (typeof module !== 'undefined' && module.exports) {
        module.exports = { $native: $native, $event: $event, $load: $load, argumentList: argumentList };
    }
// The page's window, or the global object where the tests run the library without one.
})(typeof window !== 'undefined' ? window : globalThis);
