// Command-line options of the real machine.
#include "platform/posix/options.h"

#include <cctype>
#include <string>

namespace posix {
namespace {

// Turns the program's arguments into an Options value, or stops at the first mistake with a
// message naming it. ParseOptions walks the words once with an index that helpers move on when
// they take a value from the next word, and the first word that is no option begins the command
// tail. ParseBinding, Choice and WholeNumber check values by their text alone, so no device or
// descriptor is opened here. IsOption runs ParseOptions on a single word to catch options placed
// after the node, so the two depend on each other.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

// A count in decimal digits, at most `most`.
bool WholeNumber(const std::string& text, long long most, long long& number) {
  // Twelve digits at most keep std::stoll from overflowing and throwing. Leading zeros count
  // towards the twelve, and a sign fails AllDigits, so "-5" is refused.
  if (!AllDigits(text) || text.size() > 12) return false;
  number = std::stoll(text);
  return number <= most;
}

// "N=WHERE" of --com.
bool ParseBinding(const std::string& value, Options& options, std::string& error) {
  // The first "=" splits, so a device path may itself contain one.
  const std::size_t eq = value.find('=');
  if (eq == std::string::npos) {
    error = "--com " + value + ": expected N=WHERE, e.g. --com 1=/dev/ttyS0";
    return false;
  }
  const std::string number = value.substr(0, eq);
  const std::string where = value.substr(eq + 1);
  // AllDigits has refused an empty number by the time number[0] is read. One digit exactly: "01"
  // is refused, not read as 1.
  if (!AllDigits(number) || number.size() > 1 || number[0] < '1' || number[0] > '4') {
    error = "--com " + value + ": the COM port must be 1, 2, 3 or 4";
    return false;
  }
  const int n = number[0] - '0';
  if (where.empty()) {
    error = "--com " + value + ": say what COM" + number + " is (a device, fd:K or stdio)";
    return false;
  }
  if (where.rfind("fd:", 0) == 0) {
    const std::string fd = where.substr(3);
    // Nine digits at most, 999999999, stay within a 32-bit int. Whether the descriptor is open is
    // not asked here.
    if (!AllDigits(fd) || fd.size() > 9) {
      error = "--com " + value + ": fd: needs a descriptor number, e.g. fd:3";
      return false;
    }
  } else if (where != "stdio" && where.find('/') == std::string::npos) {
    error = "--com " + value + ": " + where + " is not a device path (/dev/...), fd:K or stdio";
    return false;
  }
  // An empty entry means the port has not been given yet, which is why an empty WHERE must be
  // refused above.
  if (!options.com[n].empty()) {
    error = "COM" + number + " is given twice (--com " + number + "=" + options.com[n] +
            " and --com " + value + ")";
    return false;
  }
  if (where == "stdio") {
    // Two ports would compete for the same input, so stdio goes to one port only. Devices and
    // descriptors are not compared this way.
    for (int other = 1; other <= 4; ++other) {
      if (options.com[other] == "stdio") {
        error = "--com " + value + ": standard input and output are already COM" +
                std::to_string(other);
        return false;
      }
    }
  }
  options.com[n] = where;
  return true;
}

// An option that names one of a few values (--charset WHICH), given once.
template <typename Value>
struct Named {
  const char* name;
  Value value;
  bool offered = true;  // named in the error's list of what is expected
};

// Takes the value from after "=" or from the next word, moving `i` onto that word so the caller's
// loop goes past it. `given` belongs to the caller, because `chosen` holding its default cannot
// tell whether the option was seen.
template <typename Value, std::size_t N>
bool Choice(const std::vector<std::string>& args, std::size_t& i, bool hasValue, std::string value,
            const std::string& option, bool& given, const Named<Value> (&names)[N], Value& chosen,
            std::string& error) {
  std::vector<std::string> offered;
  for (const Named<Value>& named : names) {
    if (named.offered) offered.push_back(named.name);
  }
  std::string expected;
  for (std::size_t k = 0; k < offered.size(); ++k) {
    // The last name is joined with " or ", the others with commas: three names give "cp437, utf8
    // or auto".
    if (k > 0) expected += k + 1 == offered.size() ? " or " : ", ";
    expected += offered[k];
  }
  if (!hasValue) {
    if (i + 1 >= args.size()) {
      error = option + " needs " + expected;
      return false;
    }
    // The next word is taken whatever it looks like: "--charset --telnet" fails below as an
    // unexpected value.
    value = args[++i];
  }
  if (given) {
    error = option + " is given twice";
    return false;
  }
  given = true;
  for (const Named<Value>& named : names) {
    if (value == named.name) {
      chosen = named.value;
      return true;
    }
  }
  error = option + " " + value + ": expected " + expected;
  return false;
}

// "utf-8" is taken too, as locales spell it.
constexpr Named<Charset> kCharsets[] = {{"cp437", Charset::kCp437},
                                        {"utf8", Charset::kUtf8},
                                        {"utf-8", Charset::kUtf8, false},
                                        {"auto", Charset::kAuto}};
constexpr Named<SysopTerminal> kSysopTerminals[] = {
    {"auto", SysopTerminal::kAuto}, {"yes", SysopTerminal::kYes}, {"no", SysopTerminal::kNo}};

// Whether `word` names one of the door's own options, asked of the parser
// itself so that no list of names can fall behind it.
bool IsOption(const std::string& word) {
  // This and the next test mirror where ParseOptions stops reading options. Without them a word
  // such as "5" would reach its tail loop, which asks IsOption again, without end.
  if (word == "--" || word.size() < 2 || word[0] != '-') return false;
  if (word[1] != '-' && !std::isalpha(static_cast<unsigned char>(word[1]))) return false;
  Options scratch;
  std::string error;
  ParseOptions({word}, scratch, error);
  // A known option alone either parses, leaving `error` empty, or complains of its value, as
  // "--com" does. Only an unknown one gives this prefix, so the text must stay the same as in
  // ParseOptions.
  return error.rfind("unknown option", 0) != 0;
}

}  // namespace

std::string Options::Where(int n) const {
  if (Bound(n)) return com[n];
  // COM numbers start at 1 and ttyS numbers at 0: an unbound COM2 is /dev/ttyS1.
  return "/dev/ttyS" + std::to_string(n - 1);
}

int Options::LowestBound() const {
  for (int n = 1; n <= 4; ++n) {
    if (Bound(n)) return n;
  }
  // 0 is no port's number, so it can stand for none bound.
  return 0;
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  // Starts from the defaults, so nothing survives from an earlier call. After a failure `options`
  // holds what was read before the mistake.
  options = Options{};
  bool charsetGiven = false, sysopTerminalGiven = false;
  bool tailMarked = false;  // "--": everything after it is the tail's
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Steps over the mark itself, which is not part of the tail.
      ++i;
      tailMarked = true;
      break;
    }
    // A lone "-" or a word without a dash begins the tail; `i` stays on it for the loop at the
    // end.
    if (arg.size() < 2 || arg[0] != '-') break;
    // A door's own tail may start with a negative number; only letters make an option.
    if (arg[1] != '-' && !std::isalpha(static_cast<unsigned char>(arg[1]))) break;

