/* Asks an instrument the same query again and again, and prints each answer:
 *   cc -std=c99 queryloop.c $(pkg-config --cflags --libs tallyfold-visa) -o queryloop
 *   ./queryloop TCPIP0::192.168.0.10::inst0::INSTR "SOURce1:PULSe:DELay?" 5 */
#include <visa.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "use: queryloop <resource> <query> <times>\n");
        return 2;
    }
    ViSession rm = VI_NULL, vi = VI_NULL;
    ViStatus st = viOpenDefaultRM(&rm);
    if (st >= VI_SUCCESS)
        st = viOpen(rm, argv[1], VI_NO_LOCK, 0, &vi);
    for (int i = 0, times = atoi(argv[3]); st >= VI_SUCCESS && i < times; ++i) {
        ViUInt32 count = 0;
        unsigned char answer[256];
        st = viWrite(vi, (ViConstBuf)argv[2], (ViUInt32)strlen(argv[2]), &count);
        if (st >= VI_SUCCESS)
            st = viRead(vi, answer, sizeof answer, &count);
        if (st >= VI_SUCCESS)
            printf("%d %.*s", i, (int)count, (const char*)answer);
    }
    if (st < VI_SUCCESS) {
        ViChar text[256];
        viStatusDesc(rm, st, text);
        fprintf(stderr, "%s: %s\n", argv[1], text);
    }
    viClose(rm);
    return st < VI_SUCCESS;
}
