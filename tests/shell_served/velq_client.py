#!/usr/bin/python3
"""A client of VELQ3 on the session bus, written with python3-dbus.

velq_client.py PROGRAM PROJECT ORVEL

Starts PROGRAM by automation, makes a project from the base model saved as
PROJECT, adds a case, sets its pre/post project (ORVEL), its counts, a
fitted material parameter and its target spectra, starts the run, waits for
the run-finished notification, reads a result and asks the program to quit.
Exits 0 when all of this worked.
"""
import os
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

SERVER = "com.wendmoor.Automation.Server"
MEMBERS = "com.wendmoor.Automation.Members"
NOTIFY_INTERFACE = "com.wendmoor.VELQ.Client"
RUN_STARTED, RUN_FINISHED, RUN_FAILED, APP_CLOSING = 9220, 9239, 9219, 16
VT_DISPATCH, VT_R8, VT_ARRAY = 9, 5, 0x2000


# The program this client started, ended when the client fails.
SERVER_PROCESS = []


def fail(text):
    print("client: " + text, flush=True)
    for process in SERVER_PROCESS:
        process.kill()
    sys.exit(1)


def doubles(values, lower=0):
    """A VARIANT holding a one-dimensional array of doubles (the tagged form)."""
    bounds = dbus.Array([dbus.Struct((dbus.UInt32(len(values)), dbus.Int32(lower)), signature="ui")], signature="(ui)")
    elements = dbus.Array([dbus.Double(v, variant_level=1) for v in values], signature="v")
    return dbus.Struct((dbus.UInt16(VT_ARRAY | VT_R8), dbus.Struct((bounds, elements), variant_level=1)),
                       signature="qv", variant_level=1)


def from_doubles(value):
    """The values of a tagged array of doubles."""
    vartype, payload = value
    if vartype != VT_ARRAY | VT_R8:
        fail("not an array of doubles: %r" % (value,))
    return [float(v) for v in payload[1]]


def members(bus, reference):
    """The member interface of an object reference (bus name, object path)."""
    name, path = reference
    if not name:
        fail("no object")
    return dbus.Interface(bus.get_object(name, path), MEMBERS)


def start(bus, program, environment=None):
    """Starts the program by automation: it owns the name it is given, and
    serves "VELQ.Application" at "/" of that name. The server process, the
    application object's reference (bus name, path) and its members."""
    name = "com.wendmoor.Automation.Start.client%d_1" % os.getpid()
    server = subprocess.Popen([program, "/Automation", "--automation-name", name], env=environment)
    SERVER_PROCESS.append(server)
    deadline = time.time() + 30
    while not bus.name_has_owner(name):
        if time.time() > deadline or server.poll() is not None:
            fail("the program did not come onto the bus")
        time.sleep(0.05)
    activation = dbus.Interface(bus.get_object(name, "/"), SERVER)
    tag, reference = activation.CreateObject("VELQ.Application")
    if tag != VT_DISPATCH:
        fail("CreateObject gave no object")
    return server, reference, members(bus, reference)


def quit_program(app, server):
    """Quit, and the program must end within ten seconds."""
    app.Quit()
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        fail("the program did not end after Quit")


def set_up_case(case, project, orvel):
    """A case that can run: its pre/post project, counts, the whole band
    range, the glass wool's flow resistivity (column 18) searched between
    bounds, and targets. The glass wool's record index."""
    bands = int(project.get_FreqCount())
    case.put_ORVELFilePath(orvel, timeout=120)
    case.put_Fm1Cyc(1)
    case.put_Fm1PS(3)
    case.put_Fm2Cyc(0)
    case.put_YfCyc(0)
    case.put_StartFreq(float(project.get_Freq(0)))
    case.put_EndFreq(float(project.get_Freq(bands - 1)))
    wool = [i for i in range(case.get_MaterialCount()) if case.get_Material(i, 3) == "10 Glass wool 16"]
    if not wool:
        fail("the pre/post project lists no glass wool")
    case.put_MaterialParamater(wool[0], 18, 1, "60000")
    case.put_MaterialParamater(wool[0], 18, 2, "5000")
    for i in (0, 1):
        case.put_TargetSPL(i, doubles([60.0 + i] * bands))
    return wool


def main():
    program, project_file, orvel = sys.argv[1:4]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server, reference, app = start(bus, program)
    print("client: VELQ3 %s, process %d" % (app.get_Version(), app.GetProcessID()), flush=True)
    if app.get_IsVisible():
        fail("a start by automation shows no window")

    # The notifications reach a client that set its window handle.
    notifications = []
    loop = GLib.MainLoop()

    def on_notification(window, message, code, process_id):
        if window == os.getpid():
            notifications.append(int(code))
            if code in (RUN_FINISHED, RUN_FAILED):
                loop.quit()

    bus.add_signal_receiver(on_notification, signal_name="Notification", dbus_interface=NOTIFY_INTERFACE,
                            bus_name=reference[0])
    app.put_ClientHWnd(dbus.Int32(os.getpid()))

    # A project from the base model, and one case.
    if not app.NewDocument(project_file, timeout=120):
        fail("NewDocument failed")
    project = members(bus, app.get_Project())
    bands = int(project.get_FreqCount())
    print("client: project with %d bands from %s" % (bands, project.get_ZOVFilePath()), flush=True)
    group = members(bus, project.get_InputDataGroup())
    case = members(bus, group.AddInputData())
    case.put_OutputName("Dash panel")
    try:
        case.put_OutputName("Dash/panel")
        fail("a name with a path separator was taken")
    except dbus.DBusException as error:
        print("client: refused as it should be: " + error.get_dbus_message(), flush=True)

    # Files, counts, materials and targets.
    wool = set_up_case(case, project, orvel)
    print("client: targets %r" % from_doubles(case.get_TargetSPL(1))[:3], flush=True)

    # The run: the call returns when the run has ended; the notification
    # arrives meanwhile.
    outcome = {}
    project.VELQRun(dbus.Boolean(True, variant_level=1), timeout=600,
                    reply_handler=lambda ok: outcome.setdefault("ok", bool(ok)),
                    error_handler=lambda error: (outcome.setdefault("error", str(error)), loop.quit()))
    GLib.timeout_add_seconds(600, loop.quit)
    loop.run()
    while "ok" not in outcome and "error" not in outcome:
        GLib.MainContext.default().iteration(True)
    if "error" in outcome:
        fail("VELQRun failed: " + outcome["error"])
    if RUN_FINISHED not in notifications:
        fail("no run-finished notification (got %r)" % notifications)
    print("client: run finished (notifications %r), VELQRun %r" % (notifications, outcome["ok"]), flush=True)

    # A result: the identified parameter as the case holds it now, and the saved project.
    print("client: flow resistivity %s, project %s" % (case.get_Material(wool[0], 18), app.get_ProjectFile()), flush=True)
    if not outcome["ok"]:
        fail("VELQRun reported a failure")

    quit_program(app, server)
    print("client: done", flush=True)


if __name__ == "__main__":
    main()
