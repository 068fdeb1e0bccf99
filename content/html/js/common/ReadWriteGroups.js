// The write in groups of ReadWriteLogic (an export's or a restore's patches, one group read back
// before the next leaves), where a run is as a user would count it, and the stop at a boundary.

// A write in groups (the patches of an export or a restore): each group's data sets are sent and
// read back, with the resends of writeStart, before the next group's first data set leaves, so
// at any time at most one group can hold part old, part new data. groups: [{key, tasks}];
// hooks.start(key) runs before a group's first data set is queued, hooks.checked(key) once its
// read-back matched. After stopAfterGroup() the run ends at the next boundary with "stopped".
ReadWriteLogic.prototype.writeGroups = function (groups, msg, waitStop, hooks) {
    var list = groups.filter(function (g) { return g.tasks.length > 0; });
    var all = [];
    list.forEach(function (g) { all = all.concat(g.tasks); });
    if (!this.writeStart(all, msg, 0, waitStop, true)) {
        return false;
    }
    if (list.length === 0) {
        return true; // nothing to write: it ends as a write of no data sets does
    }
    var run = this.run;
    var at = 0;
    run.groups = list.map(function (g) {
        var tasks = run.tasks.slice(at, at + g.tasks.length);
        at += g.tasks.length;
        return { key: g.key, tasks: tasks };
    });
    run.group = 0;
    run.groupStarted = false;
    run.groupSent = 0;
    run.hooks = hooks || {};
    run.stopping = false;
    run.tasks = run.groups[0].tasks;
    return true;
};

// Ends a group write after the group now being written has been read back; answers whether a
// group write runs (other runs are not touched).
ReadWriteLogic.prototype.stopAfterGroup = function () {
    if (!this.busy || !this.run || !this.run.groups) {
        return false;
    }
    this.run.stopping = true;
    return true;
};

// Where a run is, as a user would count it: {doing: "reading" | "writing" | "checking", name
// ("user patch 14"), index (0-based), count, stopping}, or null when idle.
ReadWriteLogic.prototype.activity = function () {
    var run = this.run;
    if (!this.busy || !run) {
        return null;
    }
    if (run.groups) {
        var group = run.groups[Math.min(run.group, run.groups.length - 1)];
        return {
            doing: run.checking ? 'checking' : 'writing',
            key: group.key,
            name: ReadWriteLogic.groupName(group),
            index: run.group,
            count: run.groups.length,
            stopping: run.stopping,
            // data sets of the group sent so far (resends not counted), of its blocks
            sent: run.groupSent,
            blocks: group.tasks.length
        };
    }
    if (!run.names) {
        run.names = [];
        run.nameOf = run.tasks.map(function (t) {
            var name = ReadWriteLogic.blockName(t.address, true) || '';
            if (run.names.indexOf(name) < 0) {
                run.names.push(name);
            }
            return name;
        });
    }
    var at = Math.max(0, Math.min(run.index - 1, run.tasks.length - 1));
    var current = run.nameOf[at];
    return {
        doing: run.verify ? (run.checking ? 'checking' : 'writing') : 'reading',
        name: current,
        index: run.names.indexOf(current),
        count: run.names.length,
        stopping: false
    };
};

ReadWriteLogic.groupName = function (group) {
    return group && group.tasks.length ? ReadWriteLogic.blockName(group.tasks[0].address, true) : '';
};

// A group read back whole: the next one, the end, or the stop asked for.
ReadWriteLogic.prototype.nextGroup = function (run) {
    if (run.hooks.checked) {
        run.hooks.checked(run.groups[run.group].key);
        if (this.run !== run) {
            return;
        }
    }
    run.group++;
    if (run.group >= run.groups.length) {
        this.finishWrite(run);
        return;
    }
    if (run.stopping) {
        this.halt();
        this.notify(run.msg, 'stopped');
        return;
    }
    run.tasks = run.groups[run.group].tasks;
    run.index = 0;
    run.checking = false;
    run.resends = 0;
    run.groupStarted = false;
    run.groupSent = 0;
};
