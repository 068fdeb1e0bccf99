// The bulk read and write engine. Reads go one request at a time (the next leaves at the first
// tick after a reply); writes are paced by the send queue. Progress, "end", "timeout" and (a
// write the amplifier did not keep) "mismatch" and (a group write stopped at a boundary)
// "stopped" all reach the observers through notify(msg, arg), so callers handle one stream of
// outcomes.
function ReadWriteLogic(config) {
    this.config = config || {};
    this.observers = new ObserverList();
    this.timer = null;
    this.stopTimer = null;
    this.busy = false;
    this.run = null;
}

ReadWriteLogic.TICK_MS = 10;

// Told notify(engine, busy) whenever an engine starts or ends a run, and (engine null) when a
// read of the editor is queued or given up (readEditor): whoever needs an idle line follows
// the engines here instead of polling them.
ReadWriteLogic.activity = new ObserverList();

ReadWriteLogic.changed = function (engine, busy) {
    ReadWriteLogic.activity.each(function (o) { o.notify(engine, busy); });
};

ReadWriteLogic.prototype.isRunning = function () {
    return this.busy;
};

ReadWriteLogic.prototype.addObserver = function (observer) {
    this.observers.add(observer);
};

ReadWriteLogic.prototype.removeObserver = function (observer) {
    this.observers.remove(observer);
};

ReadWriteLogic.prototype.notify = function (msg, arg) {
    this.observers.each(function (o) { o.notify(msg, arg); });
};

ReadWriteLogic.prototype.begin = function (tick) {
    var self = this;
    this.busy = true;
    this.tick = tick;
    this.timer = setInterval(function () { tick.call(self); }, ReadWriteLogic.TICK_MS);
    ReadWriteLogic.changed(this, true);
};

ReadWriteLogic.prototype.halt = function () {
    if (this.timer !== null) {
        clearInterval(this.timer);
        this.timer = null;
    }
    if (this.stopTimer !== null) {
        clearTimeout(this.stopTimer);
        this.stopTimer = null;
    }
    var was = this.busy;
    this.busy = false;
    this.run = null;
    if (was) {
        ReadWriteLogic.changed(this, false);
    }
};

ReadWriteLogic.prototype.percent = function () {
    return Math.floor(this.run.index * 100 / this.run.tasks.length);
};

// tasks: [{address, size}] with linear addresses. With next, no progress is reported and next
// runs instead of the "end" notice.
ReadWriteLogic.prototype.readStart = function (tasks, msg, next) {
    if (this.busy) {
        return false;
    }
    this.run = { tasks: tasks.slice(), index: 0, msg: msg, next: next, waiting: null };
    this.begin(this.readTick);
    return true;
};

// Sends one request of the run and waits for its reply; reply(data) runs with the data first.
ReadWriteLogic.prototype.request = function (run, address, size, reply) {
    var wait = { since: Date.now(), address: address, received: 0 };
    this.last = { address: address, doing: run.checking ? 'reading back' : 'reading' };
    var self = this;
    run.waiting = wait;
    midiController.rq1(address, size, function (data) {
        // A reply for a run that was aborted meanwhile changes nothing here.
        if (self.run === run && run.waiting === wait) {
            wait.received = String(data).length / 2;
            wait.address += wait.received;
            run.waiting = null;
            if (reply) {
                reply(String(data).toUpperCase());
            }
            // The next request goes out with the reply rather than a tick later: on a busy
            // page every timer hop can cost a frame.
            setTimeout(function () {
                if (self.run === run && run.waiting === null && self.timer !== null) {
                    self.tick.call(self);
                }
            }, 0);
        }
        return false;
    }, run);
};

// True (after aborting and notifying "timeout") when the reply waited for is overdue.
ReadWriteLogic.prototype.overdue = function (run) {
    if (Date.now() - run.waiting.since > ProductSetting.timeout * 1000) {
        this.abort();
        this.notify(run.msg, 'timeout');
        return true;
    }
    return false;
};

