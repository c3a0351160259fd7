#!/usr/bin/python3
"""Makes one D-Bus method call with exactly the signature given, as a buggy or hostile peer on
the bus would, and prints "reply" or the name of the error that answered it.

    dbus_call.py ADDRESS DESTINATION PATH INTERFACE MEMBER SIGNATURE ARGUMENTS

INTERFACE may be empty (the call names none); ARGUMENTS is the argument list as a Python
literal, converted by dbus-python to SIGNATURE.
"""
import ast
import sys

import dbus


def main():
    address, destination, path, interface, member, signature, arguments = sys.argv[1:8]
    bus = dbus.bus.BusConnection(address)
    try:
        bus.call_blocking(destination, path, interface or None, member, signature,
                          ast.literal_eval(arguments), timeout=120)
        print("reply")
    except dbus.exceptions.DBusException as error:
        print(error.get_dbus_name())
    return 0


if __name__ == "__main__":
    sys.exit(main())
