#!/usr/bin/python3
# The editor as an assistive technology sees it, over the accessibility bus of the session bus
# in DBUS_SESSION_BUS_ADDRESS (the test's own). Commands come one a line on stdin, answers go
# one JSON line each to stdout:
#   tree           the shown part of the editor's document: [{role, name, states, value, ...}]
#   events         the events recorded since the last call (announcements, live text changes)
#   quit
# The events are recorded from the start on, by GLib's main loop running beside the reader.
import json
import warnings
import sys
import threading

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

warnings.filterwarnings('ignore', category=DeprecationWarning)

APP = sys.argv[1] if len(sys.argv) > 1 else 'tk30-editor'
EVENTS = ['object:announcement', 'object:text-changed:insert', 'object:children-changed:add',
          'object:property-change:accessible-value',
          'object:state-changed:checked', 'object:property-change:accessible-name']

lock = threading.Lock()
recorded = []


def safe(call, default=None):
    try:
        return call()
    except Exception:  # a node that went away answers nothing
        return default


def states(node):
    state_set = safe(node.get_state_set)
    if state_set is None:
        return []
    return [Atspi.StateType(s).value_nick for s in state_set.get_states()]


def value_text(node):
    if 'Value' not in (safe(node.get_interfaces, []) or []):
        return None
    text = safe(lambda: Atspi.Value.get_text(node)) if hasattr(Atspi.Value, 'get_text') else None
    attrs = safe(node.get_attributes, {}) or {}
    return {
        'now': safe(lambda: Atspi.Value.get_current_value(node)),
        'text': text or attrs.get('valuetext') or attrs.get('aria-valuetext') or '',
    }


def describe(node, depth):
    role = safe(node.get_role_name, '')
    item = {'role': role, 'name': safe(node.get_name, '') or '', 'states': states(node), 'depth': depth}
    attrs = safe(node.get_attributes, {}) or {}
    for key in ('id', 'tag', 'xml-roles', 'valuetext', 'live', 'container-live'):
        if key in attrs:
            item[key] = attrs[key]
    value = value_text(node)
    if value is not None:
        item['value'] = value
    return item


def find_app():
    desktop = Atspi.get_desktop(0)
    for i in range(safe(desktop.get_child_count, 0)):
        app = safe(lambda: desktop.get_child_at_index(i))
        if app is not None and safe(app.get_name, '') == APP:
            return app
    return None


def documents(node, depth=0):
    if depth > 12:
        return []
    if safe(node.get_role_name, '') in ('document web', 'document frame'):
        return [node]
    found = []
    for i in range(safe(node.get_child_count, 0)):
        child = safe(lambda: node.get_child_at_index(i))
        if child is not None:
            found += documents(child, depth + 1)
    return found


def walk(node, depth, out):
    out.append(describe(node, depth))
    # A closed list of a combo box holds its options: they are not controls of the page.
    if out[-1]['role'] == 'combo box':
        return
    for i in range(safe(node.get_child_count, 0)):
        child = safe(lambda: node.get_child_at_index(i))
        if child is not None:
            walk(child, depth + 1, out)


def tree():
    app = find_app()
    if app is None:
        names = []
        desktop = Atspi.get_desktop(0)
        for i in range(safe(desktop.get_child_count, 0)):
            names.append(safe(lambda: desktop.get_child_at_index(i).get_name(), '?'))
        return {'error': 'no application %r on the bus; there are %r' % (APP, names)}
    docs = documents(app)
    if not docs:
        return {'error': 'the application shows no web document'}
    out = []
    walk(docs[0], 0, out)
    return {'nodes': out}


def text_of(node):
    text = safe(lambda: Atspi.Text.get_text(node, 0, -1))
    if text is None:
        text = safe(lambda: node.get_text_iface().get_text(0, -1), '')
    return text or ''


def on_event(event):
    source = event.source
    data = safe(lambda: event.any_data, None)
    item = {'type': event.type, 'detail': data if isinstance(data, (str, int, float)) else None}
    # An element added to a live region: what it says.
    if isinstance(data, Atspi.Accessible):
        item['added'] = text_of(data) or safe(data.get_name, '') or ''
    item['role'] = safe(source.get_role_name, '') if source else ''
    item['name'] = safe(source.get_name, '') if source else ''
    attrs = safe(source.get_attributes, {}) if source else {}
    attrs = attrs or {}
    item['id'] = attrs.get('id', '')
    item['live'] = attrs.get('container-live', attrs.get('live', ''))
    if source is not None:
        item['text'] = text_of(source)
    with lock:
        recorded.append(item)


def main():
    listener = Atspi.EventListener.new(on_event)
    for kind in EVENTS:
        listener.register(kind)
    loop = GLib.MainLoop()
    requests = []

    # The bus is read by the main loop's thread only: requests from stdin are run there.
    def serve():
        while requests:
            command = requests.pop(0)
            if command == 'tree':
                answer = tree()
            elif command == 'events':
                with lock:
                    answer = {'events': recorded[:]}
                    del recorded[:]
            else:
                answer = {'error': 'unknown command %r' % command}
            sys.stdout.write(json.dumps(answer) + '\n')
            sys.stdout.flush()
        return False

    def reader():
        for line in sys.stdin:
            command = line.strip()
            if command == 'quit':
                break
            if command:
                requests.append(command)
                GLib.idle_add(serve)
        GLib.idle_add(loop.quit)

    threading.Thread(target=reader, daemon=True).start()
    sys.stdout.write(json.dumps({'ready': True}) + '\n')
    sys.stdout.flush()
    loop.run()


if __name__ == '__main__':
    main()
