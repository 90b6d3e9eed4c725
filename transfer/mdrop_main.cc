/*
 * Entry point that passes the command line to mdrop_main and returns its result.
 */
#include "transfer/delivery.h"

int main(int argc, char** argv) { return trask::mdrop_main(argc, argv); }
