// Undo and redo of the user's edits of the temporary patch. A step holds the values before and
// after; taking it back or forward goes through the parameter store, so the amplifier gets the
// same data sets an edit would send. Changes from the amplifier never come here (only controls
// record), and a patch change or a read that replaces the temporary patch starts afresh.
function EditHistory(store) {
    this.store = store;
    this.steps = [];
    this.position = 0;
    this.gesture = null;
    this.last = null;
    this.observers = new ObserverList();
    // Whether the temporary patch at the start of the history was written (not edited).
    this.cleanStart = true;
    this.busy = function () { return false; };
}

// Changes of one parameter closer together than this are one step (wheel turns, held keys).
EditHistory.MERGE_MS = 600;
EditHistory.LIMIT = 500;

EditHistory.isTemporary = function (pid) {
    return String(pid).indexOf('PATCH%') === 0;
};

// A drag: every change until end() is one step, however long it takes.
EditHistory.prototype.begin = function (key) {
    this.gesture = { key: key, step: null };
};

EditHistory.prototype.end = function () {
    var g = this.gesture;
    this.gesture = null;
    if (g && g.step) {
        this.dropIfUnchanged(g.step);
    }
};

EditHistory.prototype.dropIfUnchanged = function (step) {
    var same = step.changes.every(function (c) { return c.before === c.after; });
    if (same && this.steps[this.position - 1] === step) {
        this.steps.splice(this.position - 1, 1);
        this.position--;
        this.last = null;
        this.changed();
    }
};

// A user's change of a parameter from `before` to `after` (decoded values).
EditHistory.prototype.record = function (pid, size, ofs, before, after) {
    if (!EditHistory.isTemporary(pid) || before === after) {
        return;
    }
    var now = Date.now();
    var step = null;
    var top = this.position > 0 ? this.steps[this.position - 1] : null;
    if (this.gesture && this.gesture.step && this.gesture.step === top) {
        step = top;
    } else if (!this.gesture && this.last && this.last.step === top && this.last.pid === pid &&
        now - this.last.time < EditHistory.MERGE_MS && top.changes.length === 1) {
        step = top;
    }
    if (step === null) {
        // A new edit after undos: what could have been redone is gone.
        this.steps.length = this.position;
        step = { changes: [] };
        this.steps.push(step);
        if (this.steps.length > EditHistory.LIMIT) {
            this.steps.shift();
        }
        this.position = this.steps.length;
        if (this.gesture) {
            this.gesture.step = step;
        }
    }
    var change = null;
    for (var i = 0; i < step.changes.length; i++) {
        if (step.changes[i].pid === pid) {
            change = step.changes[i];
        }
    }
    if (change === null) {
        step.changes.push({ pid: pid, size: size, ofs: ofs, before: before, after: after });
    } else {
        change.after = after;
    }
    this.last = { pid: pid, time: now, step: step };
    if (!this.gesture && change !== null && change.before === change.after) {
        this.dropIfUnchanged(step);
        return;
    }
    this.changed();
};

EditHistory.prototype.canUndo = function () {
    return this.position > 0 && !this.busy();
};

EditHistory.prototype.canRedo = function () {
    return this.position < this.steps.length && !this.busy();
};

EditHistory.prototype.apply = function (step, field) {
    var list = field === 'before' ? step.changes.slice().reverse() : step.changes;
    var store = this.store;
    list.forEach(function (c) { store.setValue(c.pid, c.size, c.ofs, c[field]); });
    this.last = null;
    this.gesture = null;
};

EditHistory.prototype.undo = function () {
    if (!this.canUndo()) {
        return false;
    }
    this.position--;
    this.apply(this.steps[this.position], 'before');
    this.changed();
    return true;
};

EditHistory.prototype.redo = function () {
    if (!this.canRedo()) {
        return false;
    }
    this.apply(this.steps[this.position], 'after');
    this.position++;
    this.changed();
    return true;
};

// Back to the state the history started from, as far as the user can tell.
EditHistory.prototype.atStart = function () {
    return this.position === 0;
};

EditHistory.prototype.reset = function (cleanStart) {
    this.steps = [];
    this.position = 0;
    this.gesture = null;
    this.last = null;
    this.cleanStart = cleanStart !== false;
    this.changed();
};

// The whole history, to be put back later (A/B keeps one for each side).
EditHistory.prototype.save = function () {
    return { steps: this.steps.slice(), position: this.position, cleanStart: this.cleanStart };
};

EditHistory.prototype.restore = function (saved) {
    this.steps = saved ? saved.steps.slice() : [];
    this.position = saved ? saved.position : 0;
    this.cleanStart = saved ? saved.cleanStart : false;
    this.gesture = null;
    this.last = null;
    this.changed();
};

EditHistory.prototype.addObserver = function (observer) {
    this.observers.add(observer);
};

EditHistory.prototype.changed = function () {
    var self = this;
    this.observers.each(function (o) { o.notify(self); });
};

// Where the temporary patch is replaced: a patch change, a read of it, a patch tried from the
// librarian. While such a read waits or runs, nothing is taken back (the read will replace it).
EditHistory.prototype.attach = function () {
    var self = this;
    var edited = function () { return typeof Pages !== 'undefined' && Pages.edited ? Pages.edited() : false; };
    EditorEvents.on('patchNumber', function () { self.reset(true); });
    EditorEvents.on('temporaryReplaced', function () { self.reset(false); });
    Editor.forSet('TempPatch').addObserver({
        notify: function (msg, arg) {
            if (msg === 'editor_read' && arg === 'end') {
                self.reset(!edited());
            }
        }
    });
    this.busy = function () {
        return readEditor.busy(0) || Editor.forSet('TempPatch').isRunning();
    };
};

var editHistory = typeof Parameter !== 'undefined' && Parameter ? new EditHistory(Parameter) : null;

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { EditHistory: EditHistory, editHistory: editHistory };
}
