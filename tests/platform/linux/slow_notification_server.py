'''A notification server for tests that answers Notify only when told to, as a python-dbusmock
template.

It shows buttons (capabilities "body" and "actions") and numbers its notifications from 1 in
the order it answers them. Every Notify call waits until org.freedesktop.DBus.Mock.AnswerHeld()
is called, which answers all the waiting ones and returns how many; Received() counts the
Notify calls that came, answered or not. Signals go out with the mock's own EmitSignal.
'''

import dbus
import dbus.service
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.Notifications'
MAIN_OBJ = '/org/freedesktop/Notifications'
MAIN_IFACE = 'org.freedesktop.Notifications'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.next_id = 1
    mock.received = 0
    mock.held_back = []


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='as')
def GetCapabilities(_self):
    return ['body', 'actions']


@dbus.service.method(MAIN_IFACE, in_signature='susssasa{sv}i', out_signature='u',
                     async_callbacks=('reply', 'error'))
def Notify(self, _app, _replaces, _icon, _summary, _body, _actions, _hints, _timeout,
           reply=None, error=None):
    self.received += 1
    self.held_back.append(reply)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def AnswerHeld(self):
    held, self.held_back = self.held_back, []
    for reply in held:
        reply(dbus.UInt32(self.next_id))
        self.next_id += 1
    return dbus.UInt32(len(held))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def Received(self):
    return dbus.UInt32(self.received)
