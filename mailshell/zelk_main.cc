/*
 * Hands the program's arguments to zelk_main and returns its result.
 */
#include "mailshell/core/startup.h"

int main(int argc, char** argv) { return zelk::zelk_main(argc, argv); }
