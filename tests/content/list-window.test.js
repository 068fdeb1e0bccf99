// The list boxes that draw only the rows in view: which rows a scroll shows, where the keys
// move, that row elements are kept and reused, and that the keys reach rows not drawn.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib/harness');

// A scrolling list element with just what the list box touches: children in order, attributes,
// classes, a fixed row height and a view of fixed height.
class FakeElement {
    constructor(tag, doc) {
        this.tag = tag;
        this.doc = doc;
        this.attrs = new Map();
        this.children = [];
        this.parentNode = null;
        this.style = {};
        this.classes = new Set();
        this.hidden = false;
        this.textContent = '';
        this.scrollTop = 0;
        this.listeners = {};
        this.classList = {
            toggle: (c, on) => (on ? this.classes.add(c) : this.classes.delete(c)),
            contains: (c) => this.classes.has(c)
        };
    }
    get id() { return this.attrs.get('id') || ''; }
    set id(v) { this.attrs.set('id', String(v)); }
    setAttribute(n, v) { this.attrs.set(n, String(v)); }
    getAttribute(n) { return this.attrs.has(n) ? this.attrs.get(n) : null; }
    hasAttribute(n) { return this.attrs.has(n); }
    removeAttribute(n) { this.attrs.delete(n); }
    get firstChild() { return this.children[0] || null; }
    get nextSibling() {
        const s = this.parentNode ? this.parentNode.children : [];
        return s[s.indexOf(this) + 1] || null;
    }
    insertBefore(el, before) {
        if (el.parentNode) {
            el.parentNode.removeChild(el);
        }
        const at = before ? this.children.indexOf(before) : -1;
        this.children.splice(at < 0 ? this.children.length : at, 0, el);
        el.parentNode = this;
        this.doc.inserts++;
        return el;
    }
    removeChild(el) {
        this.children.splice(this.children.indexOf(el), 1);
        el.parentNode = null;
        return el;
    }
    querySelector() { return this.children[0] || null; }
    get offsetHeight() { return this.parentNode ? this.doc.rowHeight : 0; }
    get clientHeight() { return this.doc.viewHeight; }
    getBoundingClientRect() {
        if (!this.parentNode) {
            return { top: 0, bottom: this.doc.viewHeight };
        }
        const top = this.parentNode.children.indexOf(this) * this.doc.rowHeight - this.parentNode.scrollTop;
        return { top, bottom: top + this.doc.rowHeight };
    }
    addEventListener(type, fn) { this.listeners[type] = fn; }
    // The user scrolls: the browser then tells the list.
    scrollTo(top) {
        this.scrollTop = top;
        this.listeners.scroll();
    }
}

function listBox(count, { viewHeight = 240, rowHeight = 24, virtual = true } = {}) {
    const page = loadPage({ scripts: ['js/item/ListWindow.js', 'js/item/ListBox.js'] });
    const doc = { rowHeight, viewHeight, inserts: 0, made: 0, binds: 0 };
    page.window.getComputedStyle = () => ({ paddingTop: '0px', paddingBottom: '0px' });
    const list = new FakeElement('ol', doc);
    list.id = 'list';
    const empty = new FakeElement('p', doc);
    const box = page.window.ListBox(list, {
        create: () => { doc.made++; return new FakeElement('li', doc); },
        bind: (li, i) => { doc.binds++; li.textContent = 'row ' + i; },
        empty,
        virtual
    });
    box.draw(count, 'nothing here');
    return { box, list, empty, doc, ListWindow: page.window.ListWindow };
}

const shown = (list) => list.children.map((li) => Number(li.getAttribute('data-index')));

test('the rows a scroll position draws, with the overscan either side', () => {
    const { ListWindow } = listBox(0);
    const cases = [
        // count, row height, scrollTop, view height, overscan -> [first, end)
        [0, 24, 0, 240, 10, [0, 0]],
        [5, 24, 0, 240, 10, [0, 5]],
        [1500, 24, 0, 240, 10, [0, 21]],
        [1500, 24, 24 * 100, 240, 10, [90, 121]],
        [1500, 24, 24 * 100 + 12, 240, 0, [100, 111]],
        [1500, 24, 24 * 1490, 240, 10, [1480, 1500]],
        // scrolled past the end (the list shrank under the scroll): still the last rows
        [30, 24, 24 * 500, 240, 10, [19, 30]],
        // a hidden list (no height yet) still draws its first screen of overscan
        [1500, 24, 0, 0, 10, [0, 11]]
    ];
    for (const [count, h, top, view, over, want] of cases) {
        const r = ListWindow.range(count, h, top, view, over);
        assert.deepEqual([r.first, r.end], want, `range(${count}, ${h}, ${top}, ${view}, ${over})`);
    }
});

