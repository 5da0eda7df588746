/*
 * Hands the command line to releaseToolMain and returns its exit code.
 */
#include "release.h"

int main(int argc, char** argv) { return zorva::releaseToolMain(argc, argv); }
