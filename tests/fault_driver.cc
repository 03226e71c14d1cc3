// vxsweep behind the fault host: the same library and the same entry, with
// a fault plan taken from the front of the command line.  --stop may be
// given more than once, always with the same directory.
//   fault_driver [--fail KIND[@FILE]:N[=CAUSE]] [--truncate KIND@FILE:N=SIZE]
//                [--stop N DIR] [--end N] [--trace FILE] [--terminal]
//                [--] [ARGUMENTS...]
#include <cstdio>

#include "app/purge_run.h"
#include "fault_host.h"

int main(int argc, char** argv) {
  FaultPlan plan;
  int used = 0;
  if (!parse_fault_plan(argc - 1, argv + 1, &plan, &used)) {
    std::fprintf(stderr, "fault_driver: a fault plan it cannot read\n");
    return 64;
  }
  install_fault_host(plan);
  // The words after the plan are the tool's own command line.
  return purge_run(count_arguments(argc - used, argv + used));
}
