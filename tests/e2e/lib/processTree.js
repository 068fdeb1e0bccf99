'use strict';
// The processes below one process, read from /proc, and ending a child with a time limit.

const fs = require('node:fs');
const { scaled } = require('./timeScale');

function childPids(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/)
      .filter(Boolean).map(Number);
  } catch (_) {
    return [];
  }
}

function descendants(pid) {
  const all = [];
  for (const child of childPids(pid))
    all.push(child, ...descendants(child));
  return all;
}

// False also for a zombie: it has ended and only waits to be reaped.
function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch (_) {
    return false;
  }
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
    return true;
  } catch (_) {
    return false; // gone already
  }
}

// Ends a child process: `how` first, then SIGKILL if it has not gone within the grace period
// (a base value, stretched by the time scale), so that no stop waits for ever.
async function endChild(child, { how = 'SIGTERM', grace = 5000 } = {}) {
  if (!child || child.exitCode !== null || child.signalCode !== null)
    return;
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.kill(how);
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, scaled(grace), 'late'); });
  if (await Promise.race([gone, late]) === 'late') {
    child.kill('SIGKILL');
    await gone;
  }
  clearTimeout(timer);
}

module.exports = { childPids, descendants, isRunning, signal, endChild };
