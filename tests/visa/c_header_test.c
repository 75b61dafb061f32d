/* The library's header as a C program sees it: it compiles as C99 with every
 * warning an error, links, and its calls answer with the standard's values. */
#include <visa.h>

#include <stdio.h>
#include <string.h>

static int expect(int ok, const char* what)
{
    if (!ok)
        fprintf(stderr, "c_header_test: %s\n", what);
    return ok ? 0 : 1;
}

int main(void)
{
    ViSession rm = VI_NULL, vi = VI_NULL;
    ViChar text[256];
    int failures = 0;
    failures += expect(viOpenDefaultRM(&rm) == VI_SUCCESS && rm != VI_NULL, "viOpenDefaultRM");
    failures += expect(viOpen(rm, "GPIB0::1::INSTR", VI_NO_LOCK, 0, &vi) == VI_ERROR_RSRC_NFOUND ||
                           viOpen(rm, "GPIB0::1::INSTR", VI_NO_LOCK, 0, &vi) == VI_ERROR_INV_RSRC_NAME,
                       "a resource the library does not reach is refused");
    failures += expect(viOpen(rm, "TCPIP0::", VI_NO_LOCK, 0, &vi) == VI_ERROR_INV_RSRC_NAME, "no host: no name");
    failures += expect(VI_ERROR_TMO == (ViStatus)0xBFFF0015u && VI_ERROR_TMO < 0, "the standard's value of a time-out");
    failures += expect(viStatusDesc(rm, VI_ERROR_TMO, text) == VI_SUCCESS && strcmp(text, "Timeout expired before operation completed.") == 0,
                       "a status is described");
    failures += expect(viPrintf(rm + 1000, "SOURce%d:PULSe:DELay %.2fns\n", 1, 2.5) == VI_ERROR_INV_SESSION,
                       "formatted I/O on no session");
    failures += expect(viClose(rm) == VI_SUCCESS, "viClose");
    return failures;
}
