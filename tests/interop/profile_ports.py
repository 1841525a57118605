"""A profile as the middleware's profile library reads it (run with the kit's kit-python).

    profile_ports.py PROFILE            one line per component: its instance name, then the
                                        short names of its ports
    profile_ports.py --counts PROFILE   "<n> components <n> data-port <n> service-port connectors"
"""
import sys

import rtsprofile.rts_profile

counts = sys.argv[1] == "--counts"
with open(sys.argv[-1]) as f:
    profile = rtsprofile.rts_profile.RtsProfile(xml_spec=f)
if counts:
    print("%d components %d data-port %d service-port connectors"
          % (len(profile.components), len(profile.data_port_connectors),
             len(profile.service_port_connectors)))
else:
    for c in profile.components:
        ports = [p.name.split(".", 1)[-1] for p in c.data_ports + c.service_ports]
        print(" ".join([c.instance_name] + ports))