test('keys of the listbox pattern: where they move, held at the ends', () => {
    const { ListWindow } = listBox(0);
    const cases = [
        // key, from, count, page rows -> to (null: not a key of the list)
        ['ArrowDown', 4, 10, 5, 5], ['ArrowUp', 4, 10, 5, 3],
        ['ArrowDown', 9, 10, 5, 9], ['ArrowUp', 0, 10, 5, 0],
        ['ArrowDown', -1, 10, 5, 0], ['ArrowUp', -1, 10, 5, 0], ['End', -1, 10, 5, 9],
        ['Home', 700, 1500, 10, 0], ['End', 3, 1500, 10, 1499],
        ['PageDown', 0, 1500, 10, 9], ['PageUp', 700, 1500, 10, 691],
        ['PageDown', 1495, 1500, 10, 1499], ['PageUp', 3, 1500, 10, 0],
        ['PageDown', 0, 1500, 1, 1], // a view of one row still moves
        ['ArrowDown', 0, 0, 10, null], ['Enter', 3, 10, 5, null], ['a', 3, 10, 5, null]
    ];
    for (const [key, from, count, pageRows, want] of cases) {
        assert.equal(ListWindow.move(key, from, count, pageRows), want, `${key} from ${from} of ${count}`);
    }
});

test('where to scroll so that a row is seen whole', () => {
    const { ListWindow } = listBox(0);
    const cases = [
        // index, row height, scrollTop, view -> scrollTop
        [5, 24, 0, 240, 0], // in view: stays
        [9, 24, 0, 240, 0], // last whole row
        [10, 24, 0, 240, 24], // below: its bottom at the view's bottom
        [3, 24, 240, 240, 72], // above: its top at the view's top
        [1499, 24, 0, 240, 1499 * 24 + 24 - 240]
    ];
    for (const [index, h, top, view, want] of cases) {
        assert.equal(ListWindow.scrollFor(index, h, top, view), want, `row ${index} from ${top}`);
    }
});

test('a long list draws a bounded window, in order, with room for the rows not drawn', () => {
    const { list, doc } = listBox(1500);
    const rows = shown(list);
    assert.ok(rows.length <= 25, `${rows.length} rows drawn of 1500`);
    assert.deepEqual(rows, Array.from({ length: rows.length }, (_, i) => i));
    const h = doc.rowHeight;
    const margin = (li, side) => parseFloat(li.style[side] || '0');
    const space = () => margin(list.children[0], 'marginTop') + list.children.length * h +
        margin(list.children[list.children.length - 1], 'marginBottom');
    assert.equal(space(), 1500 * h, 'the margins stand for every row not drawn');
    const first = list.children[0];
    assert.equal(first.getAttribute('role'), 'option');
    assert.equal(first.getAttribute('aria-setsize'), '1500');
    assert.equal(first.getAttribute('aria-posinset'), '1');
    assert.equal(list.getAttribute('role'), 'listbox');
    assert.equal(list.getAttribute('tabindex'), '0');
    list.scrollTo(24 * 700);
    assert.equal(space(), 1500 * h, 'also in the middle');
    assert.ok(margin(list.children[0], 'marginTop') > 0);
    assert.equal(list.children.slice(1, -1).filter((li) => li.style.marginTop || li.style.marginBottom).length, 0,
        'only the first and last rows drawn have margins');
});

