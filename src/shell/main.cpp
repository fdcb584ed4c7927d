/*
 * Hands the command line to hk::run and returns its result as exit status.
 */
#include "shell/start.h"

int main(int argc, char** argv) { return hk::run(argc, argv); }
