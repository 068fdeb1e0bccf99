'use strict';
// The processes below one process, read from /proc.

const fs = require('node:fs');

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

module.exports = { childPids, descendants, isRunning, signal };