ReadWriteLogic.prototype.readTick = function () {
    var run = this.run;
    if (run.waiting !== null) {
        this.overdue(run);
        return;
    }
    if (run.index >= run.tasks.length) {
        if (typeof run.next === 'function') {
            this.halt();
            run.next();
        } else {
            this.stop(run.msg);
        }
        return;
    }
    var task = run.tasks[run.index++];
    if (typeof run.next !== 'function') {
        this.notify(run.msg, this.percent());
        if (this.run !== run) {
            return; // an observer stopped or restarted the engine
        }
    }
    this.request(run, task.address, task.size);
};

// A written block is read back and compared this many times more after a resend.
ReadWriteLogic.RESENDS = 2;

// tasks: [{address, data[, wait]}]; wait is the default pause after each task, waitStop the
// pause between the last data set and the "end" notice. With verify, every data set is read
// back when all are sent; one the amplifier does not hold is sent again (RESENDS times at
// most), and when it still differs the run ends with "mismatch" (failures() tells which).
// Data sets are not answered, so this is the only way to know that none was lost.
ReadWriteLogic.prototype.writeStart = function (tasks, msg, wait, waitStop, verify) {
    if (this.busy) {
        return false;
    }
    var list = tasks.map(function (t) {
        return { address: t.address, data: (Array.isArray(t.data) ? t.data.join('') : String(t.data)).toUpperCase(), wait: t.wait };
    });
    this.failed = [];
    this.run = {
        tasks: list, index: 0, msg: msg, wait: wait || 0, waitStop: waitStop || 0, until: 0,
        verify: !!verify, checking: false, checks: [], differ: [], resends: 0, waiting: null,
        // Progress counts data sets and read-backs alike, with the resends added as they come.
        done: 0, total: list.length * (verify ? 2 : 1), shown: 0
    };
    this.begin(this.writeTick);
    return true;
};

// Only the read-back of a write: tasks [{address, data}] the amplifier should hold (written by
// a command of its own); a block that differs is sent as a data set, as after writeStart.
ReadWriteLogic.prototype.verifyStart = function (tasks, msg) {
    if (!this.writeStart(tasks, msg, 0, 0, true)) {
        return false;
    }
    this.run.index = this.run.tasks.length;
    this.run.total = this.run.tasks.length;
    return true;
};

// The blocks that still differed after the resends of the last write run: [{address, data}].
ReadWriteLogic.prototype.failures = function () {
    return (this.failed || []).slice();
};

ReadWriteLogic.prototype.step = function (run) {
    run.done++;
    var percent = run.total > 0 ? Math.floor(run.done * 100 / run.total) : 100;
    run.shown = Math.max(run.shown, Math.min(100, percent));
    this.notify(run.msg, run.shown);
    return this.run === run;
};

ReadWriteLogic.prototype.writeTick = function () {
    var run = this.run;
    if (run.checking) {
        this.checkTick(run);
        return;
    }
    if (!midiController.fifoIsEmpty() || Date.now() < run.until) {
        return;
    }
    if (run.index >= run.tasks.length) {
        if (run.verify) {
            run.checking = true;
            run.checks = run.tasks;
            run.index = 0;
            run.differ = [];
            this.checkTick(run);
            return;
        }
        this.finishWrite(run);
        return;
    }
    if (run.groups && !run.groupStarted) {
        if (run.stopping) {
            this.halt();
            this.notify(run.msg, 'stopped');
            return;
        }
        // Before the group's first data set: whoever keeps a record of the write hears it first.
        run.groupStarted = true;
        if (run.hooks.start) {
            run.hooks.start(run.groups[run.group].key);
        }
        if (this.run !== run) {
            return;
        }
    }
    var task = run.tasks[run.index++];
    if (run.groups && run.resends === 0) {
        // Counted before it is queued: a report made meanwhile errs on the side of "sent".
        run.groupSent++;
    }
    if (!this.step(run)) {
        return;
    }
    var pause = task.wait !== undefined ? task.wait : run.wait;
    if (pause > 0) {
        run.until = Date.now() + pause;
    }
    midiController.dt1(task.address, task.data, run);
    this.last = { address: task.address, doing: 'writing' };
};

