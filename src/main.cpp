// The program entry; the stages live in the zorvel_core library.
#include "records.h"

int main(int argc, char** argv) { return closeConsole(zorvelMain(argc, argv)); }
