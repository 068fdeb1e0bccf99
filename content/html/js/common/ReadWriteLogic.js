// The bulk read and write engine. Reads go one request at a time (the next leaves at the first
// tick after a reply); writes are paced by the send queue. Progress, "end" and "timeout" all
// reach the observers through notify(msg, arg), so callers handle one stream of outcomes.
function ReadWriteLogic(config) {
    this.config = config || {};
    this.observers = new ObserverList();
    this.timer = null;
    this.stopTimer = null;
    this.busy = false;
    this.run = null;
}

ReadWriteLogic.TICK_MS = 10;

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
    this.timer = setInterval(function () { tick.call(self); }, ReadWriteLogic.TICK_MS);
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
    this.busy = false;
    this.run = null;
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

ReadWriteLogic.prototype.readTick = function () {
    var run = this.run;
    if (run.waiting !== null) {
        if (Date.now() - run.waiting.since > ProductSetting.timeout * 1000) {
            this.abort();
            this.notify(run.msg, 'timeout');
        }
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
    var wait = { since: Date.now(), address: task.address, received: 0 };
    var self = this;
    run.waiting = wait;
    midiController.rq1(task.address, task.size, function (data) {
        // A reply for a run that was aborted meanwhile changes nothing here.
        if (self.run === run && run.waiting === wait) {
            wait.received = String(data).length / 2;
            wait.address += wait.received;
            run.waiting = null;
            // The next request goes out with the reply rather than a tick later: on a busy
            // page every timer hop can cost a frame.
            setTimeout(function () {
                if (self.run === run && run.waiting === null) {
                    self.readTick();
                }
            }, 0);
        }
        return false;
    });
};

// tasks: [{address, data[, wait]}]; wait is the default pause after each task, waitStop the
// pause between the last data set and the "end" notice.
ReadWriteLogic.prototype.writeStart = function (tasks, msg, wait, waitStop) {
    if (this.busy) {
        return false;
    }
    this.run = { tasks: tasks.slice(), index: 0, msg: msg, wait: wait || 0, waitStop: waitStop || 0, until: 0 };
    this.begin(this.writeTick);
    return true;
};

ReadWriteLogic.prototype.writeTick = function () {
    var run = this.run;
    if (!midiController.fifoIsEmpty() || Date.now() < run.until) {
        return;
    }
    if (run.index >= run.tasks.length) {
        clearInterval(this.timer);
        this.timer = null;
        var end = this.config.endCommand;
        if (typeof end === 'function') {
            end();
        } else if (typeof end === 'string' && end !== '') {
            midiController.send(end);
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
        return;
    }
    var task = run.tasks[run.index++];
    this.notify(run.msg, this.percent());
    if (this.run !== run) {
        return;
    }
    var pause = task.wait !== undefined ? task.wait : run.wait;
    if (pause > 0) {
        run.until = Date.now() + pause;
    }
    midiController.dt1(task.address, Array.isArray(task.data) ? task.data.join('') : task.data);
};

ReadWriteLogic.prototype.stop = function (msg) {
    this.halt();
    this.notify(msg, 'end');
};

// Back to idle, and nothing of this run is left queued or pending.
ReadWriteLogic.prototype.abort = function () {
    this.halt();
    midiController.clear();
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
