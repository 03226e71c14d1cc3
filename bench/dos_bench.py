#!/usr/bin/env python3
"""Times the DOS programs in DOSBox on generated boards.

    dos_bench.py --dosbox DOSBOX --make-board MAKE_BOARD --work DIR
                 VXSWEEP.COM FLOOR.COM RESCAN.COM EMPTY.COM [OPTIONS]

The DOS build's bench target runs it with the programs it builds:

    cmake --preset dos -B build/bench-dos -DVXSWEEP_BENCH=ON -DBUILD_TESTING=OFF
    cmake --build build/bench-dos -j8 --target bench-dos

with options through -DVXSWEEP_DOS_BENCH_OPTIONS="--sizes=1000;--rounds=3".
Other builds of vxsweep go beside it with --also NAME=PROGRAM.COM (say, one
configured with another -DVXSWEEP_DOS_LOOK_UP_CEILING), other programs with
--extra NAME=PROGRAM.COM=ARGUMENTS (say, REREAD.COM with a sweep's passes),
and the floor again in reads of another size with --floor-reads BYTES (say,
512, the blocks of the first design's buffered streams).

A DOSBox start costs most of a second of its own, and varies by more than a
small board's sweep.  So each program is timed by two starts of DOSBox, one
whose batch file runs it once and one that runs it k times, each run in a
board directory of its own prepared before the start (DOSBox reads a
directory once, as it mounts it); the difference over k - 1 is one run's
cost, and the start cancels.  Both starts mount the same k directories.
The programs take turns, round after round, and the medians are printed
with their ratios.

Every run's standard output goes to a file, as in a nightly event.  The
first start of every program on a board checks its results: vxsweep's
console bytes and data file size are what the floor is then told to write;
the floor must write the same sizes; the rescanning build must write the
same bytes as vxsweep; the empty program is the cost of a run in the batch
file itself (loading a program, its redirection, the status check), which
every other time includes.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

CONF = """[sdl]
usescancodes=false
[dosbox]
memsize=16
[cpu]
core=dynamic
cycles=fixed 1000000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "{boards}"
mount d "{programs}"
c:
call D:\\RUN.BAT
exit
"""

# The files a run leaves in its board, removed before the next start.
LEFT_BY_A_RUN = ("VAULTIX.BAK", "VAULTIX.NEW", "OUT.TXT", "vaultix.bak", "vaultix.dat")


def say(text):
    print(text, file=sys.stderr, flush=True)


class Board:
    """A generated board, its pristine files kept apart from the copies run on."""

    def __init__(self, work, make_board, users, lines, shape):
        self.size = users * lines
        self.name = f"{users}x{lines}" + (f":{shape}" if shape != "mixed" else "")
        stem = f"{users}" if users == lines else f"{users}x{lines}"
        if shape != "mixed":
            stem += f"-{shape}"
        self.source = os.path.join(work, f"board-{stem}")
        self.runs = os.path.join(work, f"runs-{stem}")
        self.users = os.path.join(self.source, "USER.BBS")
        self.data = os.path.join(self.source, "pristine.dat")
        if not os.path.exists(self.data):
            os.makedirs(self.source, exist_ok=True)
            subprocess.run([make_board, self.source, str(users), str(lines), "20", "7", shape], check=True)
            os.rename(os.path.join(self.source, "VAULTIX.DAT"), self.data)
        self.prepared = 0

    def directory(self, n):
        return os.path.join(self.runs, f"B{n}")

    def prepare(self, k):
        """Boards B1 to Bk as a sysop's stand before a sweep; any others are removed."""
        os.makedirs(self.runs, exist_ok=True)
        for n in range(1, max(k, self.prepared) + 1):
            directory = self.directory(n)
            if n > k:
                shutil.rmtree(directory, ignore_errors=True)
                continue
            os.makedirs(directory, exist_ok=True)
            for name in os.listdir(directory):
                if name not in ("USER.BBS",):
                    os.remove(os.path.join(directory, name))
            # The user file is only read: a link serves.  The data file is
            # moved and replaced by every run: a copy of its own.
            if not os.path.exists(os.path.join(directory, "USER.BBS")):
                os.link(self.users, os.path.join(directory, "USER.BBS"))
            shutil.copyfile(self.data, os.path.join(directory, "VAULTIX.DAT"))
        self.prepared = k
        os.sync()