test('rows are kept by the row they show and reused as the list scrolls', () => {
    const { list, doc } = listBox(1500);
    list.scrollTo(24 * 100);
    const made = doc.made;
    const row15 = list.children.find((li) => li.getAttribute('data-index') === '105');
    list.scrollTo(24 * 101); // one row down
    assert.equal(list.children.find((li) => li.getAttribute('data-index') === '105'), row15, 'a row that stays keeps its element');
    assert.equal(doc.made, made, 'no element made for a one-row scroll');
    for (let top = 0; top < 1500 * 24; top += 24 * 7) {
        list.scrollTo(top);
    }
    list.scrollTo(24 * 700);
    assert.equal(doc.made, made, 'elements made over a scroll through the list');
    const rows = shown(list);
    assert.ok(rows.includes(700) && rows.includes(709), 'the rows in view are drawn: ' + rows[0] + '..' + rows[rows.length - 1]);
    assert.deepEqual(rows, Array.from({ length: rows.length }, (_, i) => rows[0] + i), 'in order');
    assert.equal(new Set(list.children).size, list.children.length);
    assert.ok(list.children.every((li) => li.id === 'list-option-' + li.getAttribute('data-index')), 'ids follow the rows');
});

test('the keys reach rows that are not drawn; the active row is drawn and named by the list', () => {
    const { box, list } = listBox(1500);
    box.setActive(0);
    const active = () => list.children.find((li) => li.id === list.getAttribute('aria-activedescendant'));
    for (const [key, want] of [['End', 1499], ['PageUp', 1490], ['Home', 0], ['PageDown', 9], ['ArrowDown', 10]]) {
        box.setActive(box.move(key));
        assert.equal(box.active(), want, key);
        assert.ok(active(), `${key}: the active row ${want} is in the document`);
        assert.equal(active().getAttribute('data-index'), String(want));
        assert.ok(active().classes.has('active'));
        assert.equal(list.children.filter((li) => li.classes.has('active')).length, 1, 'one active row');
        const top = want * 24;
        assert.ok(top >= list.scrollTop && top + 24 <= list.scrollTop + 240, `${key}: row ${want} in view at ${list.scrollTop}`);
    }
    // Scrolled away by the wheel, the active row is not drawn and the list names none.
    list.scrollTo(24 * 600);
    assert.equal(list.getAttribute('aria-activedescendant'), null);
    assert.equal(box.active(), 10);
});

test('a draw with a new active row scrolls to it; one with the same leaves the scroll to the user', () => {
    const { box, list } = listBox(1500);
    box.draw(1500, null, 800);
    assert.ok(shown(list).includes(800));
    const top = list.scrollTop;
    list.scrollTo(24 * 50);
    box.draw(1500, null, 800); // a name arrived: no jump back
    assert.equal(list.scrollTop, 24 * 50);
    assert.notEqual(top, 24 * 50);
    box.draw(1400, null, 1450); // past the end: none active
    assert.equal(box.active(), -1);
    // Another list in the box starts at its top, or at its active row even when that row
    // has the same index as before.
    box.toTop();
    box.draw(300, null, -1);
    assert.equal(list.scrollTop, 0);
    assert.equal(shown(list)[0], 0);
    box.draw(300, null, 200);
    list.scrollTo(0);
    box.toTop();
    box.draw(300, null, 200);
    assert.ok(shown(list).includes(200), 'the active row is scrolled to again');
});

test('an empty list holds no option; its text is outside and describes it', () => {
    const { box, list, empty } = listBox(3);
    assert.equal(empty.hidden, true);
    assert.equal(list.getAttribute('aria-describedby'), null);
    box.draw(0, 'This liveset is empty');
    assert.equal(list.children.length, 0);
    assert.equal(empty.hidden, false);
    assert.equal(empty.textContent, 'This liveset is empty');
    assert.equal(list.getAttribute('aria-describedby'), empty.id);
    assert.equal(list.getAttribute('role'), 'listbox');
    box.draw(2, 'This liveset is empty');
    assert.equal(empty.hidden, true);
    assert.deepEqual(shown(list), [0, 1]);
    assert.equal(list.getAttribute('aria-describedby'), null);
});

test('a short list of fixed length draws every row', () => {
    const { box, list } = listBox(28, { viewHeight: 100, virtual: false });
    assert.deepEqual(shown(list), Array.from({ length: 28 }, (_, i) => i));
    box.setActive(box.move('End'));
    assert.equal(list.getAttribute('aria-activedescendant'), 'list-option-27');
    assert.equal(list.scrollTop, 28 * 24 - 100, 'scrolled to the last row');
});
