#pragma once
// One private office for all the tests of a test program: starting one takes seconds.
#include <gtest/gtest.h>

#include "privateoffice.h"

inline PrivateOffice*& SharedOffice()
{
    static PrivateOffice* office = nullptr;
    return office;
}

class SharedOfficeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        SharedOffice() = new PrivateOffice;
        SharedOffice()->Start();
    }
    void TearDown() override
    {
        delete SharedOffice();
        SharedOffice() = nullptr;
    }
};
