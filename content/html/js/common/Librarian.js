// The librarian's transfers: row r is user patch r + 1, its blocks those of the librarian set
// (the patch group without DRIVE) in their "PATCH(r+1)%..." form.
function Librarian(config) {
    ReadWriteLogic.call(this, config || LibrarianSetting.UserPatch);
}

Librarian.prototype = Object.create(ReadWriteLogic.prototype);
Librarian.prototype.constructor = Librarian;

Librarian.prototype.rowBids = function (rows) {
    var blocks = this.config.blocks;
    var bids = [];
    [].concat(rows).forEach(function (r) {
        blocks.forEach(function (b) { bids.push(_bid(b, r)); });
    });
    return bids;
};

Librarian.prototype.read = function (rows) {
    return this.readStart(ReadWriteLogic.readTasks(this.rowBids(rows)), 'librarian_read');
};

// One row after the other, each read back before the next is sent (writeGroups, whose hooks
// hear of each row by its number).
Librarian.prototype.write = function (rows, hooks) {
    var self = this;
    var groups = [].concat(rows).map(function (r) {
        return { key: r, tasks: ReadWriteLogic.writeTasks(self.rowBids(r)) };
    });
    return this.writeGroups(groups, 'librarian_write', ProductSetting.waitStop, hooks);
};

// Sends a patch into the temporary patch: the cell's blocks when it has them, else row's image.
Librarian.prototype.temporaryWrite = function (cell, row) {
    var paramSet = cell && cell.paramSet ? cell.paramSet : null;
    var tasks = ReadWriteLogic.writeTasks(this.config.blocks, function (bid) {
        if (paramSet && Array.isArray(paramSet[bid])) {
            return Parameter.fit(bid, paramSet[bid]);
        }
        return Parameter.getblock(_bid(bid, row)).data;
    });
    return this.writeStart(tasks, 'librarian_temporaryWrite', 0, ProductSetting.waitStop, true);
};

Librarian.prototype.cancel = function () {
    var running = this.isRunning();
    this.abort();
    if (running) {
        this.notify('librarian_cancel', null);
    }
};

// A row as {"PATCH%PATCH_COM": [byte texts], ...}.
Librarian.prototype.row = function (r) {
    var out = {};
    this.config.blocks.forEach(function (b) {
        out[b] = Parameter.getblock(_bid(b, r)).data.slice();
    });
    return out;
};

Librarian.prototype.setRow = function (r, paramSet) {
    this.config.blocks.forEach(function (b) {
        var bytes = paramSet && Array.isArray(paramSet[b]) ? paramSet[b] : [];
        Parameter.setdata(_bid(b, r), Parameter.fit(b, bytes));
    });
};

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { Librarian: Librarian };
}
