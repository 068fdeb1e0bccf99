'use strict';
// How every whole-program benchmark prints what it measured: each figure of the program beside
// its floor measured in the same run, over paired rounds, as min / median / max, with the ratio of
// each pair; the goal is checked on the median, and a missed goal (or a run that could not judge
// it, "VOID") makes the process exit 1.
//
//   const report = new Report('host start-up');
//   report.figure({ label: 'exec to first paint', unit: 'ms', program: [...], floor: [...],
//       goal: { ratio: 1.3 } });
//   report.finish();
//
// Goals: { ratio: r } program / floor at most r; { atLeast: r } program / floor at least r;
// { above: d } program - floor at most d (an allowance in the figure's unit, for floors too
// small to divide by: the figure says why); { most: v } the program's median at most v;
// { worst: v } every round of the program at most v.

function spread(values) {
    const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
    if (sorted.length === 0)
        return { min: NaN, median: NaN, max: NaN, n: 0 };
    return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1], n: sorted.length };
}

function digitsFor(s) {
    const m = Math.max(Math.abs(s.min), Math.abs(s.max));
    return m >= 100 ? 0 : m >= 10 ? 1 : m >= 1 ? 2 : 3;
}

function show(s, digits = digitsFor(s)) {
    const f = (v) => (Number.isFinite(v) ? v.toFixed(digits) : '-');
    return `min ${f(s.min).padStart(8)}  median ${f(s.median).padStart(8)}  max ${f(s.max).padStart(8)}`;
}

function loadAverage() {
    try {
        return require('node:fs').readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
    } catch (_) {
        return '?';
    }
}

class Report {
    constructor(title) {
        this.title = title;
        this.results = [];
        this.loadAtStart = loadAverage();
        console.log(`${title} (load average at the start: ${this.loadAtStart})`);
    }

    // program and floor: one value per round, paired by index (floor may be a single figure
    // measured apart, then every round is divided by it).
    figure({ label, unit = '', program, floor, goal = null, note = '' }) {
        const floors = floor.length === program.length ? floor : program.map(() => floor[0]);
        const ratios = program.map((p, i) => p / floors[i]);
        const differences = program.map((p, i) => p - floors[i]);
        const p = spread(program);
        const f = spread(floors);
        const r = spread(ratios);
        const d = spread(differences);
        console.log(`  ${label}${note ? ` (${note})` : ''}, ${program.length} pairs:`);
        console.log(`    program  ${show(p)} ${unit}`);
        console.log(`    floor    ${show(f)} ${unit}`);
        console.log(`    ratio    ${show(r, 3)}`);
        let met = null;
        let text = 'no goal';
        if (goal && goal.ratio !== undefined) {
            met = r.median <= goal.ratio;
            text = `median ratio <= ${goal.ratio}`;
        } else if (goal && goal.atLeast !== undefined) {
            met = r.median >= goal.atLeast;
            text = `median ratio >= ${goal.atLeast}`;
        } else if (goal && goal.above !== undefined) {
            console.log(`    program - floor  ${show(d)} ${unit}`);
            met = d.median <= goal.above;
            text = `median program - floor <= ${goal.above} ${unit}`;
        } else if (goal && goal.most !== undefined) {
            met = p.median <= goal.most;
            text = `median <= ${goal.most} ${unit}`;
        } else if (goal && goal.worst !== undefined) {
            met = p.max <= goal.worst;
            text = `every round <= ${goal.worst} ${unit}`;
        }
        // A figure that could not be taken fails its goal.
        if (met !== null && !Number.isFinite(goal.most !== undefined || goal.worst !== undefined ? p.max : r.median))
            met = false;
        if (met !== null)
            console.log(`    goal: ${text}: ${met ? 'met' : 'MISSED'}`);
        this.results.push({ label, program: p, floor: f, ratio: r, difference: d, goal, met, unit });
        return met;
    }

    // The run cannot judge its goals (a floor that heard nothing, a floor that stopped early):
    // it says so and fails, never passing by default.
    void(reason) {
        console.log(`  VOID: ${reason}`);
        this.results.push({ label: 'void', met: false, void: reason });
    }

    missed() {
        return this.results.some((r) => r.met === false);
    }

    finish() {
        const missed = this.results.filter((r) => r.met === false);
        console.log(`${this.title}: ${missed.length ? `${missed.length} goal(s) MISSED or VOID` : 'every goal met'}` +
            ` (load average ${this.loadAtStart} at the start, ${loadAverage()} at the end)`);
        if (missed.length)
            process.exitCode = 1;
        return missed.length === 0;
    }
}

module.exports = { Report, spread, show, loadAverage };
