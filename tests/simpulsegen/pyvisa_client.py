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
# Instrument control, as a well-behaved instrument answers it.
print(inst.read_stb())
inst.clear()
inst.assert_trigger()
inst.lock_excl()
inst.unlock()
inst.close()
rm.close()
