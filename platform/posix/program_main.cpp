// The programs' entry on the real machine.
#include "platform/posix/program_main.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/posix/attach_client.h"
#include "platform/posix/attach_list.h"
#include "platform/posix/machine.h"
#include "platform/posix/options.h"

namespace posix {

namespace {

// Standard error is the caller's line when the BBS handed the caller over
// as standard error too, or as the descriptor or device a COM port names:
// what the door has to say about its end must never reach the caller.
bool StderrIsCallersLine(const Options& options) {
  struct stat err {};
  if (::fstat(2, &err) != 0) return true;  // nowhere to write to anyway
  return IsACallersLine(options, 2);
}

}  // namespace

std::string VersionLine(const ProgramInfo& info) {
  return info.name + " " TALKDOOR_VERSION " (door version " + info.doorVersion + ")\n";
}

std::string Usage(const ProgramInfo& info) {
  const std::string& n = info.name;
  std::string text;
  text +=
      "Usage: " + n + " [OPTION]... " + (info.nodeIsWholeTail ? "NODE" : "NODE [ANYTHING]") + "\n";
  text +=
      "A split-screen chat door: the sysop at this machine and the caller on the\n"
      "BBS line each type into their own window, and both see both.\n"
      "\n"
      "Options (before the node; everything after them is the door's command tail):\n"
      "  --com N=WHERE    what COM port N (1 to 4) is: a device (/dev/ttyS0,\n"
      "                   /dev/ttyUSB0, a pty), fd:K (a descriptor the BBS left\n"
      "                   open, e.g. a socket) or stdio (standard input and output).\n"
      "                   Default: COM N is /dev/ttyS(N-1). Without it a\n"
      "                   DOOR32.SYS names the line: comm type 2 the socket, 1\n"
      "                   the serial handle on line 2 (checked before use).\n"
      "  --drop-file PATH the drop file's full path, as the BBS wrote it; then\n"
      "                   no TALKDOOn.CFG is needed or read. Its name says its\n"
      "                   format: DOOR32.SYS, DOOR.SYS, CHAIN.TXT, SFDOORS.DAT,\n"
      "                   CALLINFO.BBS (any letter case); any other is DORINFO\n"
      "  --bbs-name NAME  the board's name, where the drop file has none\n"
      "                   (DOOR.SYS, SFDOORS.DAT, CALLINFO.BBS; DOOR32.SYS names\n"
      "                   the BBS software); default BBS\n"
      "  --sysop-name NAME  the sysop's name, where the drop file has none\n"
      "                   (DOOR32.SYS, SFDOORS.DAT, CALLINFO.BBS, a 31-line\n"
      "                   DOOR.SYS); default Sysop\n"
      "  --city TEXT      the caller's city, where the drop file has none\n"
      "                   (DOOR32.SYS, CHAIN.TXT); default unknown\n"
      "  --telnet         the connection carries telnet\n"
      "  --no-telnet      it does not, not even a DOOR32.SYS socket: without\n"
      "                   either, the door speaks telnet on that socket unless\n"
      "                   DOOR32.SYS names Synchronet (its own pass-through)\n"
      "  --charset WHICH  the caller's terminal encoding: cp437 (the default: the\n"
      "                   PC characters as they are), utf8 (a terminal in UTF-8,\n"
      "                   as plain telnet or ssh from Linux or macOS), or auto\n"
      "                   (asked of the terminal with a cursor report; no answer\n"
      "                   means cp437; while cp437 is served, a caller's UTF-8\n"
      "                   typing is still read as UTF-8)\n"
      "  --no-fossil      no FOSSIL driver is installed; the door uses its own\n"
      "                   serial driver\n"
      "  --sysop-terminal WHICH  whether the controlling terminal is the sysop's\n"
      "                   screen: auto (the default: when standard input or output\n"
      "                   is that terminal and it is not the caller's line), yes\n"
      "                   (whenever it is not the caller's line), or no (never;\n"
      "                   the sysop attaches). TALKDOOn.SOCK is served in every case.\n"
      "  --attach [NODE]  be the sysop's screen and keyboard of a running door,\n"
      "                   through its TALKDOOn.SOCK in the current directory;\n"
      "                   Ctrl+] detaches. Without NODE while several doors run\n"
      "                   here, lists them.\n"
      "                   The sysop's terminal should be 80 x 25. The first\n"
      "                   to attach types; a second one watches.\n"
      "  --watch [NODE]   watch a door's chat as --attach shows it, typing\n"
      "                   nothing; Ctrl+] leaves, and the chat goes on; Ctrl+Z\n"
      "                   stops it as a shell stops a program. A watcher that\n"
      "                   reads nothing of the chat for 5 seconds is let go.\n"
      "  --list           list the doors serving their sysop side here: node,\n"
      "                   caller, since when, whether a sysop is attached and\n"
      "                   how many watch\n"
      "  --transcript FILE  append the chat to FILE as UTF-8 text (created\n"
      "                   with mode 0600)\n"
      "  --transcript-limit KB  what one chat may add to the transcript, so a\n"
      "                   caller typing without end cannot fill the disk\n"
      "                   (default 1024; 0: no bound)\n"
      "  --notify COMMAND run COMMAND through /bin/sh -c, detached, when a chat\n"
      "                   starts with no terminal at the door (paging); it gets\n"
      "                   TALKDOOR_NODE, TALKDOOR_CALLER, TALKDOOR_SYSOP,\n"
      "                   TALKDOOR_DIR and TALKDOOR_SOCKET\n"
      "  --wait-for-sysop SECONDS  with no terminal at the door, how long the\n"
      "                   caller waits for a sysop to attach: then the caller is\n"
      "                   told the sysop is not available and the door leaves\n"
      "                   (exit status 0). Default 0: as long as the idle limit\n"
      "                   of 180 seconds lets. While waiting the caller sees\n"
      "                   that the sysop is being paged, and Esc leaves.\n"
      "  --help           show this help and exit\n"
      "  --version        show the version and exit\n"
      "\n";
  if (info.nodeIsWholeTail) {
    text += "The whole command tail names the node: '" + n + " 1' is node 1.\n\n";
  } else {
    text += "The number at the start of the command tail is the node: '" + n + " 1' is node 1.\n\n";
  }
  text +=
      "Files (n is the node):\n"
      "  TALKDOOn.CFG     in the current directory; line 1 is the directory of\n"
      "                   the drop file (not read with --drop-file)\n"
      "  DORINFOn.DEF     the BBS's drop file (or the file --drop-file names):\n"
      "                   caller, sysop, port, speed, FOSSIL. Without it there,\n"
      "                   the first of DOOR32.SYS, DOOR.SYS, CHAIN.TXT,\n"
      "                   SFDOORS.DAT and CALLINFO.BBS there is read.\n"
      "                   A drop file naming COM0 while --com binds a port names\n"
      "                   that port.\n"
      "  TALKDOOn.LOG     the activity log in the current directory, appended\n";
  if (info.macros) {
    text +=
        "  MACROS.DEF       abbreviations expanded as they are typed\n"
        "                   (ABBREVIATION,FULL TEXT)\n";
  }
  text +=
      "\n"
      "Examples:\n"
      "  " +
      n +
      " 1\n"
      "      node 1, the port as the drop file says (COM1 is /dev/ttyS0)\n"
      "  " +
      n +
      " --com 1=/dev/ttyUSB0 1\n"
      "      the caller's modem on a USB serial adapter\n"
      "  " +
      n +
      " --com 1=stdio 1\n"
      "      the caller on standard input and output, as a BBS daemon hands over\n"
      "  " +
      n +
      " --com 1=fd:3 --telnet 1\n"
      "      the caller on a telnet socket the BBS left open as descriptor 3\n"
      "  " +
      n +
      " --com 1=stdio --drop-file /sbbs/node11/DORINFOB.DEF 11\n"
      "      node 11 with the drop file where the BBS says it wrote it\n"
      "\n"
      "Exit status:\n"
      "  0  the chat ended (Esc, End, the caller hung up, the idle limit, a stop\n"
      "     by SIGTERM, SIGINT, SIGQUIT, SIGUSR1 or another signal that would\n"
      "     end it), or --help, --version, --list, --attach\n"
      "  1  the machine could not be set up (--sysop-terminal yes without a\n"
      "     terminal), or --attach found no door\n"
      "  2  a bad command line\n"
      "  3  the node's configuration file is missing or unreadable\n"
      "  4  the drop file is missing, unreadable, not text, too short or too\n"
      "     large, or not of the format its name says\n"
      "  5  the caller's line cannot be used (the serial port cannot be opened)\n"
      "  6  no sysop's screen: no terminal, and the attach socket's name is taken\n";
  return text;
}

namespace {

// What the door holds open at once: the standard three, the terminal, the
// signal pipe, the caller's line, the log, the attach socket and its sysop.
constexpr rlim_t kDescriptorsNeeded = 12;

// A descriptor limit too low for the door is raised as far as the hard limit
// lets it; false with the reason when it stays too low.
bool EnoughDescriptors(std::string& error) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kDescriptorsNeeded) return true;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kDescriptorsNeeded) {
    limit.rlim_cur = kDescriptorsNeeded;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
  }
  error = "only " + std::to_string(limit.rlim_cur) +
          " files may be open at once (ulimit -n); the door needs " +
          std::to_string(kDescriptorsNeeded);
  return false;
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramInfo& info) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", info.name.c_str(),
                 error.c_str(), info.name.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(Usage(info).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionLine(info).c_str(), stdout);
    return 0;
  }
  // Asked before the door runs: the line it names may be closed by its end.
  const bool quiet =
      !options.list && !options.attach && !options.watch && StderrIsCallersLine(options);
  if (!EnoughDescriptors(error)) {
    if (!quiet) std::fprintf(stderr, "%s: %s\n", info.name.c_str(), error.c_str());
    return 1;
  }
  if (options.list) return RunList(info.name);
  if (options.attach || options.watch) {
    return RunAttach(info.name, options.attachNode, info.nodeOf, options.watch);
  }
  int status = 0;
  std::string failure;
  std::vector<std::string> troubles;
  try {
    Machine machine(options, info.nodeOf);
    try {
      info.run(machine.platform());
    } catch (const platform::ProcessEnded&) {
    }
    status = machine.exitStatus();
    failure = machine.failure();
    troubles = machine.troubles();
  } catch (const std::exception& e) {
    // The machine is gone by now, and with it the terminal's raw mode.
    if (!quiet) std::fprintf(stderr, "%s: %s\n", info.name.c_str(), e.what());
    return 1;
  }
  // One line each for a BBS's door log, after the terminal has its own mode back.
  if (!quiet) {
    for (const std::string& trouble : troubles) {
      std::fprintf(stderr, "%s: %s\n", info.name.c_str(), trouble.c_str());
    }
  }
  if (status != 0 && !quiet) std::fprintf(stderr, "%s: %s\n", info.name.c_str(), failure.c_str());
  return status;
}

}  // namespace posix
