/*
 * Passes the number of non-empty arguments to the run and exits with its result.
 */
#include "app/purge_run.h"

int main(int argc, char** argv) { return purge_run(count_arguments(argc, argv)); }
