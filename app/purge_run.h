// The whole run: banner, backup rotation, the sweep of the bank data file,
// and the closing line.
#ifndef VXSWEEP_APP_PURGE_RUN_H
#define VXSWEEP_APP_PURGE_RUN_H

// The arguments after the program name that are not empty: an empty one is
// what a pair of quotes with nothing between them gives, and no word on DOS.
int count_arguments(int argc, const char* const* argv);

// The exit status: 0 after a complete run, else the failure's code once
// report_failure has told of it.  The caller ends the process with it.
int purge_run(int argument_count);

#endif
