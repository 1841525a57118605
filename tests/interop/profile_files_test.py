#!/usr/bin/env python3
"""Every shipped system profile as the middleware's profile library reads it, with what the
command-line tools of the middleware's ecosystem need of it.

    profile_files_test.py --kit RTSHELL_KIT --systems DIR

Exits 77 (skipped) when the kit is absent, 1 with one line per fault, else 0.
"""
import argparse
import glob
import os
import re
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--kit", required=True)
parser.add_argument("--systems", required=True)
args = parser.parse_args()
library = os.path.join(args.kit, "lib", "python")
if not os.path.isdir(os.path.join(library, "rtsprofile")):
    print("skipped: no rtshell kit at " + args.kit)
    sys.exit(77)
sys.path.insert(0, library)
import rtsprofile.rts_profile  # noqa: E402

faults = []


def fault(path, text):
    faults.append("%s: %s" % (os.path.basename(path), text))


def check(path):
    try:
        with open(path) as f:
            profile = rtsprofile.rts_profile.RtsProfile(xml_spec=f)
    except Exception as error:  # the library names the attribute it refused
        fault(path, "the profile library refuses it: %s: %s" % (type(error).__name__, error))
        return
    if not profile.abstract.strip():
        fault(path, "no abstract")
    components = {c.instance_name: c for c in profile.components}
    if len(components) != len(profile.components):
        fault(path, "an instance name is used twice")
    for c in profile.components:
        # rtresurrect and the others find a component by this path alone.
        if not re.match(r"^[^/]+/([^/]+/)*%s\.rtc$" % re.escape(c.instance_name), c.path_uri):
            fault(path, "%s: pathUri %r is not <naming host>/<context>/%s.rtc"
                  % (c.instance_name, c.path_uri, c.instance_name))
        if not re.match(r"^RTC:[^:]+:[^:]+:[^:]+:[^:]+$", c.id):
            fault(path, "%s: id %r is not RTC:vendor:category:type:version" % (c.instance_name, c.id))
        # rtstart and rtstop act in each listed context; rtcheck compares its state there.
        if [ec.id for ec in c.execution_contexts] != ["0"]:
            fault(path, "%s: execution contexts %r, not the one context 0"
                  % (c.instance_name, [ec.id for ec in c.execution_contexts]))
        if not c.is_required:
            fault(path, "%s: not required, so rtstart activates it after the others" % c.instance_name)
    ids = set()
    for connector in profile.data_port_connectors + profile.service_port_connectors:
        if connector.connector_id in ids:
            fault(path, "connector id %s is used twice" % connector.connector_id)
        ids.add(connector.connector_id)
        ends = (connector.source_data_port, connector.target_data_port) \
            if hasattr(connector, "source_data_port") \
            else (connector.source_service_port, connector.target_service_port)
        for end in ends:
            owner = components.get(end.instance_name)
            if owner is None:
                fault(path, "%s: %s is no component of the profile" % (connector.name, end.instance_name))
            elif end.component_id != owner.id:
                fault(path, "%s: componentId %s, the component's id is %s"
                      % (connector.name, end.component_id, owner.id))
            elif not end.port_name.startswith(end.instance_name + "."):
                fault(path, "%s: port %s is not named <instance>.<port>" % (connector.name, end.port_name))
    order = [c.instance_name for c in profile.components]
    for connector in profile.data_port_connectors:
        if not connector.data_type.startswith("IDL:"):
            fault(path, "%s: data type %r is not a repository id" % (connector.name, connector.data_type))
        # Components start in the order listed: every receiver before its sender.
        sender = connector.source_data_port.instance_name
        receiver = connector.target_data_port.instance_name
        if sender in order and receiver in order and order.index(receiver) > order.index(sender):
            fault(path, "%s: %s starts after its sender %s" % (connector.name, receiver, sender))
    # rtshell 4.2.2's rtstart and rtstop fail on any ordered target: the start order is the
    # order of the components.
    for name, sending in (("Activation", profile.activation), ("Deactivation", profile.deactivation),
                          ("StartUp", profile.startup), ("ShutDown", profile.shutdown)):
        if sending and sending.targets:
            fault(path, "%s has targets, which rtstart and rtstop cannot follow" % name)


paths = sorted(glob.glob(os.path.join(args.systems, "*.xml")))
if not paths:
    faults.append("no profiles in " + args.systems)
for path in paths:
    check(path)
for line in faults:
    print(line)
print("%d profiles, %d faults" % (len(paths), len(faults)))
sys.exit(1 if faults else 0)
