# DOS: VXSWEEP.COM, built with clang as code for a 386 in real mode and
# linked flat at 0100h, beside a build for this machine that takes the same
# buffer sizes and tests the program in DOSBox.  No cross build: the tests
# and the tools they use are this machine's programs.
set(VXSWEEP_DOS ON CACHE BOOL "Build VXSWEEP.COM for DOS, and run the end-to-end tests with it in DOSBox" FORCE)