// One read-back at a time; a round ends with the differing blocks sent again or reported.
ReadWriteLogic.prototype.checkTick = function (run) {
    if (run.waiting !== null) {
        this.overdue(run);
        return;
    }
    if (Date.now() < run.until) {
        return;
    }
    if (run.index < run.checks.length) {
        var task = run.checks[run.index++];
        if (!this.step(run)) {
            return;
        }
        this.request(run, task.address, task.data.length / 2, function (data) {
            if (data !== task.data) {
                run.differ.push(task);
            }
        });
        return;
    }
    if (run.differ.length === 0) {
        if (run.groups) {
            this.nextGroup(run);
        } else {
            this.finishWrite(run);
        }
        return;
    }
    if (run.resends >= ReadWriteLogic.RESENDS) {
        this.failed = run.differ.slice();
        this.halt();
        this.notify(run.msg, 'mismatch');
        return;
    }
    run.resends++;
    run.total += run.differ.length * 2;
    run.tasks = run.differ;
    run.index = 0;
    run.checking = false;
};

ReadWriteLogic.prototype.finishWrite = function (run) {
    clearInterval(this.timer);
    this.timer = null;
    var end = this.config.endCommand;
    if (typeof end === 'function') {
        end();
    } else if (typeof end === 'string' && end !== '') {
        midiController.send(end, run);
    }
    if (run.waitStop > 0) {
        var self = this;
        this.stopTimer = setTimeout(function () {
            self.stopTimer = null;
            self.stop(run.msg);
        }, run.waitStop);
    } else {
        this.stop(run.msg);
    }
};

ReadWriteLogic.prototype.stop = function (msg) {
    this.halt();
    this.notify(msg, 'end');
};

// Back to idle, and nothing of this run is left queued or pending; other runs' messages stay.
ReadWriteLogic.prototype.abort = function () {
    var run = this.run;
    this.halt();
    if (run !== null) {
        midiController.cancel(run);
    }
};

// "user patch 09 COMP", "temporary patch AMP", "system settings" for the block of an address;
// with `patchOnly` the patch without its block ("user patch 09").
ReadWriteLogic.blockName = function (address, patchOnly) {
    var where = AddressMap.locate(address);
    if (where === null) {
        return null;
    }
    var parts = where.bid.split('%');
    var row = /^PATCH\((\d+)\)$/.exec(parts[0]);
    var block = patchOnly ? '' : ' ' + parts[1];
    return where.bid === 'SYSTEM%SYS' ? 'system settings' :
        row ? 'user patch ' + (row[1].length < 2 ? '0' : '') + row[1] + block :
        parts[0] === 'PATCH' ? 'temporary patch' + block : where.bid;
};

// "user patch 09 COMP, temporary patch AMP, system settings" for failed blocks.
ReadWriteLogic.describeFailures = function (failures) {
    var names = [];
    failures.forEach(function (f) {
        var name = ReadWriteLogic.blockName(f.address);
        if (name !== null && names.indexOf(name) < 0) {
            names.push(name);
        }
    });
    return 'The ' + ProductSetting.name + ' did not keep what was written to ' + names.join(', ') + '. Try again.';
};

// What the engine was doing when its reply did not come: "No answer from the TK-30 while
// reading user patch 05 AMP. Try again."
ReadWriteLogic.prototype.describeTimeout = function () {
    var name = this.last ? ReadWriteLogic.blockName(this.last.address) : null;
    return 'No answer from the ' + ProductSetting.name + (name ? ' while ' + this.last.doing + ' ' + name : '') +
        '. Try again.';
};

// Read and write tasks of blocks, one per transfer piece with consecutive addresses.
ReadWriteLogic.readTasks = function (bids) {
    var tasks = [];
    bids.forEach(function (bid) {
        var block = Parameter.getblock(bid);
        var address = block.address;
        block.sizes.forEach(function (size) {
            tasks.push({ address: address, size: size });
            address += size;
        });
    });
    return tasks;
};

// data(bid) gives the bytes to write for a block; by default its image.
ReadWriteLogic.writeTasks = function (bids, data, target) {
    var tasks = [];
    bids.forEach(function (bid) {
        var block = Parameter.getblock(bid);
        var bytes = data ? data(bid) : block.data;
        var to = target ? Parameter.getblock(target(bid)).address : block.address;
        var offset = 0;
        block.sizes.forEach(function (size) {
            tasks.push({ address: to + offset, data: bytes.slice(offset, offset + size).join('') });
            offset += size;
        });
    });
    return tasks;
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ReadWriteLogic: ReadWriteLogic };
}
