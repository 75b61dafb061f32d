"""An independent VXI-11 client (pyvisa-py) against the simulated pulse generator."""
import sys

from pyvisa_py.protocols import rpc

rpc.PMAP_PORT = int(sys.argv[1])  # the simulator's own portmapper, not rpcbind
import pyvisa  # noqa: E402

rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", write_termination="", read_termination="\n")
inst.write("SOURce2:PULSe:DELay 1.000000ns")
print(inst.query("*IDN?"))
# Small read chunks: the answer comes in pieces, END with the last, whether
# the chunk size divides the answer's length (1, 2, 4, 7, 14, 28) or not.
failed = []
inst.timeout = 2000
for size in range(1, 65):
    inst.chunk_size = size
    if inst.query("*IDN?") != "Tallyfold,SimPulseGen,0,1.0":
        failed.append(size)
print("chunk sizes failed:", failed)
inst.chunk_size = 5
print(inst.query(" *idn?"))
inst.chunk_size = 20 * 1024
# The delay set above, and the error queue: empty, then a refused delay's error.
print(inst.query("SOURce2:PULSe:DELay?"))
print(inst.query("SYSTem:ERRor?"))
inst.write("SOURce1:PULSe:DELay 1e9")
print(inst.query("SYST:ERR?"))
# Instrument control, as a well-behaved instrument answers it: the status
# byte's message-available bit while an answer waits, a clear that drops it.
print(inst.read_stb())
inst.write("*OPC?")
print(inst.read_stb())
inst.clear()
print(inst.read_stb())
inst.assert_trigger()
# A second link reads its own answers, and is kept out while the first holds the lock.
other = rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", write_termination="", read_termination="\n")
inst.write("*IDN?")
other.write("SOURce2:PULSe:DELay?")
print(other.read(), inst.read())
inst.lock_excl()
refused = []
for name, call in (("write", lambda: other.write("SOURce1:PULSe:DELay 9ns")), ("clear", other.clear)):
    try:
        call()
    except pyvisa.errors.VisaIOError as e:
        # pyvisa-py says I/O error for any refused write, the device's own error for a clear.
        refused.append("%s %s" % (name, e.error_code == pyvisa.constants.StatusCode.error_resource_locked))
print("refused while locked:", refused)
inst.unlock()
other.write("SOURce1:PULSe:DELay 2ns")
other.close()
inst.close()
# The raw SCPI port: a SOCKET resource, messages ended by a line feed.
raw = rm.open_resource("TCPIP0::127.0.0.1::%s::SOCKET" % sys.argv[2], write_termination="\n", read_termination="\n")
print(raw.query("SOURce1:PULSe:DELay?"))
print(raw.query("*IDN?;*OPC?"))
raw.close()
rm.close()
