// The librarian's own undo and redo: moves, renames, deletes, marks, new livesets, imports. Each
// step is a pair of actions given by the librarian services (which keep what was deleted, so it
// comes back whole); while a step is taken back or forward nothing new is recorded.
function LibrarianHistory() {
    this.steps = [];
    this.position = 0;
    this.replaying = false;
    this.observers = new ObserverList();
    // How a step that could not be done is told (the footer's notice), handed in at start.
    this.notice = function () {};
}

LibrarianHistory.prototype.useNotice = function (show) {
    this.notice = show;
};

LibrarianHistory.LIMIT = 200;

// label: what the step did ("delete liveset \"Live 1\""); undo and redo answer false when the
// librarian cannot do them now (a liveset full, a write refused).
LibrarianHistory.prototype.record = function (label, undo, redo) {
    if (this.replaying) {
        return;
    }
    this.steps.length = this.position;
    this.steps.push({ label: label, undo: undo, redo: redo });
    if (this.steps.length > LibrarianHistory.LIMIT) {
        this.steps.shift();
    }
    this.position = this.steps.length;
    this.changed();
};

LibrarianHistory.prototype.canUndo = function () {
    return this.position > 0;
};

LibrarianHistory.prototype.canRedo = function () {
    return this.position < this.steps.length;
};

LibrarianHistory.prototype.nextUndo = function () {
    return this.canUndo() ? this.steps[this.position - 1].label : null;
};

LibrarianHistory.prototype.nextRedo = function () {
    return this.canRedo() ? this.steps[this.position].label : null;
};

// Runs a step's action; one that fails is dropped, so that it cannot block the older ones.
LibrarianHistory.prototype.run = function (index, action, what) {
    var step = this.steps[index];
    var ok = false;
    this.replaying = true;
    try {
        ok = step[action]() !== false;
    } finally {
        this.replaying = false;
    }
    if (!ok) {
        this.steps.splice(index, 1);
        if (index < this.position) {
            this.position--;
        }
        this.notice('Could not ' + what + ' ' + step.label);
    }
    return ok;
};

LibrarianHistory.prototype.undo = function () {
    if (!this.canUndo()) {
        return false;
    }
    var index = this.position - 1;
    var ok = this.run(index, 'undo', 'undo');
    if (ok) {
        this.position = index;
    }
    this.changed();
    return ok;
};

LibrarianHistory.prototype.redo = function () {
    if (!this.canRedo()) {
        return false;
    }
    var index = this.position;
    var ok = this.run(index, 'redo', 'redo');
    if (ok) {
        this.position = index + 1;
    }
    this.changed();
    return ok;
};

LibrarianHistory.prototype.reset = function () {
    this.steps = [];
    this.position = 0;
    this.changed();
};

LibrarianHistory.prototype.addObserver = function (observer) {
    this.observers.add(observer);
};

LibrarianHistory.prototype.changed = function () {
    var self = this;
    this.observers.each(function (o) { o.notify(self); });
};

var librarianHistory = new LibrarianHistory();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { LibrarianHistory: LibrarianHistory, librarianHistory: librarianHistory };
}
