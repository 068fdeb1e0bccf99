// One read set of the editor (ProductSetting.editor): the temporary patch, the system settings
// or the patch names. Reads fill the parameter image through the routing of the data sets.
function Editor(config) {
    ReadWriteLogic.call(this, config);
}

Editor.prototype = Object.create(ReadWriteLogic.prototype);
Editor.prototype.constructor = Editor;

Editor.instances = {};

// The editor of a read set, by its name or its index in ProductSetting.editor.
Editor.forSet = function (set) {
    var name = typeof set === 'number' ? ProductSetting.editor[set] : set;
    if (!EditorSetting.hasOwnProperty(name) || !EditorSetting[name].blocks) {
        throw new Error('no read set ' + set);
    }
    if (!Editor.instances.hasOwnProperty(name)) {
        Editor.instances[name] = new Editor(EditorSetting[name]);
    }
    return Editor.instances[name];
};

Editor.prototype.blocks = function () {
    return this.config.blocks;
};

Editor.prototype.read = function () {
    return this.readStart(ReadWriteLogic.readTasks(this.blocks()), 'editor_read');
};

Editor.prototype.sync = function () {
    return this.writeStart(ReadWriteLogic.writeTasks(this.blocks()), 'editor_sync', 0, ProductSetting.waitStop);
};

Editor.prototype.cancel = function () {
    var running = this.isRunning();
    this.abort();
    if (running) {
        this.notify('editor_cancel', null);
    }
};

// {bid: [byte texts]} of the set's blocks.
Editor.prototype.toJSON = function () {
    var out = {};
    this.blocks().forEach(function (bid) {
        out[bid] = Parameter.getblock(bid).data.slice();
    });
    return out;
};

// The text of toJSON; blocks it lacks keep their image. Throws on text that is not JSON.
Editor.prototype.load = function (text) {
    var data = typeof text === 'string' ? JSON.parse(text) : text;
    if (!data || typeof data !== 'object') {
        throw new Error('not an editor image');
    }
    this.blocks().forEach(function (bid) {
        if (Array.isArray(data[bid])) {
            Parameter.setdata(bid, Parameter.fit(bid, data[bid]));
        }
    });
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Editor: Editor };
}
