#!/usr/bin/python3
"""A client that creates a data core object through the program that serves it.

datacore_client.py SETTINGS PROGID

Reads the class entry of PROGID from the settings file SETTINGS (the key
"Software\\Classes\\PROGID": LocalServer, Arguments), starts that program
with its arguments and "--automation-name NAME", waits until NAME is on the
session bus, creates a PROGID object there, names it and reads the name
back. Prints "server: <program file of the serving process>" and
"name: <name read back>"; exits 0 when all of this worked.
"""
import json
import os
import subprocess
import sys
import time

import dbus

SERVER = "com.wendmoor.Automation.Server"
DISPATCH = "com.wendmoor.Automation.Dispatch"
VT_DISPATCH = 9
GET, PUT = 2, 4


def fail(text):
    print("client: " + text, flush=True)
    sys.exit(1)


def class_entry(settings_file, prog_id):
    """The values of the class entry, names in lower case."""
    with open(settings_file, encoding="utf-8") as f:
        settings = json.load(f)
    wanted = ("Software\\Classes\\" + prog_id).lower()
    for key, values in settings.items():
        if key.lower() == wanted:
            return {name.lower(): value for name, value in values.items()}
    fail("no class entry for " + prog_id)


def main():
    settings_file, prog_id = sys.argv[1:3]
    entry = class_entry(settings_file, prog_id)
    if entry.get("server", "local").lower() != "local" or not entry.get("localserver"):
        fail("the class entry names no server program: %r" % entry)
    bus = dbus.SessionBus()
    name = "com.wendmoor.Automation.Start.datacoreclient%d_1" % os.getpid()
    server = subprocess.Popen([entry["localserver"]] + entry.get("arguments", "").split() + ["--automation-name", name])
    deadline = time.time() + 30
    while not bus.name_has_owner(name):
        if time.time() > deadline or server.poll() is not None:
            fail("the server program did not come onto the bus")
        time.sleep(0.05)
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    pid = int(daemon.GetConnectionUnixProcessID(name))
    print("server: " + os.path.realpath("/proc/%d/exe" % pid), flush=True)

    activation = dbus.Interface(bus.get_object(name, "/"), SERVER)
    tag, (owner, path) = activation.CreateObject(prog_id)
    if tag != VT_DISPATCH or not owner:
        fail("CreateObject gave no object")
    calls = dbus.Interface(bus.get_object(owner, path), DISPATCH)
    calls.InvokeByName("Name", PUT, [dbus.String("Spectrum", variant_level=1)])
    value, _ = calls.InvokeByName("Name", GET, [])
    print("name: " + str(value), flush=True)
    calls.Release(dbus.UInt32(1), ignore_reply=True)
    # Its last object released, the server program ends by itself.
    try:
        server.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.kill()
        fail("the server program did not end once its object was released")
    return 0


if __name__ == "__main__":
    sys.exit(main())
