// A program that does nothing: what a run in the bench's batch files costs
// beside the program's own work, in loading it and redirecting its output.
extern "C" int dos_main() { return 0; }