    std::string name = arg;
    std::string value;
    bool hasValue = false;
    // Only long options split, and at the first "=": "--com=1=/dev/ttyS0" gives the value
    // "1=/dev/ttyS0". "-h=1" stays whole and is unknown.
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    auto noValue = [&]() {
      if (hasValue) error = name + " takes no value";
      return !hasValue;
    };

    if (name == "--com") {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          error = "--com needs N=WHERE, e.g. --com 1=/dev/ttyS0";
          return false;
        }
        value = args[++i];
      }
      if (!ParseBinding(value, options, error)) return false;
    } else if (name == "--drop-file") {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          error =
              "--drop-file needs the drop file's path, e.g. --drop-file /sbbs/node1/DORINFO1.DEF";
          return false;
        }
        value = args[++i];
      }
      if (value.empty()) {
        error = "--drop-file needs the drop file's path, e.g. --drop-file /sbbs/node1/DORINFO1.DEF";
        return false;
      }
      // An empty dropFile means not given yet, so the empty value had to be refused first.
      if (!options.dropFile.empty()) {
        error = "the drop file is given twice (--drop-file " + options.dropFile +
                " and --drop-file " + value + ")";
        return false;
      }
      options.dropFile = value;
    } else if (name == "--charset") {
      if (!Choice(args, i, hasValue, value, name, charsetGiven, kCharsets, options.charset,
                  error)) {
        return false;
      }
    } else if (name == "--sysop-terminal") {
      if (!Choice(args, i, hasValue, value, name, sysopTerminalGiven, kSysopTerminals,
                  options.sysopTerminal, error)) {
        return false;
      }
    } else if (name == "--telnet") {
      if (!noValue()) return false;
      options.telnet = true;
    } else if (name == "--no-telnet") {
      if (!noValue()) return false;
      options.noTelnet = true;
    } else if (name == "--no-fossil") {
      if (!noValue()) return false;
      options.noFossil = true;
    } else if (name == "--attach" || name == "--watch") {
      if (options.attach || options.watch) {
        error = "--attach and --watch: give one of them, once";
        return false;
      }
      (name == "--watch" ? options.watch : options.attach) = true;
      if (hasValue) {
        options.attachNode = value;
      } else if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) {
        options.attachNode = args[++i];
      }
      // A bare --attach is how to give no node, so an "=" with nothing after it is an error.
      if (hasValue && value.empty()) {
        error = name + "= needs a node";
        return false;
      }
    } else if (name == "--list") {
      if (!noValue()) return false;
      options.list = true;
    } else if (name == "--bbs-name" || name == "--sysop-name" || name == "--city" ||
               name == "--transcript" || name == "--notify") {
      // A text of its own, never empty: the value's name for the messages.
      const std::string what = name == "--city"         ? "TEXT"
                               : name == "--notify"     ? "COMMAND"
                               : name == "--transcript" ? "FILE"
                                                        : "NAME";
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          error = name + " needs a " + what;
          return false;
        }
        value = args[++i];
      }
      if (value.empty()) {
        error = name + ": the " + what + (what == "FILE" ? " name" : "") + " is empty";
        return false;
      }
      (name == "--bbs-name"     ? options.bbsName
       : name == "--sysop-name" ? options.sysopName
       : name == "--city"       ? options.city
       : name == "--notify"     ? options.notify
                                : options.transcript) = value;
    } else if (name == "--transcript-limit") {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          error = "--transcript-limit needs a size in KB, e.g. --transcript-limit 1024";
          return false;
        }
        value = args[++i];
      }
      constexpr long long kMaxKb = 1024LL * 1024 * 1024;  // a terabyte
      long long kb = 0;
      // At the cap the size is 2^30 KB; Machine multiplies it by 1024, giving 2^40 bytes, which
      // needs a 64-bit count.
      if (!WholeNumber(value, kMaxKb, kb)) {
        error = "--transcript-limit " + value + ": expected a size in KB (0: no bound)";
        return false;
      }
      options.transcriptLimitKb = kb;
    } else if (name == "--wait-for-sysop") {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          error = "--wait-for-sysop needs SECONDS, e.g. --wait-for-sysop 60";
          return false;
        }
        value = args[++i];
      }
      constexpr long long kMaxSeconds = 24 * 60 * 60;
      long long seconds = 0;
      if (!WholeNumber(value, kMaxSeconds, seconds)) {
        error = "--wait-for-sysop " + value + ": expected whole seconds up to " +
                std::to_string(kMaxSeconds) + " (0: as long as the idle limit)";
        return false;
      }
      // The cap of 86400 makes the narrowing to int lossless.
      options.waitForSysopSeconds = static_cast<int>(seconds);
    } else if (name == "--help" || name == "-h") {
      if (!noValue()) return false;
      // Parsing goes on, so a mistake in a later option still fails the whole command line.
      options.help = true;
    } else if (name == "--version") {
      if (!noValue()) return false;
      options.version = true;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (options.telnet && options.noTelnet) {
    error = "--telnet and --no-telnet say opposite things: give one";
    return false;
  }
  for (; i < args.size(); ++i) {
    // An option after the node would be taken as the tail's and never heard.
    if (!tailMarked && IsOption(args[i])) {
      // The mark must come before the node: "-- 2 --telnet" gives the tail "2 --telnet", while "2
      // -- --telnet" stops here, since the first loop ended at "2".
      error = args[i] + " comes after the node: options go first";
      return false;
    }
    // Words are joined by one space and their bounds are lost: "2" and "a b" become "2 a b".
    if (!options.commandTail.empty()) options.commandTail += ' ';
    options.commandTail += args[i];
  }
  return true;
}

}  // namespace posix
