'use strict';
// The editor connected to tk30-virtual-amp on a JACK server with the dummy driver, as the
// end-to-end suites and the benchmarks set it up:
//
//   const session = await startSession({ jack: { realtime: true } });  // at the device choice
//   await chooseAmp(session);                 // OK, then connected with WRITE enabled
//   ...
//   await closeSession(session);
//
// connectedEditor(options) does the first two in one. Every step of the set-up that follows the
// start of something ends it again when a later step fails.
const { TestEnvironment, waitFor, scaled } = require('./program');
const { JackServer } = require('./jack');
const { VirtualAmp } = require('./virtualAmp');

// What counts as connected, by default: the connect sequence has ended with its reads, so the
// patch buttons are enabled.
const EDITOR_READY = 'midiConnectionController.isConnected() && !$("#patch-write").prop("disabled")';
// For the librarian's transfers: no read of the temporary patch runs or waits to run either.
const LIBRARIAN_READY = 'midiConnectionController.isConnected() && librarianServices.canTransfer()';

// The page counts every message the editor hands to MIDI out (its log records each one as it
// leaves), from before the connect on, so that sentAll() knows how many the amplifier must have.
const COUNT_SENT = `if (window.__sentCount === undefined) {
    var log = midiController.log, record = log.record;
    window.__sentCount = log.since(-1).filter(function (r) { return r.dir === 'out'; }).length;
    log.record = function (dir) {
        if (dir === 'out') { window.__sentCount++; }
        return record.apply(this, arguments);
    };
}`;

// options: jack (JackServer.start options), api (ORVANT_MIDI_API of the editor and the
// amplifier; null leaves the program's default), ampArgs (more arguments of tk30-virtual-amp),
// accessibility (the editor on a session bus of the test's own, with its accessibility bus,
// whose address is session.sessionBus).
// Answers { jack, env, amp, editor, midiEnv } once the page shows the device choice.
async function startSession({ jack: jackOptions = {}, api = 'jack', ampArgs = [], accessibility = false } = {}) {
    const session = { jack: null, env: null, amp: null, editor: null };
    try {
        session.jack = await JackServer.start(jackOptions);
        session.env = await TestEnvironment.create();
        session.midiEnv = api ? { ...session.jack.env(), ORVANT_MIDI_API: api } : session.jack.env();
        session.amp = await VirtualAmp.start({ env: session.midiEnv, args: ampArgs });
        let editorEnv = session.midiEnv;
        if (accessibility) {
            session.sessionBus = await session.env.startSystemBus('session-bus');
            // Undefined leaves the variable out of the editor's environment.
            editorEnv = { ...editorEnv, DBUS_SESSION_BUS_ADDRESS: session.sessionBus, NO_AT_BRIDGE: undefined, GTK_A11Y: undefined };
        }
        session.editor = await session.env.launch({ env: editorEnv });
        const editor = session.editor;
        await waitFor(() => editor.exec('return typeof midiConnectionController !== "undefined"'), { what: 'the editor page' });
        await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'),
            { what: 'the device choice' });
        await editor.exec(COUNT_SENT);
    } catch (error) {
        await closeSession(session);
        throw error;
    }
    return session;
}

// Presses OK in the device choice (the amplifier is the first entry); then runs `then` (e.g.
// a tap on the editor's output, which appears with the connect) and waits until `ready`.
async function chooseAmp(session, { ready = EDITOR_READY, timeout = 20000, then = null } = {}) {
    const editor = session.editor;
    await editor.exec(`$('.ui-dialog[data-dialog="chooseDevice"] .ui-dialog-buttonpane button')
        .filter(function () { return $(this).text() === 'OK'; }).trigger('click');`);
    if (then)
        await then(session);
    await waitFor(() => editor.exec('return ' + ready), { timeout, what: 'the connection' });
}

async function connectedEditor(options = {}) {
    const session = await startSession(options);
    try {
        await chooseAmp(session, options);
    } catch (error) {
        await closeSession(session);
        throw error;
    }
    return session;
}

// Ends what startSession started, also a part of it.
async function closeSession(session) {
    if (!session)
        return;
    if (session.editor)
        await session.editor.close();
    if (session.amp)
        await session.amp.stop();
    if (session.env)
        await session.env.close();
    if (session.jack)
        await session.jack.stop();
}

// Waits until the amplifier has heard nothing new for one interval: the connect sequence and a
// patch change end with requests and reads of their own. The interval is stretched too: on a
// busy machine the gaps between the editor's messages grow.
async function quietLine(amp, { interval = 700, timeout = 20000 } = {}) {
    let last = -1;
    await waitFor(async () => {
        const { received } = await amp.state();
        const quiet = received === last;
        last = received;
        return quiet;
    }, { timeout, interval: scaled(interval), what: 'a quiet line', seen: () => `${last} messages received` });
}

// Waits until the editor's send queue is empty and the amplifier has taken in every message the
// editor sent: the marker that a change has arrived, however slow the machine. `held` messages
// that a test keeps from the line are not waited for. (Only for a session from startSession,
// whose page counts what it sends.)
async function sentAll(session, { timeout = 20000, held = 0 } = {}) {
    let sent = 0;
    let state = {};
    await waitFor(async () => {
        if (!(await session.editor.exec('return midiController.fifoIsEmpty()')))
            return false;
        sent = await session.editor.exec('return window.__sentCount');
        if (typeof sent !== 'number')
            throw new Error('sentAll: the page does not count what it sends (loaded anew since the session began?)');
        state = await session.amp.state();
        return state.received + state.dropped + (state.inlost || 0) >= sent - held;
    }, { timeout, what: 'the amplifier to take in what the editor sent',
        seen: () => `${sent} sent, ${state.received} received, ${state.dropped} dropped` });
}

// For the librarian's transfers after a connect: the reads that follow it have ended.
async function librarianIdle(session, { timeout = 30000 } = {}) {
    await quietLine(session.amp, { timeout });
    await waitFor(() => session.editor.exec('return librarianServices.canTransfer()'), { timeout, what: 'an idle line' });
}

module.exports = {
    startSession, chooseAmp, connectedEditor, closeSession, quietLine, sentAll, librarianIdle, EDITOR_READY, LIBRARIAN_READY
};
