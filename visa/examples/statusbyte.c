/* The status byte around a query: the message-available bit (0x10) is set
 * while the answer waits, and clear once it is read.
 *   cc -std=c99 statusbyte.c $(pkg-config --cflags --libs tallyfold-visa) -o statusbyte
 *   ./statusbyte TCPIP0::192.168.0.10::inst0::INSTR */
#include <visa.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    const char* resource = argc > 1 ? argv[1] : "TCPIP0::192.168.0.10::inst0::INSTR";
    ViSession rm = VI_NULL, vi = VI_NULL;
    ViUInt16 before = 0, waiting = 0, after = 0;
    ViUInt32 count = 0;
    unsigned char answer[256];
    ViStatus st = viOpenDefaultRM(&rm);
    if (st >= VI_SUCCESS)
        st = viOpen(rm, resource, VI_NO_LOCK, 0, &vi);
    if (st >= VI_SUCCESS)
        st = viReadSTB(vi, &before);
    if (st >= VI_SUCCESS)
        st = viWrite(vi, (ViConstBuf) "*IDN?", 5, &count);
    if (st >= VI_SUCCESS)
        st = viReadSTB(vi, &waiting);
    if (st >= VI_SUCCESS)
        st = viRead(vi, answer, sizeof answer, &count);
    if (st >= VI_SUCCESS)
        st = viReadSTB(vi, &after);
    if (st < VI_SUCCESS) {
        ViChar text[256];
        viStatusDesc(rm, st, text);
        fprintf(stderr, "%s: %s\n", resource, text);
        viClose(rm);
        return 1;
    }
    printf("before 0x%02x, answer waiting 0x%02x, after 0x%02x\n", before, waiting, after);
    return viClose(rm) < VI_SUCCESS;
}
