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
        {"SOUR1:PULS:DEL?;SOUR:PULS:DEL?", "2.000000E-09;2.000000E-09\n"},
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
        {"SYST:ERR?;SYST:ERR?", "-222,\"Data out of range\";-114,\"Header suffix out of range\"\n"},
        {"*IDN?;*OPC?", "Tallyfold,SimPulseGen,0,1.0;1\n"},
        {"SYST:ERR?", "-113,\"Undefined header\"\n"},
        {"SYST:ERR?", "0,\"No error\"\n"},
        {"FOO; *CLS", ""},
        {"SYST:ERR?", "0,\"No error\"\n"},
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
