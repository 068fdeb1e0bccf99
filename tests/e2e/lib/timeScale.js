'use strict';
// One factor for every wait of the node test helpers, so that a busy or slow machine stretches
// all of them alike instead of each test guessing: ORVANT_TEST_TIME_SCALE when set, else
// CI_SCALE where CI is set (shared runners), else 1. Limits written in tests and helpers are base
// values; a helper stretches them with scaled() where it waits. tests/TimeScale.h reads the same
// variables for the native tests.
//
//   const { scaled } = require('./timeScale');
//   setTimeout(giveUp, scaled(10000));          // 10 s here, 30 s on CI

const CI_SCALE = 3;

function ciSet(value) {
  return value !== undefined && value !== '' && value !== '0' && value.toLowerCase() !== 'false';
}

function readScale(env = process.env) {
  const text = env.ORVANT_TEST_TIME_SCALE;
  if (text !== undefined && text !== '') {
    const value = Number(text);
    if (!Number.isFinite(value) || value <= 0)
      throw new Error(`ORVANT_TEST_TIME_SCALE must be a positive number, not "${text}"`);
    return value;
  }
  return ciSet(env.CI) ? CI_SCALE : 1;
}

const TIME_SCALE = readScale();

// A base limit in ms, stretched.
function scaled(ms) {
  return Math.round(ms * TIME_SCALE);
}

// "30 s (10 s x 3)" for messages about a limit that passed.
function describeLimit(baseMs) {
  const seconds = (ms) => (ms < 1000 ? `${ms} ms` : `${Number((ms / 1000).toFixed(1))} s`);
  return TIME_SCALE === 1 ? seconds(baseMs) : `${seconds(scaled(baseMs))} (${seconds(baseMs)} x ${TIME_SCALE})`;
}

module.exports = { TIME_SCALE, CI_SCALE, scaled, describeLimit, readScale };
