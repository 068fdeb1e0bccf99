// How long a message holds the line and how long a request waits for its answer before it is
// asked again: the pacing of MIDIController's queue (read when it sends, not when it loads).

// 3125 bytes per second is the speed of a MIDI cable; interval gives the amplifier some air.
MIDIController.BYTES_PER_SECOND = 3125;
// The page's clock moves in whole milliseconds (also performance.now() in WebKit), so a send
// read at t may really have left up to a step later: the next one waits that step too.
MIDIController.CLOCK_STEP_MS = 1;
// Data sets of one parameter (a knob being dragged) leave at most this often; the last value
// always goes out, and one still waiting in the queue is replaced rather than followed.
MIDIController.MERGE_GAP_MS = 40;
// A request unanswered after a few of its round trips is asked again, this many times, before
// its caller's time-out counts; a message lost on the way then costs a fraction of a second.
MIDIController.REPEATS = 2;
MIDIController.REPEAT_ROUND_TRIPS = 4;
// Each repeat waits this many times longer than the ask before it: on a busy machine a line
// can lose everything for half a second or more (the MIDI input missing cycles, a burst that
// overflows the amplifier's input), and closely spaced asks would all fall into that one outage.
MIDIController.REPEAT_GROWTH = 4;
// The last repeat leaves within this share of the callers' time-out, so its answer has time.
MIDIController.REPEAT_SHARE = 0.5;
MIDIController.DT1_OVERHEAD = 15;
MIDIController.MAX_ROUND_TRIP_MS = 1000;

// Milliseconds one message holds the line: its transmission time plus the interval.
MIDIController.holdTime = function (text) {
    return (text.length / 2) * 1000 / MIDIController.BYTES_PER_SECOND + ProductSetting.interval;
};

// How long a request waits for an answer of replyBytes before it is first asked again: a few
// times the request's hold of the line plus the transmission of the answer.
MIDIController.answerDelay = function (text, replyBytes) {
    var reply = replyBytes * 1000 / MIDIController.BYTES_PER_SECOND;
    return MIDIController.REPEAT_ROUND_TRIPS * (MIDIController.holdTime(text) + reply);
};

// The same for an RQ1 of size bytes, answered by one data set.
MIDIController.repeatDelay = function (text, size) {
    return MIDIController.answerDelay(text, MIDIController.DT1_OVERHEAD + size);
};

// How long after its ask number `asked` (1: the first) a request is asked again, given the first
// wait: the waits grow, and all of them together stay within REPEAT_SHARE of the time-out.
MIDIController.repeatWait = function (first, asked) {
    var g = MIDIController.REPEAT_GROWTH;
    var total = 0;
    for (var i = 0; i < MIDIController.REPEATS; i++) {
        total += Math.pow(g, i);
    }
    var most = MIDIController.REPEAT_SHARE * ProductSetting.timeout * 1000 / total;
    return Math.min(first, most) * Math.pow(g, asked - 1);
};
