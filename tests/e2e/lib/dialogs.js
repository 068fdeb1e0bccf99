'use strict';
// The page's dialogs and buttons as the end-to-end tests drive them:
//
//   await press(editor, 'chooseDevice', 'OK');            // once the dialog shows
//   const text = await waitDialog(editor, 'interrupted');  // its text, as HTML
//   await press(editor, 'lib-name', 'OK', { top: true });  // only once no other dialog is over it
//   await click(editor, '#lib-export');                    // once the page has enabled it
//
// Waits take a base time-out (stretched by the time scale) and fail with the dialogs shown.
const { By } = require('selenium-webdriver');
const { waitFor } = require('./program');

// The kinds (data-dialog) of the dialogs shown, from the bottom up.
function shownDialogs(editor) {
    return editor.exec('return $(".ui-dialog:visible").map(function () { return $(this).attr("data-dialog"); }).get()');
}

// The kind of the dialog on top, or null.
async function topDialog(editor) {
    const shown = await shownDialogs(editor);
    return shown.length ? shown[shown.length - 1] : null;
}

// Waits for dialog `kind` (with top: for it to be the top one); answers its text.
async function waitDialog(editor, kind, { timeout = 20000, top = false } = {}) {
    try {
        await waitFor(async () => {
            const shown = await shownDialogs(editor);
            return top ? shown[shown.length - 1] === kind : shown.includes(kind);
        }, { what: 'dialog ' + kind, timeout });
    } catch (e) {
        throw new Error(e.message + ' (shown: ' + (await shownDialogs(editor)).join(', ') + ')');
    }
    return editor.exec('return $(".ui-dialog[data-dialog=\\"" + arguments[0] + "\\"] .dialog-text").html()', kind);
}

// Presses the button `label` of dialog `kind` once it shows; fails when it has no such button.
async function press(editor, kind, label, options = {}) {
    await waitDialog(editor, kind, options);
    const pressed = await editor.exec(`
        var label = arguments[1];
        var button = $('.ui-dialog[data-dialog="' + arguments[0] + '"]:visible .ui-dialog-buttonpane button')
            .filter(function () { return $(this).text() === label; });
        button.trigger('click');
        return button.length;`, kind, label);
    if (pressed !== 1) {
        throw new Error(`dialog ${kind} has ${pressed} buttons ${label}`);
    }
}

// Clicks a control through WebDriver once the page has enabled it.
async function click(editor, selector, { timeout = 20000 } = {}) {
    await waitFor(() => editor.exec('var b = $(arguments[0]); return b.length === 1 && !b.prop("disabled")', selector),
        { timeout, what: selector + ' to be enabled' });
    await (await editor.driver.findElement(By.css(selector))).click();
}

module.exports = { shownDialogs, topDialog, waitDialog, press, click };
