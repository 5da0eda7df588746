/*
 * Hands the arguments to mainRoutine, whose result becomes the exit code.
 */
#include "app.h"

int main(int argc, char** argv) { return zorva::mainRoutine(argc, argv); }
