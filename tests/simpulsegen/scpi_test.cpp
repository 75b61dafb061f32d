#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scpi.h"

// Each line a message written to the instrument, with what it answers ("" for
// none); one instrument of a 10 ns range for the whole table, in order.
TEST(ScpiInstrument, TakesAndAnswersAsAnInstrumentOfItsKind)
{
    struct Case {
        const char* message;
        const char* answer;
    };
    const Case cases[] = {
        {"SYSTem:ERRor?", "0,\"No error\"\n"},
        {"SOURce2:PULSe:DELay 1.250000ns", ""},
        {"sour2:puls:del?", "1.250000E-09\n"},
        {":SOURCE1:PULSE:DELAY 2E-9", ""}, // seconds without a unit
        {"SOUR1:PULS:DEL?;:SOUR:PULS:DEL?", "2.000000E-09;2.000000E-09\n"},
        {"SOURce1:PULSe:DELay 0.003US", ""},
        {"SOURce1:PULSe:DELay?", "3.000000E-09\n"},
        {"SOURce2:PULSe:DELay 11ns", ""},          // out of the range: refused, kept
        {"SOURce2:PULSe:DELay banana", ""},        // no number
        {"SOURce2:PULSe:DELay -11ns", ""},         // out of the range
        {"SOURce3:PULSe:DELay 1ns", ""},           // no channel 3
        {"FOO:BAR 1", ""},
        {"SOURce2:PULSe:DELay?", "1.250000E-09\n"},
        {"*ESR?", "48\n"},                         // execution and command errors
        {"*ESR?", "0\n"},
        {"SYST:ERR?", "-222,\"Data out of range\"\n"},
        {"SYSTem:ERRor:NEXT?", "-104,\"Data type error\"\n"},
        {"SYST:ERR?;:SYST:ERR?", "-222,\"Data out of range\";-114,\"Header suffix out of range\"\n"},
        {"*IDN?;*OPC?", "Tallyfold,SimPulseGen,0,1.0;1\n"},
        {"SYST:ERR?", "-113,\"Undefined header\"\n"},
        {"SYST:ERR?", "0,\"No error\"\n"},
        {"FOO; *CLS", ""},
        {"SYST:ERR?", "0,\"No error\"\n"},
        {"SYSTem:VERSion?", "1999.0\n"},
        {"SOUR2:PULS:DEL? MAX;DEL? minimum", "1.000000E-08;-1.000000E-08\n"},
        {"SOUR2:PULS:DEL?", "1.250000E-09\n"}, // the range asked, the setting kept
        {"SOUR2:PULS:DEL? 5", ""},               // no range end
        {"SYST:ERR?", "-224,\"Illegal parameter value\"\n"},
        {"SOUR2:PULS:DEL MIN;DEL?", "-1.000000E-08\n"},
        {"SOUR2:PULS:DEL 1.25NS", ""},
    };
    ScpiInstrument instrument(10);
    for (const auto& c : cases)
        EXPECT_EQ(instrument.Execute(c.message), c.answer) << c.message;
    EXPECT_DOUBLE_EQ(instrument.DelayNs(1), 3);
    EXPECT_DOUBLE_EQ(instrument.DelayNs(2), 1.25);
}

// Errors past the queue's 20 places are lost, the last place saying so.
TEST(ScpiInstrument, AFullErrorQueueSaysItOverflowed)
{
    ScpiInstrument instrument;
    for (int i = 0; i < 30; ++i)
        instrument.Execute("FOO");
    std::vector<std::string> answers;
    for (int i = 0; i < 21; ++i)
        answers.push_back(instrument.Execute("SYST:ERR?"));
    EXPECT_EQ(answers[18], "-113,\"Undefined header\"\n");
    EXPECT_EQ(answers[19], "-350,\"Queue overflow\"\n");
    EXPECT_EQ(answers[20], "0,\"No error\"\n");
}

// A compound message's units share the header path: a header without a
// leading ":" starts where the unit before it left off (the node above its
// last), a common command leaves the path as it was, and ":" goes back to
// the root. Numbers take a sign and a unit.
TEST(ScpiInstrument, CompoundMessagesFollowTheHeaderPath)
{
    struct Case {
        const char* message;
        const char* answer;
        double delay1, delay2; // ns, after the message
        const char* error;     // the first queued error after it
    };
    const Case cases[] = {
        {"SOUR1:PULS:DEL 1NS;DEL 2NS", "", 2, 0, "0,\"No error\"\n"},
        {"SOUR2:PULS:DEL 3NS;*OPC;DEL?", "3.000000E-09\n", 2, 3, "0,\"No error\"\n"},
        {"SOUR1:PULS:DEL 4NS;SOUR2:PULS:DEL 6NS", "", 4, 3, "-113,\"Undefined header\"\n"},
        {"SOUR1:PULS:DEL 5NS;:SOUR2:PULS:DEL 6NS", "", 5, 6, "0,\"No error\"\n"},
        {"SOUR2:PULS:DEL +7NS", "", 5, 7, "0,\"No error\"\n"},
        {"SOUR2:PULS:DEL -7.5e0 ns", "", 5, -7.5, "0,\"No error\"\n"},
        {"SOUR2:PULS:DEL +-7NS", "", 5, -7.5, "-104,\"Data type error\"\n"},
        {"SOUR1:PULS:DEL 8NS;SYST:ERR?", "", 8, -7.5, "-113,\"Undefined header\"\n"},
    };
    ScpiInstrument instrument;
    for (const auto& c : cases) {
        EXPECT_EQ(instrument.Execute(c.message), c.answer) << c.message;
        EXPECT_DOUBLE_EQ(instrument.DelayNs(1), c.delay1) << c.message;
        EXPECT_DOUBLE_EQ(instrument.DelayNs(2), c.delay2) << c.message;
        EXPECT_EQ(instrument.Execute("SYST:ERR?"), c.error) << c.message;
        instrument.Execute("*CLS");
    }
}

// The mandatory common commands of IEEE 488.2, with the status registers they
// read and enable.
TEST(ScpiInstrument, TheCommonCommandsAndTheStatusByte)
{
    struct Case {
        const char* message;
        const char* answer;
    };
    const Case cases[] = {
        {"*TST?", "0\n"},
        {"*STB?", "0\n"},
        {"*ESE 32;*ESE?", "32\n"},
        {"*SRE 36;*SRE?", "36\n"},
        {"FOO", ""},                     // a command error: -113 queued, ESR bit 5
        {"*STB?", "100\n"},              // error queue (4), event summary (32), service request (64)
        {"*ESR?", "32\n"},
        {"*STB?", "68\n"},               // the queue still holds the error
        {"*OPC;*ESR?", "1\n"},
        {"*ESE 256", ""},                // out of a register's range: -224
        {"*ESE?", "32\n"},
        {"*CLS;*STB?", "0\n"},
        {"SOUR1:PULS:DEL 9NS;*RST;*WAI;:SOUR1:PULS:DEL?", "0.000000E+00\n"},
        {"SYST:ERR?", "0,\"No error\"\n"},
    };
    ScpiInstrument instrument;
    for (const auto& c : cases)
        EXPECT_EQ(instrument.Execute(c.message), c.answer) << c.message;
    EXPECT_EQ(instrument.StatusByte(true), 16) << "an answer waiting to be read";
}
