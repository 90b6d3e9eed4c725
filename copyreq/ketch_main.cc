/*
 * Hands the program's arguments to ketch_main and exits with its status.
 */
#include "copyreq/ketch.h"

int main(int argc, char** argv) { return copyreq::ketch_main(argc, argv); }