class Dosbox:
    def __init__(self, dosbox, work):
        self.dosbox = dosbox
        self.programs = os.path.join(work, "programs")
        os.makedirs(self.programs, exist_ok=True)
        self.conf = os.path.join(self.programs, "dosbox.conf")

    def start(self, board, program, arguments, runs, timeout):
        """One DOSBox start running `program` in B1 to B<runs>; its wall time in seconds."""
        shutil.copyfile(program, os.path.join(self.programs, "PROG.COM"))
        lines = ["@echo off"]
        for n in range(1, runs + 1):
            lines += [f"cd \\B{n}", f"D:\\PROG.COM{arguments} >OUT.TXT", f"IF ERRORLEVEL 1 ECHO B{n} >>D:\\FAILED.TXT"]
        with open(os.path.join(self.programs, "RUN.BAT"), "w", newline="\r\n") as batch:
            batch.write("\n".join(lines) + "\n")
        failed = os.path.join(self.programs, "FAILED.TXT")
        if os.path.exists(failed):
            os.remove(failed)
        with open(self.conf, "w") as conf:
            conf.write(CONF.format(boards=board.runs, programs=self.programs))
        environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        began = time.perf_counter()
        subprocess.run([self.dosbox, "-conf", self.conf, "-noconsole"], cwd=self.programs, env=environment,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout, check=False)
        seconds = time.perf_counter() - began
        # DOSBox's shell opens a line's redirection before it tests the IF:
        # the file is there after every start, and names the runs that failed.
        if os.path.exists(failed) and read(failed).split():
            raise RuntimeError(f"{os.path.basename(program)} failed in {read(failed).split()} on {board.name}")
        return seconds


def read(path):
    with open(path, "rb") as f:
        return f.read()


def result_files(directory):
    return {name.upper(): os.path.join(directory, name) for name in os.listdir(directory)}


class Program:
    def __init__(self, name, path, role, arguments=""):
        self.name = name
        self.fixed_arguments = arguments
        self.path = path
        self.role = role  # "vxsweep", "floor", "rescan" or "empty"
        self.k = {}
        self.slopes = {}

    def arguments(self, reference):
        if self.role == "floor":
            return f" {reference['data']} {reference['console']}{self.fixed_arguments}"
        return self.fixed_arguments


