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

// options: jack (JackServer.start options), api (ORVANT_MIDI_API of the editor and the
// amplifier; null leaves the program's default), ampArgs (more arguments of tk30-virtual-amp).
// Answers { jack, env, amp, editor, midiEnv } once the page shows the device choice.
async function startSession({ jack: jackOptions = {}, api = 'jack', ampArgs = [] } = {}) {
    const session = { jack: null, env: null, amp: null, editor: null };
    try {
        session.jack = await JackServer.start(jackOptions);
        session.env = await TestEnvironment.create();
        session.midiEnv = api ? { ...session.jack.env(), ORVANT_MIDI_API: api } : session.jack.env();
        session.amp = await VirtualAmp.start({ env: session.midiEnv, args: ampArgs });
        session.editor = await session.env.launch({ env: session.midiEnv });
        const editor = session.editor;
        await waitFor(() => editor.exec('return typeof midiConnectionController !== "undefined"'), { what: 'the editor page' });
        await waitFor(() => editor.exec('return $(".ui-dialog[data-dialog=chooseDevice]:visible").length > 0'),
            { what: 'the device choice' });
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

// For the librarian's transfers after a connect: the reads that follow it have ended.
async function librarianIdle(session, { timeout = 30000 } = {}) {
    await quietLine(session.amp, { timeout });
    await waitFor(() => session.editor.exec('return librarianServices.canTransfer()'), { timeout, what: 'an idle line' });
}

module.exports = {
    startSession, chooseAmp, connectedEditor, closeSession, quietLine, librarianIdle, EDITOR_READY, LIBRARIAN_READY
};
