"""pyvisa (Debian's python3-pyvisa) with this VISA library as its VISA library,
against the simulated pulse generator: what a pyvisa user does, each answer
checked.

    pyvisa_library.py LIBRARY CORE_PORT
"""
import os
import sys

import pyvisa
from pyvisa import constants

library, port = sys.argv[1], sys.argv[2]
os.environ["VISA_VXI11_PORT"] = port
resource = "TCPIP0::127.0.0.1::inst0::INSTR"
os.environ["TALLYFOLD_VISA_RESOURCES"] = resource + " TCPIP0::127.0.0.1::5025::SOCKET"
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: {got!r}, expected {expected!r}")


rm = pyvisa.ResourceManager(library)
check("resources", rm.list_resources(), (resource,))
check("all resources", len(rm.list_resources("?*")), 2)
info = rm.resource_info("TCPIP::127.0.0.1::INSTR")
check("parsed", (info.interface_type, info.interface_board_number, info.resource_class,
                 info.resource_name), (constants.InterfaceType.tcpip, 0, "INSTR", resource))

inst = rm.open_resource(resource, read_termination="\n", write_termination="")
check("timeout", inst.timeout, 2000)
inst.timeout = 1500
check("timeout set", inst.timeout, 1500)
check("identity", inst.query("*IDN?"), "Tallyfold,SimPulseGen,0,1.0")
inst.write("SOURce2:PULSe:DELay 2.5ns")
check("delay", inst.query("SOURce2:PULSe:DELay?"), "2.500000E-09")
inst.write("*OPC?")
check("status byte, an answer waiting", inst.read_stb() & 0x10, 0x10)
check("the answer, still there", inst.read(), "1")
check("status byte", inst.read_stb(), 0)
check("raw read", inst.query("*IDN?")[:9], "Tallyfold")

other = rm.open_resource(resource, read_termination="\n", write_termination="")
inst.lock_excl(timeout=1000)
try:
    other.write("*CLS")
    failures.append("a write while another session holds the lock went through")
except pyvisa.errors.VisaIOError as e:
    check("locked out", e.error_code, constants.StatusCode.error_resource_locked)
inst.unlock()
check("after the unlock", other.query("*OPC?"), "1")
other.close()
inst.close()
try:
    inst.query("*IDN?")
    failures.append("a closed session answered")
except pyvisa.errors.InvalidSession:
    pass
rm.close()

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