def check(program, board, reference):
    """Compares the results left in B1 with vxsweep's."""
    files = result_files(board.directory(1))
    if program.role in ("empty", "extra"):
        return
    data = os.path.getsize(files["VAULTIX.DAT"])
    console = os.path.getsize(files["OUT.TXT"])
    if program.role == "floor":
        if (data, console) != (reference["data"], reference["console"]):
            raise RuntimeError(f"the floor wrote {data} and {console} bytes on {board.name}, not "
                               f"{reference['data']} and {reference['console']}")
        return
    same = (read(files["OUT.TXT"]) == reference["console_bytes"] and
            read(files["VAULTIX.DAT"]) == reference["data_bytes"] and
            read(files["VAULTIX.BAK"]) == read(board.data))
    if not same:
        raise RuntimeError(f"{program.name} did not sweep {board.name} as vxsweep did")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--make-board", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="1000,10000,40000,10000:board16,10000:shared29,40000x110000,60000x150000",
                        help="the boards: N for N users and N lines, or USERSxLINES, each with :SHAPE for names "
                             "other than make_board's mixed ones: board16 or shared29, names that share their "
                             "first 16 or 29 characters")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--rescan-largest", type=int, default=1000,
                        help="the largest board the rescanning build is timed on: it costs users x lines")
    parser.add_argument("--work-seconds", type=float, default=3.0,
                        help="about how long the runs of a k-run start take, beside the start itself")
    parser.add_argument("--most-runs", type=int, default=60)
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM.COM",
                        help="another build of vxsweep, timed beside it")
    parser.add_argument("--extra", action="append", default=[], metavar="NAME=PROGRAM.COM=ARGUMENTS",
                        help="another program timed beside them on the same boards, its results not checked")
    parser.add_argument("--floor-reads", type=int, action="append", default=[], metavar="BYTES",
                        help="the floor again, reading BYTES at a time, timed beside it")
    parser.add_argument("vxsweep")
    parser.add_argument("floor")
    parser.add_argument("rescan")
    parser.add_argument("empty")
    options = parser.parse_args()

    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    box = Dosbox(options.dosbox, work)
    programs = [Program("vxsweep", options.vxsweep, "vxsweep")]
    for also in options.also:
        name, path = also.split("=", 1)
        programs.append(Program(name, path, "vxsweep"))
    for extra in options.extra:
        name, path, arguments = extra.split("=", 2)
        programs.append(Program(name, path, "extra", " " + arguments))
    for size in options.floor_reads:
        programs.append(Program(f"floor{size}", options.floor, "floor", f" {size}"))
    programs += [Program("floor", options.floor, "floor"), Program("rescan", options.rescan, "rescan"),
                 Program("empty", options.empty, "empty")]

    print("DOSBox 0.74, core=dynamic, cycles=fixed 1000000.  Each time is one run's, in ms: the median over\n"
          f"{options.rounds} rounds of (k runs - 1 run) / (k - 1) in two DOSBox starts, the programs taking turns.\n"
          "Standard output into a file.  The floor does vxsweep's renames and creates, reads both files once\n"
          "and writes as many bytes as vxsweep writes to the new data file and to standard output, 512 at a time.\n"
          "The empty program is what a run in the batch file costs of itself; every time includes it.\n",
          flush=True)
    floors = [p for p in programs[1:-3] if p.role == "floor"]
    extra = [p.name for p in programs[1:-3]]
    header = f"{'board':<20} {'vxsweep':>9}" + "".join(f" {name:>9}" for name in extra)
    header += f" {'floor':>9} {'rescan':>9} {'empty':>7} {'vx/floor':>9} {'rescan/vx':>10}"
    header += "".join(f" {'vx/' + p.name:>12}" for p in floors) + "  k (vx/floor/rescan)"
    print(header, flush=True)

    for size_text in options.sizes.split(","):
        dimensions, _, shape = size_text.partition(":")
        users, _, lines = dimensions.partition("x")
        board = Board(work, options.make_board, int(users), int(lines or users), shape or "mixed")
        size = board.name
        # The rescanning build costs users x lines.
        timed = [p for p in programs if p.role != "rescan" or board.size <= options.rescan_largest ** 2]
        # The first start of each: its results checked, and an estimate of
        # its cost that sets k.
        board.prepare(1)
        base = box.start(board, options.empty, "", 1, 600)
        reference = {}
        for program in timed:
            board.prepare(1)
            seconds = box.start(board, program.path, program.arguments(reference), 1, 7200)
            if program is programs[0]:
                files = result_files(board.directory(1))
                reference = {"console_bytes": read(files["OUT.TXT"]), "data_bytes": read(files["VAULTIX.DAT"])}
                reference["console"] = len(reference["console_bytes"])
                reference["data"] = len(reference["data_bytes"])
            check(program, board, reference)
            estimate = max(seconds - base, 0.001)
            program.k[size] = max(2, min(options.most_runs, round(options.work_seconds / estimate) + 1))
            program.slopes[size] = []
            say(f"{board.name}: {program.name} about {estimate * 1000:.0f} ms a run; k = {program.k[size]}")
        for round_number in range(options.rounds):
            for program in timed:
                k = program.k[size]
                # The order of the two starts alternates, so that a drift
                # of the machine cancels too.
                order = [1, k] if round_number % 2 == 0 else [k, 1]
                times = {}
                for runs in order:
                    board.prepare(k)
                    times[runs] = box.start(board, program.path, program.arguments(reference), runs, 7200)
                check(program, board, reference)
                program.slopes[size].append((times[k] - times[1]) / (k - 1))
            say(f"{board.name}: round {round_number + 1} of {options.rounds} done")

        def ms(program):
            return statistics.median(program.slopes[size]) * 1000 if size in program.slopes else float("nan")

        vx, floor_time, rescan, empty = ms(programs[0]), ms(programs[-3]), ms(programs[-2]), ms(programs[-1])
        row = f"{board.name:<20} {vx:9.1f}" + "".join(f" {ms(p):9.1f}" for p in programs[1:-3])
        row += f" {floor_time:9.1f} {rescan:9.1f} {empty:7.2f} {vx / floor_time:9.2f} {rescan / vx:10.1f}"
        row += "".join(f" {vx / ms(p):12.2f}" for p in floors)
        row += f"  {programs[0].k[size]}/{programs[-3].k[size]}/{programs[-2].k.get(size, '-')}"
        print(row, flush=True)
        spread = ", ".join(f"{p.name} {min(p.slopes[size]) * 1000:.1f}-{max(p.slopes[size]) * 1000:.1f}"
                           for p in programs if size in p.slopes)
        say(f"{board.name}: ranges over the rounds, ms: {spread}")
        shutil.rmtree(board.runs, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
