#pragma once
// The resources a program can find (viFindRsrc): those the user names in
// TALLYFOLD_VISA_RESOURCES, and the find lists that walk them.
#include "visa.h"

// A handle no other session or find list has (sessions.cpp).
ViSession newhandle();
// Whether vi is an open resource manager session (sessions.cpp).
bool isresourcemanager(ViSession vi);

// A find list closed: false when vi is none.
bool closefindlist(ViSession vi);
// Every find list made through the resource manager rm closed with it.
void closefindlists(ViSession rm);
