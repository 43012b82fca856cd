#!/usr/bin/python3
"""A client of VELQ3 that nobody watches, written with python3-dbus.

velq_unattended_client.py PROGRAM PROJECT ORVEL

Starts PROGRAM by automation without any display, makes a project from the
base model saved as PROJECT, adds a case "Roof" on the pre/post project
ORVEL, and then takes ORVEL away, so that the case cannot run. A call that
gives the program a message must come back as an error carrying it; the run
must answer False, with the run-failed notification and the failed case's
name and message; and Quit must end the program. Nothing may wait for a
person: a message box would leave a call without an answer, which fails this
client at its time-out. Exits 0 when all of this held.
"""
import os
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

from velq_client import fail, members, quit_program, set_up_case, start

NOTIFY_INTERFACE = "com.wendmoor.VELQ.Client"
RUN_FAILED = 9219
MESSAGE_FOR_CALLER = 23


def main():
    program, project_file, orvel = sys.argv[1:4]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    # No display of any kind for the program.
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    server, reference, app = start(bus, program, environment)

    notifications, failures = [], []
    loop = GLib.MainLoop()

    def on_notification(window, message, code, process_id):
        if window == os.getpid():
            notifications.append(int(code))

    def on_run_failed(window, output_name, text, process_id):
        if window == os.getpid():
            failures.append((str(output_name), str(text)))

    bus.add_signal_receiver(on_notification, signal_name="Notification", dbus_interface=NOTIFY_INTERFACE,
                            bus_name=reference[0])
    bus.add_signal_receiver(on_run_failed, signal_name="RunFailed", dbus_interface=NOTIFY_INTERFACE,
                            bus_name=reference[0])
    app.put_ClientHWnd(dbus.Int32(os.getpid()))

    # A call during which the program has something to say: the caller gets
    # it as the call's error, whose body (text, hresult, argErr, code, ...)
    # an asynchronous call hands over whole.
    broken = os.path.join(os.path.dirname(project_file), "broken.vlq")
    with open(broken, "w") as f:
        f.write("not a project")
    answer = {}
    app.OpenProjectFile(broken, timeout=30,
                        reply_handler=lambda ok: (answer.setdefault("ok", ok), loop.quit()),
                        error_handler=lambda error: (answer.setdefault("error", error), loop.quit()))
    GLib.timeout_add_seconds(30, loop.quit)
    loop.run()
    error = answer.get("error")
    if error is None:
        fail("a project file that cannot be read gave %r" % answer)
    if error.get_dbus_name() != "com.wendmoor.Automation.Error.Exception" or len(error.args) < 4:
        fail("no error of the program: %s %r" % (error.get_dbus_name(), error.args))
    if int(error.args[3]) != MESSAGE_FOR_CALLER or "broken.vlq" not in str(error.args[0]):
        fail("the message came as code %d: %s" % (int(error.args[3]), error.args[0]))
    print("client: told as it should be: " + str(error.args[0]), flush=True)

    # A project and a case that is set up completely.
    if not app.NewDocument(project_file, timeout=60):
        fail("NewDocument failed")
    project = members(bus, app.get_Project())
    case = members(bus, members(bus, project.get_InputDataGroup()).AddInputData())
    case.put_OutputName("Roof")
    set_up_case(case, project, orvel)
    # Its pre/post project goes away: the case cannot run.
    os.remove(orvel)

    outcome = {}
    project.VELQRun(dbus.Boolean(True, variant_level=1), timeout=60,
                    reply_handler=lambda ok: (outcome.setdefault("ok", bool(ok)), loop.quit()),
                    error_handler=lambda error: (outcome.setdefault("error", str(error)), loop.quit()))
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    # The signals sent before the answer are delivered by now or very soon.
    settle = time.time() + 5
    while RUN_FAILED not in notifications and time.time() < settle:
        GLib.MainContext.default().iteration(False)
        time.sleep(0.01)
    if "error" in outcome:
        fail("VELQRun failed: " + outcome["error"])
    if "ok" not in outcome:
        fail("VELQRun gave no answer: did the program wait for a person?")
    if outcome["ok"]:
        fail("VELQRun answered True for a case that cannot run")
    if RUN_FAILED not in notifications:
        fail("no run-failed notification (got %r)" % notifications)
    if len(failures) != 1 or failures[0][0] != "Roof" or "Roof" not in failures[0][1]:
        fail("the failed case was not told: %r" % failures)
    print("client: the run failed as it should: %r" % failures, flush=True)
    if app.get_IsVisible():
        fail("a window was shown")

    quit_program(app, server)
    print("client: done", flush=True)


if __name__ == "__main__":
    main()
