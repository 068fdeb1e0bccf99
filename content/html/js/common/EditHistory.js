// Undo and redo of the user's edits: of the temporary patch, and of the amplifier's settings
// (SYSTEM, RHYTHM and the common settings). A step holds the values before and after; taking it
// back or forward goes through the parameter store, so the amplifier gets the same data sets an
// edit would send. Changes from the amplifier never come here (only controls record).
//
// The two kinds of step touch different addresses, so one never depends on the other and each
// kind can be dropped or swapped on its own: a patch change or a read that replaces the
// temporary patch drops the patch steps (the settings steps stay), a read of the settings at a
// connect or a RESTORE drops the settings steps, and A/B swaps only the patch steps. The steps
// kept are put back in the order they were made (each has a number), applied ones first.
function EditHistory(store) {
    this.store = store;
    this.editedMark = null;
    this.steps = [];
    this.position = 0;
    this.gesture = null;
    this.last = null;
    this.made = 0;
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

// 'patch', 'settings', or null for what is not recorded: the patch number and the panel lock
// (SETUP), the rhythm's PLAY (a transport, not a setting), the panel's name.
EditHistory.kindOf = function (pid) {
    var text = String(pid);
    if (EditHistory.isTemporary(text)) {
        return 'patch';
    }
    if (text.indexOf('SYSTEM%') === 0 || text.indexOf('TEMP_COM%COM%') === 0) {
        return 'settings';
    }
    return null;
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
    var kind = EditHistory.kindOf(pid);
    if (kind === null || before === after) {
        return;
    }
    var now = Date.now();
    var step = null;
    var top = this.position > 0 ? this.steps[this.position - 1] : null;
    if (this.gesture && this.gesture.step && this.gesture.step === top && top.kind === kind) {
        step = top;
    } else if (!this.gesture && this.last && this.last.step === top && this.last.pid === pid &&
        now - this.last.time < EditHistory.MERGE_MS && top.changes.length === 1) {
        step = top;
    }
    if (step === null) {
        // A new edit after undos: what could have been redone is gone.
        this.steps.length = this.position;
        step = { changes: [], kind: kind, seq: ++this.made };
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

// The temporary patch as the history found it: no patch step is applied.
EditHistory.prototype.patchAtStart = function () {
    return !this.steps.slice(0, this.position).some(function (s) { return s.kind === 'patch'; });
};

// The steps of one kind: {applied, undone}, each in the order they were made.
EditHistory.prototype.part = function (kind) {
    var of = function (s) { return s.kind === kind; };
    return { applied: this.steps.slice(0, this.position).filter(of), undone: this.steps.slice(this.position).filter(of) };
};

// The history made of two parts, one of each kind.
EditHistory.prototype.compose = function (patch, settings) {
    var bySeq = function (a, b) { return a.seq - b.seq; };
    var applied = patch.applied.concat(settings.applied).sort(bySeq);
    this.steps = applied.concat(patch.undone.concat(settings.undone).sort(bySeq));
    this.position = applied.length;
    this.gesture = null;
    this.last = null;
};

var NO_STEPS = { applied: [], undone: [] };

// The temporary patch replaced: its steps go, the settings steps stay.
EditHistory.prototype.reset = function (cleanStart) {
    this.compose(NO_STEPS, this.part('settings'));
    this.cleanStart = cleanStart !== false;
    this.changed();
};

// The settings replaced (read at a connect, RESTORE): their steps go.
EditHistory.prototype.resetSettings = function () {
    this.compose(this.part('patch'), NO_STEPS);
    this.changed();
};

// The temporary patch's steps, to be put back later (A/B keeps them for each side).
EditHistory.prototype.save = function () {
    return { patch: this.part('patch'), cleanStart: this.cleanStart };
};

EditHistory.prototype.restore = function (saved) {
    this.compose(saved ? saved.patch : NO_STEPS, this.part('settings'));
    this.cleanStart = saved ? saved.cleanStart : false;
    this.changed();
};

// The page's EDITED mark ({edited()}), handed in at start; without a page nothing is edited.
EditHistory.prototype.useEditedMark = function (mark) {
    this.editedMark = mark;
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
    var edited = function () { return self.editedMark ? self.editedMark.edited() : false; };
    EditorEvents.on('patchNumber', function () { self.reset(true); });
    EditorEvents.on('temporaryReplaced', function () { self.reset(false); });
    EditorEvents.on('settingsReplaced', function () { self.resetSettings(); });
    Editor.forSet('TempPatch').addObserver({
        notify: function (msg, arg) {
            if (msg === 'editor_read' && arg === 'end') {
                self.reset(!edited());
            }
        }
    });
    Editor.forSet('System').addObserver({
        notify: function (msg, arg) {
            if (msg === 'editor_read' && arg === 'end') {
                self.resetSettings();
            }
        }
    });
    this.busy = function () {
        return readEditor.busy(0) || Editor.forSet('TempPatch').isRunning();
    };
};

var editHistory = new EditHistory(Parameter);

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { EditHistory: EditHistory, editHistory: editHistory };
}
