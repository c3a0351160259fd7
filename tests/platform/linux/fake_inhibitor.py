'''A keep-awake service for tests, as a python-dbusmock template.

The service is chosen with the environment variable LUMAPAD_FAKE_INHIBITOR (screensaver,
gnome or powermanagement). Like the desktop's own services it hands out cookies and drops a
client's holds when that client leaves the bus. Parameters: {"behaviour": "grant" | "refuse"
| "silent" | "held"}; "silent" never answers an Inhibit call, "held" grants it only when
org.freedesktop.DBus.Mock.AnswerHeld() is called.

org.freedesktop.DBus.Mock.Holds() lists the live holds as (cookie, sender, application,
reason, flags); flags is 0 where the interface has none. Granted() counts the cookies ever
handed out, given back or not; Asked() the Inhibit calls received, answered or not.
'''

import os

import dbus
import dbus.service
from dbusmock import MOCK_IFACE

_SERVICES = {
    'screensaver': ('org.freedesktop.ScreenSaver', '/org/freedesktop/ScreenSaver',
                    'org.freedesktop.ScreenSaver'),
    'gnome': ('org.gnome.SessionManager', '/org/gnome/SessionManager',
              'org.gnome.SessionManager'),
    'powermanagement': ('org.freedesktop.PowerManagement',
                        '/org/freedesktop/PowerManagement/Inhibit',
                        'org.freedesktop.PowerManagement.Inhibit'),
}

KIND = os.environ.get('LUMAPAD_FAKE_INHIBITOR', 'screensaver')
BUS_NAME, MAIN_OBJ, MAIN_IFACE = _SERVICES[KIND]
SYSTEM_BUS = False


def load(mock, parameters):
    mock.behaviour = parameters.get('behaviour', 'grant')
    mock.holds = {}
    mock.next_cookie = 1
    mock.held_back = []
    mock.asked = 0

    def client_changed(name, _old, new):
        if not new:
            for cookie in [c for c, hold in mock.holds.items() if hold[0] == name]:
                del mock.holds[cookie]

    mock.connection.add_signal_receiver(client_changed, 'NameOwnerChanged',
                                        'org.freedesktop.DBus', 'org.freedesktop.DBus',
                                        '/org/freedesktop/DBus')


def _inhibit(mock, sender, application, reason, flags, reply, error):
    mock.asked += 1
    if mock.behaviour == 'silent':
        return
    if mock.behaviour == 'held':
        mock.held_back.append((sender, application, reason, flags, reply))
        return
    if mock.behaviour == 'refuse':
        error(dbus.exceptions.DBusException('no holds today',
                                            name='org.freedesktop.DBus.Error.AccessDenied'))
        return
    cookie = mock.next_cookie
    mock.next_cookie += 1
    mock.holds[cookie] = (sender, application, reason, flags)
    reply(dbus.UInt32(cookie))


def _grant(mock, sender, application, reason, flags, reply):
    cookie = mock.next_cookie
    mock.next_cookie += 1
    mock.holds[cookie] = (sender, application, reason, flags)
    reply(dbus.UInt32(cookie))


def _uninhibit(mock, cookie):
    mock.holds.pop(int(cookie), None)


if KIND == 'gnome':
    @dbus.service.method(MAIN_IFACE, in_signature='susu', out_signature='u',
                         sender_keyword='sender', async_callbacks=('reply', 'error'))
    def Inhibit(self, app_id, _toplevel_xid, reason, flags, sender=None, reply=None, error=None):
        _inhibit(self, sender, app_id, reason, int(flags), reply, error)

    @dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='')
    def Uninhibit(self, cookie):
        _uninhibit(self, cookie)
else:
    @dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='u',
                         sender_keyword='sender', async_callbacks=('reply', 'error'))
    def Inhibit(self, application, reason, sender=None, reply=None, error=None):
        _inhibit(self, sender, application, reason, 0, reply, error)

    @dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='')
    def UnInhibit(self, cookie):
        _uninhibit(self, cookie)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(usssu)')
def Holds(self):
    return [(dbus.UInt32(cookie), sender, application, reason, dbus.UInt32(flags))
            for cookie, (sender, application, reason, flags) in sorted(self.holds.items())]


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def AnswerHeld(self):
    held, self.held_back = self.held_back, []
    for call in held:
        _grant(self, *call)
    return dbus.UInt32(len(held))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def Granted(self):
    return dbus.UInt32(self.next_cookie - 1)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def Asked(self):
    return dbus.UInt32(self.asked)
